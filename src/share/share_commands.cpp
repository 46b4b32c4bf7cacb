// The share commands: 100 (one MP3 file), 870 (the files of one folder), 10300 (a file of
// another type), 102 and 110 (unshare one, unshare all), with every share limit in its order,
// and the minimum-share check of the 30-second task.
#include "share/share_commands.h"

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "config/message_ids.h"
#include "core/address.h"
#include "server/server.h"
#include "share/share.h"
#include "core/text.h"
#include "net/dispatch.h"
#include "net/commands.h"
#include "share/command_rows.h"
#include "share/share_state.h"
#include "users/users.h"
#include "share/share.h"

namespace velkor {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// The connection of a logged-in local sender, or null.
TLocalUser* LocalSender(Server& s) {
  TLocalUser* c = s.current.connection;
  if (!c || !c->IsLoggedIn() || !s.current.user || c->OnlineUser != s.current.user) return nullptr;
  return c;
}

// The sender of a share command (a client's, by its row) when sharing is possible at all: a
// logged-in local client while sharing is on and this is no hub; null otherwise.
TLocalUser* ShareSender(Server& s) {
  if (!s.settings.share.allow_share || s.settings.network_hub) return nullptr;
  return LocalSender(s);
}

// A share notice: 404 on the sender's connection when notices are on and the user did not
// switch error notices off.
void ReportShare(Server& s, const std::string& text) {
  if (!s.settings.share.share_error_inform || !s.current.connection) return;
  if (s.current.user && (s.current.user->UserFlags & kUserNoErrors)) return;
  s.current.connection->SendCmd(404, text);
}

// The per-type maximum and size window; types 0 and 7 use the MP3 ones.
struct TypeLimits {
  int64_t max_count, min_size, max_size;
};

TypeLimits LimitsOf(const ShareSettings& c, int type) {
  switch (type) {
    case kTypeAudio: return {c.max_share_audio, c.min_filesize_audio, c.max_filesize_audio};
    case kTypeVideo: return {c.max_share_video, c.min_filesize_video, c.max_filesize_video};
    case kTypeImage: return {c.max_share_image, c.min_filesize_image, c.max_filesize_image};
    case kTypeApp: return {c.max_share_app, c.min_filesize_app, c.max_filesize_app};
    case kTypeCd: return {c.max_share_cd, c.min_filesize_cd, c.max_filesize_cd};
    case kTypeText: return {c.max_share_text, c.min_filesize_text, c.max_filesize_text};
    default: return {c.max_share_mp3, c.min_filesize_mp3, c.max_filesize_mp3};
  }
}

// The counts are 16 bits wide: no limit (or a larger one) still stops at 65 535.
int64_t CappedLimit(int64_t limit) {
  constexpr int64_t kCap = TShareCounts::kMaxCount;
  return limit >= 1 ? std::min(limit, kCap) : kCap;
}

uint16_t TypeCount(const TLocalUser& c, int type) { return c.TypeCounts[TShareCounts::CountSlot(type)]; }

// The type's count limit (SHARE_LIMIT with the maximum when reached); false when refused.
bool CheckTypeCount(Server& s, const TLocalUser& c, int type, std::string_view file_text) {
  const int64_t max = LimitsOf(s.settings.share, type).max_count;
  const int64_t limit = max <= 0 ? 0 : std::min<int64_t>(max, TShareCounts::kMaxCount);
  if (TypeCount(c, type) < limit) return true;
  ReportShare(s, s.messages.Msg5(msg::SHARE_LIMIT, file_text, max <= 0 ? 0 : limit));
  return false;
}

// The type's size window (SHARE_SMALL / SHARE_LARGE); false when refused.
bool CheckSizeWindow(Server& s, int type, int64_t size, std::string_view file_text) {
  const TypeLimits l = LimitsOf(s.settings.share, type);
  if (l.min_size > 0 && size < l.min_size) {
    ReportShare(s, s.messages.Msg1(msg::SHARE_SMALL, file_text));
    return false;
  }
  if (l.max_size > 0 && size > l.max_size) {
    ReportShare(s, s.messages.Msg1(msg::SHARE_LARGE, file_text));
    return false;
  }
  return true;
}

// An argument as a 16-bit value (the low 16 bits), `def` when it is not a number.
uint16_t Arg16(std::string_view text, int64_t def) { return static_cast<uint16_t>(ParseIntDef(text, def)); }

// The file text of a path: the path itself, or for the "|||" form (made in `storage`) the
// last element of the rest without its extension and with every "|" made a ".".
std::string_view FileTextOf(std::string_view path, std::string& storage) {
  if (path.compare(0, 3, "|||") != 0) return path;
  std::string_view rest = path.substr(3);
  const size_t sep = rest.find_last_of("\\:");
  if (sep != std::string_view::npos) rest.remove_prefix(sep + 1);
  const size_t dot = rest.rfind('.');
  if (dot != std::string_view::npos) rest = rest.substr(0, dot);
  storage.assign(rest);
  std::replace(storage.begin(), storage.end(), '|', '.');
  return storage;
}

// Whether the user may add one more file by the per-user count (max_share, and the 16-bit
// width of the counts).
bool BelowUserLimit(const Server& s, const TOnlineUser& u, int64_t* limit) {
  *limit = CappedLimit(s.settings.share.max_share);
  return u.SharedCount < *limit;
}

// Stop a share loop: the user went offline or the server stops.
bool StillSharing(const Server& s, const TLocalUser& c) { return s.Running() && c.IsLoggedIn(); }

}  // namespace

ShareAnswer ShareFile(Server& s, TLocalUser& c, const ShareFileArgs& f) {
  s.PositionMarker = 280;
  if (!s.settings.share.allow_share) return ShareAnswer::kDone;
  s.Yield();
  s.PositionMarker = 281;
  TOnlineUser* u = c.OnlineUser;
  if (!u) return ShareAnswer::kDone;
  if (s.settings.share.share_nomodem && u->Speed >= 1 && u->Speed <= 4) return ShareAnswer::kDone;
  if ((f.type == kTypeMp3 || f.type == kTypeOther) && !s.settings.share.BitrateAccepted(f.bitrate)) {
    ReportShare(s, s.messages.Msg1(msg::NOSHARE_BITRATE, static_cast<int>(f.bitrate)));
    return ShareAnswer::kDone;
  }
  try {
    s.PositionMarker = 282;
    ShareFileRequest r;
    r.keyword_source = f.keyword_source;
    r.directory = f.directory;
    r.name = f.name;
    r.size = f.size;
    r.bitrate = f.bitrate;
    r.duration = f.duration;
    r.frequency = f.frequency;
    r.type = f.type;
    r.category = ShareCategory(f.type, f.bitrate, u->DataPort == 0);
    TShareList& list = SharedFilesOf(s, c);
    TShareCounts counts = CountsOf(c);
    s.PositionMarker = 283;
    s.PositionMarker = 1262;
    const ShareResult result = list.ShareFile(r, s.settings.share.check_dup, counts, s.totals.shares);
    s.PositionMarker = 1263;
    if (result == ShareResult::kShared) StoreCounts(c, counts);
    s.PositionMarker = 284;
    s.PositionMarker = 285;
    if (result == ShareResult::kDuplicate) return ShareAnswer::kDuplicate;
    if (result == ShareResult::kLimit) return ShareAnswer::kLimit;
  } catch (const std::exception& e) {
    s.logs.LogError("Exception in ShareFile (pos=" + std::to_string(s.PositionMarker) + ") : " + e.what());
  }
  return ShareAnswer::kDone;
}

void ShareOne(Server& s, std::string_view prefix, const std::string_view* args) {
  const ShareSettings& cfg = s.settings.share;
  TLocalUser* c = ShareSender(s);
  if (!c) return;
  TOnlineUser& u = *c->OnlineUser;
  // The texts of one file, in buffers that serve every file of the command: a folder of
  // files would otherwise cost two allocations a file.
  ShareScratch& scratch = s.share->scratch;
  std::string& path = scratch.path;
  path.assign(prefix).append(args[0]);
  const auto [directory, name] = SplitSharePath(path);
  const std::string_view file_text = FileTextOf(path, scratch.file_text);

  int64_t user_limit = 0;
  if (!BelowUserLimit(s, u, &user_limit)) {
    ReportShare(s, s.messages.Msg5(msg::SHARE_LIMIT, file_text, user_limit));
    return;
  }
  if (cfg.max_share_total > 0 && s.totals.shares.LocalFiles >= static_cast<uint64_t>(cfg.max_share_total)) {
    ReportShare(s, s.messages.Msg1(msg::SHARE_TOTAL_LIMIT, file_text));
    return;
  }
  if (s.settings.memory_limit >= 1 && s.MemoryInUse() >= static_cast<uint64_t>(s.settings.memory_limit)) {
    ReportShare(s, s.messages.Msg1(msg::SHARE_MEMORY_LIMIT, file_text));
    return;
  }
  if (static_cast<int64_t>(file_text.size()) < cfg.min_filename) {
    ReportShare(s, s.messages.Msg1(msg::SHARE_SHORT, file_text));
    return;
  }
  const int64_t size = ParseIntDef(args[2], 0);
  uint16_t bitrate = Arg16(args[3], -1);
  uint16_t frequency = Arg16(args[4], 16000);
  if (bitrate == 0 || frequency == 0) {
    bitrate = 24;
    frequency = 16000;
  }
  const int type = s.share->extensions.FileTypeOfExtension(ExtensionSpanOfFileText(file_text));
  const uint16_t duration = Arg16(args[5], 0);
  if (type == kTypeMp3 && duration < cfg.min_duration) {
    ReportShare(s, s.messages.Msg1(msg::SHARE_TIME, file_text));
    return;
  }
  if (!CheckTypeCount(s, *c, type, file_text)) return;
  if (!CheckSizeWindow(s, type, size, file_text)) return;

  ShareFileArgs f;
  f.keyword_source = file_text;
  f.directory = directory;
  f.name = name;
  f.size = size > 0 ? static_cast<uint64_t>(size) : 0;
  f.bitrate = bitrate;
  f.duration = duration;
  f.frequency = frequency;
  f.type = type;
  switch (ShareFile(s, *c, f)) {
    case ShareAnswer::kDuplicate:
      ReportShare(s, s.messages.Msg1(msg::SHARE_ERROR, file_text));
      break;
    case ShareAnswer::kLimit:
      ReportShare(s, s.messages.Msg5(msg::SHARE_LIMIT, file_text, static_cast<int64_t>(TShareCounts::kMaxCount)));
      break;
    case ShareAnswer::kDone:
      break;
  }
}

void Handler_AddFile(Server& s) {
  if (!ShareSender(s)) return;
  SplitArgs(s.current.cmd.cmd, s.current.args);
  if (s.current.args.size() < 6) {
    ReplyError(s, s.Msg(msg::BAD_ARG_COUNT), true);
    return;
  }
  const std::vector<std::string> args = s.current.args;
  const std::string_view views[6] = {args[0], args[1], args[2], args[3], args[4], args[5]};
  ShareOne(s, {}, views);
}

void Handler_AddDirectory(Server& s) {
  TLocalUser* c = ShareSender(s);
  if (!c || c->OnlineUser->Level < 1) return;
  // A folder is up to 8 KB of arguments: they are read in place, from the handler's own
  // copy of the payload (ShareOne may run other code that reuses the dispatch context), in
  // buffers that go back when the folder is done, so that the next folder allocates nothing.
  ShareScratch& scratch = s.share->scratch;
  std::string payload;
  std::vector<std::string_view> args;
  payload.swap(scratch.payload);
  args.swap(scratch.args);
  struct GiveBack {
    ShareScratch& scratch;
    std::string& payload;
    std::vector<std::string_view>& args;
    ~GiveBack() {
      args.clear();
      scratch.payload.swap(payload);
      scratch.args.swap(args);
    }
  } give_back{scratch, payload, args};
  payload.assign(s.current.cmd.cmd);
  if (SplitArgViews(payload, args) < 7) {
    // The split the other commands see, for the WinMX test and the error reply.
    if (!CheckArgCount(s, 7, false) && s.current.args.size() == 1) CheckWinMX(s, *c);
    return;
  }
  const std::string_view prefix = args[0];
  for (size_t i = 1; args.size() - i > 5 && StillSharing(s, *c); i += 6) {
    int64_t limit = 0;
    // A folder that reaches the limit stops quietly; the client learns the count anyway.
    if (!BelowUserLimit(s, *c->OnlineUser, &limit)) break;
    ShareOne(s, prefix, &args[i]);
    s.Yield();
  }
}

void ShareGeneric(Server& s) {
  const ShareSettings& cfg = s.settings.share;
  TLocalUser* c = ShareSender(s);
  if (!c || c->OnlineUser->Level < 1) return;
  if (!CheckArgCount(s, 4, true)) return;
  const std::vector<std::string> args = s.current.args;
  const std::string& path = args[0];
  const int type = FileTypeOfName(args[3]);
  if (type == kTypeMp3) {
    ReportShare(s, s.Msg(msg::SHARE_10300));
    return;
  }
  if (type == kTypeUnknown) return;
  if (c->OnlineUser->SharedCount >= TShareCounts::kMaxCount) {
    ReportShare(s, s.messages.Msg5(msg::SHARE_LIMIT, path, static_cast<int64_t>(TShareCounts::kMaxCount)));
    return;
  }
  if (!CheckTypeCount(s, *c, type, path)) return;
  const int64_t size = ParseIntDef(args[1], 0);
  if (!CheckSizeWindow(s, type, size, path)) return;
  if (static_cast<int64_t>(path.size()) < cfg.min_filename) {
    ReportShare(s, s.messages.Msg1(msg::SHARE_SHORT, path));
    return;
  }
  const auto [directory, name] = SplitSharePath(path);
  ShareFileArgs f;
  f.keyword_source = path;
  f.directory = directory;
  f.name = name;
  f.size = size > 0 ? static_cast<uint64_t>(size) : 0;
  f.bitrate = 24;
  f.duration = 600;
  f.frequency = 16000;
  f.type = type;
  if (ShareFile(s, *c, f) == ShareAnswer::kLimit)
    ReportShare(s, s.messages.Msg5(msg::SHARE_LIMIT, path, static_cast<int64_t>(TShareCounts::kMaxCount)));
}

void Unshare(Server& s, bool all) {
  TLocalUser* c = LocalSender(s);
  if (!c || !c->SharedFiles || c->OnlineUser->SharedCount == 0) return;
  TShareCounts counts = CountsOf(*c);
  if (all) {
    c->SharedFiles->UnshareAll(counts, s.totals.shares);
    StoreCounts(*c, counts);
    return;
  }
  std::string_view path = s.current.cmd.cmd;
  if (path.size() > 2 && path.front() == '"') path = path.substr(1, path.size() - 2);
  if (c->SharedFiles->UnshareFile(path, counts, s.totals.shares)) StoreCounts(*c, counts);
}

void Handler_ShareOptions(Server& s) { ShareGeneric(s); }
void Handler_RemoveFile(Server& s) { Unshare(s, false); }
void Handler_RemoveAllFiles(Server& s) { Unshare(s, true); }

void CheckMinShare(Server& s) {
  const ShareSettings& cfg = s.settings.share;
  s.PositionMarker = 1552;
  if (cfg.min_share_fullonly && static_cast<int64_t>(s.totals.users.local_users) < int64_t{s.settings.max_users} - 5) return;
  if (cfg.min_share <= 0 && cfg.min_share_size <= 0) return;
  s.PositionMarker = 1553;
  const std::string alias = s.settings.alias;
  int dropped = 0;
  int visited = 0;
  // DisconnectUser only marks a connection: the list itself does not change in the walk.
  const std::vector<TLocalUser*> users = s.users->LocalUsers;
  for (TLocalUser* c : users) {
    if (++visited % 30 == 0) s.Yield();
    s.PositionMarker = 1554;
    if (!c->IsLoggedIn() || c == s.users->ConsoleUser) continue;
    if (TickDiff(s.NowTick, c->ConnectTick) <= static_cast<uint32_t>(std::max(cfg.min_share_delay, 0))) continue;
    TOnlineUser& u = *c->OnlineUser;
    if (u.Level >= 2) continue;
    if ((u.UserFlags & kUserChatting) && !cfg.min_share_kickchat) continue;
    const bool by_size = cfg.min_share_size > 0 && c->SharedBytes < static_cast<uint64_t>(cfg.min_share_size);
    const bool by_count = cfg.min_share > 0 && u.SharedCount < cfg.min_share;
    if (!by_size && !by_count) continue;
    if (InFriendsList(s, u.Nick)) continue;

    const std::string nick = u.Nick;
    const std::string client = u.Client;
    const std::string address = AddressText(u.IP);
    const std::string mask = cfg.min_share_banip ? address : nick;
    std::string log_text;
    if (by_count) {
      s.PositionMarker = 1557;
      c->SendCmd(404, s.messages.Msg5(msg::MINSHARE, cfg.min_share, u.SharedCount));
      if (cfg.min_share_ban)
        BanFromServer(s, mask, alias, static_cast<uint32_t>(std::max(cfg.min_share_bantime, 0)), true,
                     s.messages.Msg5(msg::MINSHARE_REASON, u.SharedCount, alias));
      s.PositionMarker = 1558;
      log_text = s.messages.Msg5(msg::MINSHARE2, nick, client, u.SharedCount);
    } else {
      s.PositionMarker = 1555;
      const uint64_t mib = c->SharedBytes / kMiB;
      c->SendCmd(404, s.messages.Msg5(msg::MINSHARE3, static_cast<uint64_t>(cfg.min_share_size) / kMiB, mib));
      if (cfg.min_share_ban)
        BanFromServer(s, mask, alias, static_cast<uint32_t>(std::max(cfg.min_share_bantime, 0)), true,
                     s.messages.Msg5(msg::MINSHARE_REASON2, mib, alias));
      s.PositionMarker = 1556;
      log_text = s.messages.Msg5(msg::MINSHARE4, nick, client, mib);
    }
    NoteRefusedAddress(s, address);
    DisconnectUser(s, *c, "", log_text, "CheckMinShare", false);
    s.PositionMarker = 1559;
    if (cfg.min_share_fullonly && cfg.min_share_only10 && ++dropped >= 10) break;
  }
  s.PositionMarker = 1560;
}

// Shares are published by the client that holds the files.
std::span<const CommandRow> ShareCommands() {
  static constexpr CommandRow kRows[] = {
      {100, Handler_AddFile, kFromClient},
      {870, Handler_AddDirectory, kFromClient},
      {10300, Handler_ShareOptions, kFromClient},
      {102, Handler_RemoveFile},
      {110, Handler_RemoveAllFiles},
  };
  return kRows;
}

}  // namespace velkor
