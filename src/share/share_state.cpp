/*
 * Creates the keyword index and the connections' share lists on demand, and takes them down again.
 * Each list is built on the index, so FreeKeywords drops the lists still left before it destroys
 * the index. Share counters are split between a connection and its online record; CountsOf gathers
 * them into one value and StoreCounts writes such a value back. The block and directory files are
 * loaded into the index, while saving and exporting only read what already exists.
 */
#include "share/share_state.h"

#include <string>
#include <utility>
#include <vector>

#include "server/server.h"
#include "share/share.h"
#include "core/text.h"
#include "users/users.h"
#include "share/share.h"

namespace velkor {

namespace {

// The list's destructor takes every record out of the index and releases it.
void DeleteShareList(TShareList* list) { delete list; }

}  // namespace

ShareIndex& KeywordIndex(Server& s) {
  if (!s.share->index) {
    ShareIndexHooks hooks;
    // Both hooks keep a reference to the server, so the index must not outlive it.
    hooks.yield = [&s] { s.Yield(); };
    hooks.log_error = [&s](const std::string& text) { s.logs.LogError(text); };
    s.share->index = std::make_unique<ShareIndex>(std::move(hooks));
  }
  return *s.share->index;
}

TShareList& SharedFilesOf(Server& s, TLocalUser& c) {
  if (!c.SharedFiles) c.SharedFiles = ShareListPtr(new TShareList(KeywordIndex(s), &c), DeleteShareList);
  return *c.SharedFiles;
}

TShareCounts CountsOf(const TLocalUser& c) {
  TShareCounts counts;
  counts.SharedCount = c.OnlineUser ? c.OnlineUser->SharedCount : 0;
  for (size_t i = 0; i < counts.TypeCounts.size() && i < c.TypeCounts.size(); ++i) counts.TypeCounts[i] = c.TypeCounts[i];
  counts.SharedBytes = c.SharedBytes;
  return counts;
}

void StoreCounts(TLocalUser& c, const TShareCounts& counts) {
  // Without an online record the count has nowhere to go and is dropped; the other figures are
  // still stored.
  if (c.OnlineUser) c.OnlineUser->SharedCount = counts.SharedCount;
  for (size_t i = 0; i < counts.TypeCounts.size() && i < c.TypeCounts.size(); ++i) c.TypeCounts[i] = counts.TypeCounts[i];
  c.SharedBytes = counts.SharedBytes;
  c.Set(TLocalUser::kNeedsSync);
}

bool BelowMinShare(const Server& s, const TLocalUser& c) {
  const TOnlineUser* u = c.OnlineUser;
  if (!u || u->Level != 1) return false;
  const auto& cfg = s.settings.share;
  // A minimum of zero or less switches that test off, and the sign is checked before the cast
  // because a negative size would become a huge unsigned one. With min_share_size 1000 and
  // min_share 0, 999 bytes is below and 1000 is not.
  const bool below = (cfg.min_share_size > 0 && c.SharedBytes < static_cast<uint64_t>(cfg.min_share_size)) ||
                     (cfg.min_share > 0 && u->SharedCount < cfg.min_share);
  return below && !InFriendsList(s, u->Nick);
}

bool InFriendsList(const Server& s, std::string_view nick) {
  // As at login: a friend's nickname counts only with its account, which proves who uses it.
  return IsRegisteredFriend(s, nick);
}

// ---------------------------------------------------------------- the worker's calls

void InitKeywords(Server& s) {
  KeywordIndex(s);
  RebuildExtensionSets(s);
}

void FreeKeywords(Server& s) {
  if (!s.share->index) return;
  // Lists left at this point (the shutdown has disconnected every user) are only disowned:
  // the whole index goes at once.
  for (auto& c : s.users->connection_arena) {
    if (!c->SharedFiles) continue;
    // Must come before the reset, whose deleter would otherwise take the records out of the index.
    c->SharedFiles->ClearForShutdown();
    c->SharedFiles.reset();
    StoreCounts(*c, TShareCounts{});
  }
  s.share->index.reset();
}

void RebuildExtensionSets(Server& s) {
  const ShareSettings& cfg = s.settings.share;
  ExtensionSets& e = s.share->extensions;
  e.Set(kTypeMp3, cfg.mp3_extensions);
  e.Set(kTypeAudio, cfg.audio_extensions);
  e.Set(kTypeVideo, cfg.video_extensions);
  e.Set(kTypeImage, cfg.image_extensions);
  e.Set(kTypeApp, cfg.app_extensions);
  e.Set(kTypeCd, cfg.cd_extensions);
  e.Set(kTypeText, cfg.text_extensions);
}

void LoadBlockedFiles(Server& s) { s.NoteDataFileLoad("block", KeywordIndex(s).block_list().LoadBlockList(s.ProgramDir + "block")); }

bool SaveBlockedFiles(Server& s) {
  // With no index there is nothing to write: the file stays as it is and the result is true.
  return !s.share->index || s.share->index->block_list().SaveBlockList(s.ProgramDir + "block");
}

void LoadBlockedDirs(Server& s) { KeywordIndex(s).ignored_dirs().Load(s.ProgramDir + "dirs"); }

bool SaveBlockedDirs(Server& s) {
  return !s.share->index || s.share->index->ignored_dirs().Save(s.ProgramDir + "dirs");
}

void ExportSharedList(Server& s) {
  std::vector<std::pair<std::string_view, const TShareList*>> users;
  // Runs from the last user to the first; the test precedes the decrement, so an empty list never
  // wraps the unsigned index.
  for (size_t i = s.users->LocalUsers.size(); i-- > 0;) {
    const TLocalUser* c = s.users->LocalUsers[i];
    if (c->IsLoggedIn() && c->SharedFiles) users.emplace_back(c->OnlineUser->Nick, c->SharedFiles.get());
  }
  ExportSharedList(s.ProgramDir + "shared.dat", users);
}

void ReleaseShares(Server& s, TLocalUser& c) {
  if (c.SharedFiles) {
    TShareCounts counts = CountsOf(c);
    c.SharedFiles->UnshareAll(counts, s.totals.shares);
    c.SharedFiles.reset();
  }
  // Also runs for a connection without a list, so its counters end at zero and it is marked for
  // sync either way.
  StoreCounts(c, TShareCounts{});
}

}  // namespace velkor
