#include "users/online_users.h"

#include <algorithm>

#include "core/text.h"

namespace velkor {

namespace {

int NameClass(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '0' && c <= '9') return 26 + (c - '0');
  switch (c) {
    case '_': return 36;
    case '[': return 37;
    case ']': return 38;
    case '{': return 39;
    case '}': return 40;
    case '-': return 41;
    case '@': return 42;
    case '^': return 43;
    case '!': return 44;
    case '$': return 45;
    default: return -1;
  }
}

}  // namespace

int NameBucket(std::string_view nick) {
  if (nick.size() < 2) return -1;
  const int a = NameClass(nick[0]);
  const int b = NameClass(nick[1]);
  if (a < 0 || b < 0) return -1;
  return a * 46 + b;
}

TOnlineUsers::TOnlineUsers(ReleaseFn on_release)
    : names_(kNameBuckets), addresses_(kAddressBuckets), on_release_(std::move(on_release)) {}

TOnlineUsers::~TOnlineUsers() { Clear(); }

TOnlineUser* TOnlineUsers::Add(const TOnlineUser& user) {
  const int bucket = NameBucket(user.Nick);
  if (bucket < 0) return nullptr;
  auto record = std::make_unique<TOnlineUser>(user);
  record->NickHash = TextHash(record->Nick, true);
  TOnlineUser* raw = record.get();
  if (!by_name_.emplace(LowerCase(raw->Nick), raw).second) return nullptr;  // already online
  names_[static_cast<size_t>(bucket)].push_back(std::move(record));
  addresses_[static_cast<size_t>(AddressBucket(raw->IP))].push_back(raw);
  ++count_;
  return raw;
}

TOnlineUser* TOnlineUsers::Find(std::string_view nick) const {
  if (NameBucket(nick) < 0) return nullptr;
  auto it = by_name_.find(LowerCase(nick));
  return it == by_name_.end() ? nullptr : it->second;
}

void TOnlineUsers::Release(TOnlineUser& user) {
  if (user.Local && on_release_) on_release_(user.Local);
}

void TOnlineUsers::Remove(TOnlineUser* user) {
  if (!user) return;
  // Look in the buckets the record should be in; should Nick or IP have been changed after
  // Add, fall back to a full scan so that no bucket is left holding a freed record.
  auto owns = [user](const std::unique_ptr<TOnlineUser>& p) { return p.get() == user; };
  std::vector<std::unique_ptr<TOnlineUser>>* names = nullptr;
  std::vector<std::unique_ptr<TOnlineUser>>::iterator it;
  const int bucket = NameBucket(user->Nick);
  if (bucket >= 0) {
    names = &names_[static_cast<size_t>(bucket)];
    it = std::find_if(names->begin(), names->end(), owns);
    if (it == names->end()) names = nullptr;
  }
  for (size_t b = 0; !names && b < names_.size(); ++b) {
    it = std::find_if(names_[b].begin(), names_[b].end(), owns);
    if (it != names_[b].end()) names = &names_[b];
  }
  if (!names) return;
  if (auto at = by_name_.find(LowerCase(user->Nick)); at != by_name_.end() && at->second == user) {
    by_name_.erase(at);
  } else {
    for (auto i = by_name_.begin(); i != by_name_.end(); ++i) {
      if (i->second == user) {
        by_name_.erase(i);
        break;
      }
    }
  }
  auto drop_address = [user](std::vector<TOnlineUser*>& list) {
    auto at = std::find(list.begin(), list.end(), user);
    if (at == list.end()) return false;
    list.erase(at);
    return true;
  };
  if (!drop_address(addresses_[static_cast<size_t>(AddressBucket(user->IP))]))
    for (auto& list : addresses_)
      if (drop_address(list)) break;
  Release(*user);
  names->erase(it);
  --count_;
}

void TOnlineUsers::ChangeAddress(TOnlineUser* user, uint32_t ip) {
  if (!user || user->IP == ip) return;
  auto& from = addresses_[static_cast<size_t>(AddressBucket(user->IP))];
  auto at = std::find(from.begin(), from.end(), user);
  if (at == from.end()) return;  // not a record of this table
  from.erase(at);
  user->IP = ip;
  addresses_[static_cast<size_t>(AddressBucket(ip))].push_back(user);
}

size_t TOnlineUsers::CountByAddress(uint32_t ip) const {
  const auto& bucket = addresses_[static_cast<size_t>(AddressBucket(ip))];
  return static_cast<size_t>(std::count_if(bucket.begin(), bucket.end(), [ip](const TOnlineUser* u) { return u->IP == ip; }));
}

size_t TOnlineUsers::ListByAddress(uint32_t ip, std::vector<TOnlineUser*>& list) const {
  list.clear();
  for (TOnlineUser* u : addresses_[static_cast<size_t>(AddressBucket(ip))])
    if (u->IP == ip) list.push_back(u);
  return list.size();
}

void TOnlineUsers::Clear() {
  for (auto& bucket : names_) {
    for (auto& user : bucket) Release(*user);
    bucket.clear();
  }
  for (auto& bucket : addresses_) bucket.clear();
  by_name_.clear();
  count_ = 0;
}

}  // namespace velkor
