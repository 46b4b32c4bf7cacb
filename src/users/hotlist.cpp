/*
 * Keeps each connection's watched nicknames and the server-wide index from nickname to watchers in
 * step, and uses the index to announce log-ins and log-outs. The list's changing methods update
 * both sides, and the index is keyed by lower-cased nickname while each watch keeps its own
 * spelling. The two Tell functions look up the user's nickname once and send to the watchers
 * found.
 */
#include "users/hotlist.h"

#include <algorithm>

#include "core/enums.h"
#include "server/server.h"
#include "core/text.h"
#include "core/files.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/users.h"

namespace velkor {

void HotlistIndex::Add(TLocalUser& watcher, const std::string& stored) {
  std::vector<Watch>& watchers = by_nick_[LowerCase(stored)];
  // A connection may add a nickname long after it was accepted, so its place is searched for: with
  // watchers of order 3 and 7, order 5 goes between them.
  auto later = std::find_if(watchers.begin(), watchers.end(),
                            [&](const Watch& w) { return w.watcher->AcceptOrder > watcher.AcceptOrder; });
  watchers.insert(later, Watch{&watcher, stored});
}

void HotlistIndex::Remove(const TLocalUser& watcher, std::string_view nick) {
  auto it = by_nick_.find(LowerCase(nick));
  if (it == by_nick_.end()) return;
  std::vector<Watch>& watchers = it->second;
  std::erase_if(watchers, [&](const Watch& w) { return w.watcher == &watcher; });
  // An emptied vector is dropped with its key, so that Find gives null and Size counts only
  // nicknames still watched.
  if (watchers.empty()) by_nick_.erase(it);
}

const std::vector<HotlistIndex::Watch>* HotlistIndex::Find(std::string_view nick) const {
  auto it = by_nick_.find(LowerCase(nick));
  return it == by_nick_.end() ? nullptr : &it->second;
}

HotlistIndex* THotlist::Index() const {
  // Null only while the server's state is being torn down, when nobody reads the index.
  UsersState* users = owner_.server().users.get();
  return users ? &users->hotlist_watchers : nullptr;
}

bool THotlist::Push(const std::string& nick) {
  if (nick.empty() || Contains(nick)) return false;
  items_.Push(nick);
  // The index is told only after the duplicate check has passed; otherwise one connection could
  // stand twice under a nickname and be told twice.
  if (HotlistIndex* index = Index()) index->Add(owner_, nick);
  return true;
}

bool THotlist::Append(const std::string& nick) {
  if (nick.empty() || Contains(nick)) return false;
  items_.Append(nick);
  if (HotlistIndex* index = Index()) index->Add(owner_, nick);
  return true;
}

bool THotlist::Remove(std::string_view nick) {
  if (!items_.Remove(nick, true)) return false;
  if (HotlistIndex* index = Index()) index->Remove(owner_, nick);
  return true;
}

void THotlist::Clear() {
  // The index goes first because the loop reads the nicknames from items_, which the last step
  // empties.
  if (HotlistIndex* index = Index())
    for (const std::string& nick : items_) index->Remove(owner_, nick);
  items_.Clear();
}

bool THotlist::LoadFromFile(const std::string& path) {
  Clear();
  std::vector<std::string> lines;
  if (!ReadTextLines(path, lines)) return false;
  for (const std::string& line : lines) Append(Trim(line));
  return true;
}

void TellWatchersOnline(Server& s, const TOnlineUser& user, const TLocalUser* self) {
  const std::vector<HotlistIndex::Watch>* watchers = s.users->hotlist_watchers.Find(user.Nick);
  if (!watchers) return;
  const std::string speed = " " + std::to_string(user.Speed);
  // Sending only queues, so the watchers cannot change under the loop.
  for (const HotlistIndex::Watch& w : *watchers) {
    if (w.watcher == self || !w.watcher->IsLoggedIn()) continue;
    // The watcher gets its own spelling back: an entry "Bob" and a user "BOB" of speed 4 give "Bob
    // 4".
    w.watcher->SendCmd(209, w.stored + speed);
  }
}

void TellWatchersOffline(Server& s, const TOnlineUser& user, const TLocalUser* self, bool hideCloaked) {
  const std::vector<HotlistIndex::Watch>* watchers = s.users->hotlist_watchers.Find(user.Nick);
  if (!watchers) return;
  // Without hideCloaked a cloaked user's departure is told to watchers of every level.
  const bool cloaked = hideCloaked && (user.UserFlags & kUserCloaked) != 0;
  for (const HotlistIndex::Watch& w : *watchers) {
    if (w.watcher == self || !w.watcher->IsLoggedIn()) continue;
    if (cloaked && w.watcher->UserLevel() < kLevelModerator) continue;
    w.watcher->SendCmd(210, w.stored);
  }
}

}  // namespace velkor
