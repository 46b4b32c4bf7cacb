// The table of every user known to the network, local (connected here) or remote (reached
// through a linked server). TOnlineUsers owns the TOnlineUser records; it indexes them by
// nickname (case-insensitive) and by address, for lookups and clone counting.
//
// A local record points at its connection (Local) and the connection points back at the
// record. The table does not know the connection type: whenever it frees a local record it
// calls the release callback with the connection, which clears the connection's pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velkor {

class TLocalUser;
class TServer;

// UserFlags bits. Bits 0, 1 and 4 are states; the others are user modes: a set mode bit
// means the user does not want to see that kind of message.
inline constexpr uint32_t kUserMuzzled = 1u << 0;
inline constexpr uint32_t kUserChatting = 1u << 1;  // member of at least one channel; never stored
inline constexpr uint32_t kUserNoErrors = 1u << 2;          // mode ERROR
inline constexpr uint32_t kUserNoAnnouncements = 1u << 3;   // mode ANNOUNCE
inline constexpr uint32_t kUserCloaked = 1u << 4;
inline constexpr uint32_t kUserNoBanNotices = 1u << 5;      // mode BAN
inline constexpr uint32_t kUserNoChangeNotices = 1u << 6;   // mode CHANGE
inline constexpr uint32_t kUserNoKillNotices = 1u << 7;     // mode KILL
inline constexpr uint32_t kUserNoLevelNotices = 1u << 8;    // mode LEVEL
inline constexpr uint32_t kUserNoServerNotices = 1u << 9;   // mode SERVER
inline constexpr uint32_t kUserNoMuzzleNotices = 1u << 10;  // mode MUZZLE
inline constexpr uint32_t kUserNoPortNotices = 1u << 11;    // mode PORT
inline constexpr uint32_t kUserNoWallops = 1u << 12;        // mode WALLOP
inline constexpr uint32_t kUserNoCloakNotices = 1u << 13;   // mode CLOAK
inline constexpr uint32_t kUserNoFloodNotices = 1u << 14;   // mode FLOOD
inline constexpr uint32_t kUserNoMessages = 1u << 15;       // mode MSG
inline constexpr uint32_t kUserNoWhoisNotices = 1u << 16;   // mode WHOIS
inline constexpr uint32_t kUserNoFriendNotices = 1u << 17;  // mode FRIEND
inline constexpr uint32_t kUserNoChannelNotices = 1u << 18; // mode CHANNEL
inline constexpr uint32_t kUserNoRegisterNotices = 1u << 19;  // mode REGISTER
inline constexpr uint32_t kUserNoVarNotices = 1u << 20;     // mode VAR
inline constexpr uint32_t kUserNoBrowseNotices = 1u << 21;  // mode BROWSE
inline constexpr uint32_t kUserNoPingNotices = 1u << 22;    // mode PING
inline constexpr uint32_t kUserNoMotd = 1u << 23;           // mode MOTD

struct TOnlineUser {
  std::string Nick;      // as the user typed it
  std::string Password;  // stored (hashed) form
  std::string Client;    // client software text, trimmed, at most 32 characters
  uint8_t Level = 1;     // 0..5
  uint32_t IP = 0;       // first octet in the lowest byte, after address replacement
  uint16_t DataPort = 0;
  uint16_t NickHash = 0;  // TextHash(Nick, true); TOnlineUsers::Add recomputes it
  uint16_t TotalUploads = 0;
  uint16_t TotalDownloads = 0;
  uint16_t Uploads = 0;
  uint16_t Downloads = 0;
  int16_t UploadLimit = -1;  // -1 = not reported
  int16_t UploadQueue = -1;  // -1 = not reported
  uint8_t Speed = 0;
  uint16_t SharedCount = 0;
  TLocalUser* Local = nullptr;  // the connection of a local user (not owned)
  TServer* Server = nullptr;    // the link a remote user is reached through (not owned); null = local
  uint32_t UserFlags = 0;
  uint32_t LoginTime = 0;  // seconds since 1970 UTC; the login sets it to the current time

  bool IsLocal() const { return Server == nullptr; }

  // Where TOnlineUsers keeps the record: its name and address buckets and its slots in them
  // (the table's own bookkeeping; a copy of a record carries no meaning in them).
  int32_t name_bucket_ = -1;
  uint32_t name_slot_ = 0;
  int32_t address_bucket_ = -1;
  uint32_t address_slot_ = 0;
};

// Name bucket of a nickname: class of the first character * 46 + class of the second, where
// letters (either case) are 0..25, digits 26..35, then _ [ ] { } - @ ^ ! $ are 36..45.
// -1 when the name is shorter than two characters or one of them has no class.
int NameBucket(std::string_view nick);
inline constexpr int kNameBuckets = 46 * 46;  // 2116

// Address bucket, 0..1023 (kept apart from the name buckets here).
inline constexpr int kAddressBuckets = 1024;
inline int AddressBucket(uint32_t ip) { return static_cast<int>((ip >> 12) & 1023); }

class TOnlineUsers {
 public:
  using ReleaseFn = std::function<void(TLocalUser* connection)>;

  // `on_release` is called with `Local` of every local record the table frees.
  explicit TOnlineUsers(ReleaseFn on_release = {});
  ~TOnlineUsers();
  TOnlineUsers(const TOnlineUsers&) = delete;
  TOnlineUsers& operator=(const TOnlineUsers&) = delete;

  // Stores a copy of `user` (NickHash recomputed from Nick) and returns it. Null, storing
  // nothing, when the nickname has no name bucket or a record of that nickname exists.
  TOnlineUser* Add(const TOnlineUser& user);

  // The record whose nickname equals `nick` case-insensitively, or null.
  TOnlineUser* Find(std::string_view nick) const;

  // Frees the record (nothing for null or a record the table does not hold), telling the
  // release callback first when it is local.
  void Remove(TOnlineUser* user);

  // Gives a record another address, moving it to that address's bucket. Writing `IP` of a
  // stored record directly would leave it in the old bucket, where the address counts miss it.
  void ChangeAddress(TOnlineUser* user, uint32_t ip);

  // Records whose IP equals ip exactly.
  size_t CountByAddress(uint32_t ip) const;
  // Clears `list`, appends those records and returns their number.
  size_t ListByAddress(uint32_t ip, std::vector<TOnlineUser*>& list) const;

  size_t Count() const { return count_; }

  // Frees every record, telling the release callback for each local one.
  void Clear();

  // Calls fn(TOnlineUser&) for every record: name buckets in order, each from its first
  // entry. `fn` must not add or remove records.
  template <typename Fn>
  void ForEach(Fn&& fn) const {
    for (const NameBucketSlots& bucket : names_)
      for (const auto& user : bucket.slots)
        if (user) fn(*user);
  }

 private:
  // A bucket keeps its records in the order they came. A record that leaves empties its slot,
  // which it knows, instead of being searched for and shifting the others down: thousands of
  // users behind one address (or with one two-letter prefix) leaving at once would otherwise
  // cost time growing with the square of their number. The empty slots are squeezed out
  // once they are half of the bucket.
  struct NameBucketSlots {
    std::vector<std::unique_ptr<TOnlineUser>> slots;  // owns the records
    size_t empty = 0;
  };
  struct AddressBucketSlots {
    std::vector<TOnlineUser*> slots;
    size_t empty = 0;
  };
  void Release(TOnlineUser& user);
  void PutInAddressBucket(TOnlineUser& user);
  // Empties the record's slot in its address bucket; false when the record is not there.
  bool TakeFromAddressBucket(TOnlineUser& user);

  std::vector<NameBucketSlots> names_;
  std::vector<AddressBucketSlots> addresses_;
  // Lower-cased nickname → record. The name buckets group users by their first two
  // characters, which many real and generated nicknames share; Find must not scan them.
  std::unordered_map<std::string, TOnlineUser*> by_name_;
  size_t count_ = 0;
  ReleaseFn on_release_;
};

}  // namespace velkor
