/*
 * Keeps the online records in three structures that must agree: name buckets that own them,
 * address buckets for counting clones, and a map from lower-cased nickname to record for lookups.
 * Each record remembers its bucket and slot in both bucket tables, so removal goes straight to it
 * and only empties the slot. SqueezeIfSparse later closes the gaps and corrects the remembered
 * slots. Records themselves stay put in memory, so pointers from Add and Find hold until Remove or
 * Clear.
 */
#include "users/online_users.h"

#include <algorithm>

#include "core/text.h"

namespace velkor {

namespace {

// Both cases of a letter share a class, which matches the case-insensitive map: names that differ
// only in case land in the same bucket.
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

// "Bob" gives 1 * 46 + 14 = 60; the highest result, for "$$", is 45 * 46 + 45 = 2115, the last of
// the kNameBuckets.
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

namespace {

// Squeezes the empty slots out of a bucket once they are half of it, telling each record
// that moved its new slot.
template <typename Bucket, typename SetSlot>
void SqueezeIfSparse(Bucket& bucket, SetSlot&& setSlot) {
  // Small buckets are left alone: 15 empty of 30 slots stay, 16 empty of 32 are squeezed to 16.
  constexpr size_t kFewest = 16;
  if (bucket.empty < kFewest || bucket.empty * 2 < bucket.slots.size()) return;
  size_t to = 0;
  for (size_t from = 0; from < bucket.slots.size(); ++from) {
    if (!bucket.slots[from]) continue;
    // Only the pointer moves, never the record, and the order of the remaining ones is kept.
    if (to != from) bucket.slots[to] = std::move(bucket.slots[from]);
    setSlot(*bucket.slots[to], static_cast<uint32_t>(to));
    ++to;
  }
  bucket.slots.resize(to);
  bucket.empty = 0;
}

}  // namespace

TOnlineUser* TOnlineUsers::Add(const TOnlineUser& user) {
  const int bucket = NameBucket(user.Nick);
  if (bucket < 0) return nullptr;
  auto record = std::make_unique<TOnlineUser>(user);
  record->NickHash = TextHash(record->Nick, true);
  TOnlineUser* raw = record.get();
  // The map entry comes first because it detects a duplicate: on failure no bucket has been
  // touched yet and the copy is freed on return.
  if (!by_name_.emplace(LowerCase(raw->Nick), raw).second) return nullptr;  // already online
  NameBucketSlots& names = names_[static_cast<size_t>(bucket)];
  // Overwrites whatever position was copied along with `user`.
  raw->name_bucket_ = bucket;
  raw->name_slot_ = static_cast<uint32_t>(names.slots.size());
  names.slots.push_back(std::move(record));
  PutInAddressBucket(*raw);
  ++count_;
  return raw;
}

void TOnlineUsers::PutInAddressBucket(TOnlineUser& user) {
  const int bucket = AddressBucket(user.IP);
  AddressBucketSlots& list = addresses_[static_cast<size_t>(bucket)];
  user.address_bucket_ = bucket;
  user.address_slot_ = static_cast<uint32_t>(list.slots.size());
  list.slots.push_back(&user);
}

bool TOnlineUsers::TakeFromAddressBucket(TOnlineUser& user) {
  if (user.address_bucket_ < 0 || static_cast<size_t>(user.address_bucket_) >= addresses_.size()) return false;
  AddressBucketSlots& list = addresses_[static_cast<size_t>(user.address_bucket_)];
  // Comparing the pointer rejects a copy, which carries the same slot number but is not the record
  // stored there.
  if (user.address_slot_ >= list.slots.size() || list.slots[user.address_slot_] != &user) return false;
  list.slots[user.address_slot_] = nullptr;
  ++list.empty;
  SqueezeIfSparse(list, [](TOnlineUser& u, uint32_t slot) { u.address_slot_ = slot; });
  return true;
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
  // The record says where it is; a record of another table (or a copy) is found nowhere.
  if (user->name_bucket_ < 0 || static_cast<size_t>(user->name_bucket_) >= names_.size()) return;
  NameBucketSlots& names = names_[static_cast<size_t>(user->name_bucket_)];
  if (user->name_slot_ >= names.slots.size() || names.slots[user->name_slot_].get() != user) return;
  // By its own entry even if Nick was changed after Add.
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
  TakeFromAddressBucket(*user);
  // The callback runs while the record still exists; the reset below frees it, and `user` must not
  // be used after that.
  Release(*user);
  names.slots[user->name_slot_].reset();
  ++names.empty;
  SqueezeIfSparse(names, [](TOnlineUser& u, uint32_t slot) { u.name_slot_ = slot; });
  --count_;
}

void TOnlineUsers::ChangeAddress(TOnlineUser* user, uint32_t ip) {
  if (!user || user->IP == ip) return;
  // Taken out before IP changes, and put at the end of the new address's bucket. The name bucket
  // and the map are unaffected.
  if (!TakeFromAddressBucket(*user)) return;  // not a record of this table
  user->IP = ip;
  PutInAddressBucket(*user);
}

// Many addresses share one of the 1024 buckets, so each entry's full IP is compared, and emptied
// slots are skipped.
size_t TOnlineUsers::CountByAddress(uint32_t ip) const {
  const auto& bucket = addresses_[static_cast<size_t>(AddressBucket(ip))].slots;
  return static_cast<size_t>(
      std::count_if(bucket.begin(), bucket.end(), [ip](const TOnlineUser* u) { return u && u->IP == ip; }));
}

size_t TOnlineUsers::ListByAddress(uint32_t ip, std::vector<TOnlineUser*>& list) const {
  list.clear();
  for (TOnlineUser* u : addresses_[static_cast<size_t>(AddressBucket(ip))].slots)
    if (u && u->IP == ip) list.push_back(u);
  return list.size();
}

// Each bucket's callbacks run before its records are freed. The address buckets and the map hold
// plain pointers, so clearing them afterwards follows none of them.
void TOnlineUsers::Clear() {
  for (NameBucketSlots& bucket : names_) {
    for (auto& user : bucket.slots)
      if (user) Release(*user);
    bucket.slots.clear();
    bucket.empty = 0;
  }
  for (AddressBucketSlots& bucket : addresses_) {
    bucket.slots.clear();
    bucket.empty = 0;
  }
  by_name_.clear();
  count_ = 0;
}

}  // namespace velkor
