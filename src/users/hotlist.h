// Hotlists: the nicknames a connection wants to hear of when they log in (209) and out (210).
//
// Each connection's THotlist keeps its entries in list order (new ones at the front) and, in
// the same step, keeps the server's HotlistIndex current: watched nickname -> the connections
// that watch it. A log-in or log-out then costs the number of its watchers, not a walk over
// every connection. Every change to a hotlist goes through THotlist, so the index cannot
// drift from the lists.
//
// Both belong to the worker thread. The index holds plain pointers to connections; a
// connection leaves it when its hotlist is cleared (its departure, or its Reset before it goes
// back to the pool).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/string_queue.h"

namespace velkor {

class Server;
class TLocalUser;
struct TOnlineUser;

class HotlistIndex {
 public:
  // One connection watching a nickname, with the nickname spelled as that connection stored it.
  struct Watch {
    TLocalUser* watcher;
    std::string stored;
  };

  // `watcher` watches `stored` (compared case-insensitively). Watchers of one nickname are kept
  // in the order their connections were accepted, the order LocalUsers holds them in.
  void Add(TLocalUser& watcher, const std::string& stored);
  // `watcher` no longer watches `nick`; nothing when it did not.
  void Remove(const TLocalUser& watcher, std::string_view nick);
  // The watchers of `nick` (case-insensitive), or null when nobody watches it.
  const std::vector<Watch>* Find(std::string_view nick) const;
  // Watched nicknames.
  size_t Size() const { return by_nick_.size(); }

 private:
  std::unordered_map<std::string, std::vector<Watch>> by_nick_;  // key: lower-cased nickname
};

// A connection's hotlist. Entries are unique case-insensitively; they keep the spelling they
// were added with.
class THotlist {
 public:
  explicit THotlist(TLocalUser& owner) : owner_(owner) {}
  THotlist(const THotlist&) = delete;
  THotlist& operator=(const THotlist&) = delete;

  int32_t Count() const { return items_.Count(); }
  bool Empty() const { return items_.Empty(); }
  const std::string& At(size_t index) const { return items_.At(index); }
  TStringQueue::const_iterator begin() const { return items_.begin(); }
  TStringQueue::const_iterator end() const { return items_.end(); }
  std::vector<std::string> ToVector() const { return items_.ToVector(); }

  bool Contains(std::string_view nick) const { return items_.Contains(nick, true); }
  // The entry as stored; empty when there is none.
  std::string Lookup(std::string_view nick) const { return items_.Lookup(nick, true); }

  // Adds at the front / at the end; false, changing nothing, when the nickname is there
  // already or is empty.
  bool Push(const std::string& nick);
  bool Append(const std::string& nick);
  // Removes the entry equal to `nick` case-insensitively; false when there was none.
  bool Remove(std::string_view nick);
  void Clear();

  // Replaces the entries with the file's lines in file order (trimmed; blank lines and
  // repeated nicknames skipped); false, leaving the list empty, when it cannot be read.
  bool LoadFromFile(const std::string& path);
  // One entry per line, in list order, written atomically.
  bool SaveToFile(const std::string& path) const { return items_.SaveToFile(path); }

 private:
  HotlistIndex* Index() const;

  TLocalUser& owner_;
  TStringQueue items_;
};

// 209 "<nick as stored> <speed>" to every other logged-in connection that watches `user`.
void TellWatchersOnline(Server& s, const TOnlineUser& user, const TLocalUser* self);
// 210 "<nick as stored>" to every other logged-in connection that watches `user`; with
// `hideCloaked`, watchers below Moderator do not hear of a cloaked user.
void TellWatchersOffline(Server& s, const TOnlineUser& user, const TLocalUser* self, bool hideCloaked);

}  // namespace velkor
