// One client connection of this server, from accept to close, whether or not it has logged
// in; the console user (the operator) is a connection without a socket. Connection objects
// are recycled through the server's pool: Reset returns one to its pristine state.
//
// Owned by the Server (its connection arena); `LocalUsers` and the pool hold plain pointers.
// All members are used on the worker thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/string_queue.h"

namespace velkor {

class Server;
class TShareList;
struct TOnlineUser;

// Frees a connection's share list (defined by the share module, which owns the type).
struct ShareListDeleter {
  void operator()(TShareList* list) const;
};

class TLocalUser {
 public:
  explicit TLocalUser(Server& server);
  ~TLocalUser();
  TLocalUser(const TLocalUser&) = delete;
  TLocalUser& operator=(const TLocalUser&) = delete;

  // Flag bits of `Flags`.
  static constexpr uint8_t kBigEndian = 1 << 0;
  static constexpr uint8_t kNeedsSync = 1 << 1;
  static constexpr uint8_t kCloseAfterSend = 1 << 2;
  static constexpr uint8_t kFloodWarned = 1 << 3;
  static constexpr uint8_t kAnsweredPing = 1 << 4;

  TOnlineUser* OnlineUser = nullptr;
  int Socket = -1;
  uint32_t ConnectTick = 0;
  TStringQueue Hotlist;
  TStringQueue IgnoreList;
  TStringQueue SendQueue;
  TStringQueue BulkQueue;
  std::string RecvBuffer;  // its size is the buffer's capacity
  int32_t RecvLength = 0;
  uint8_t ClientKind = 25;
  std::unique_ptr<TShareList, ShareListDeleter> SharedFiles;
  std::array<uint16_t, 7> TypeCounts{};
  uint64_t SharedBytes = 0;
  uint32_t SearchTick = 0;
  uint16_t PendingSearches = 0;
  int32_t SearchesThisMinute = 0;
  uint8_t Flags = 0;

  bool Has(uint8_t flag) const { return (Flags & flag) != 0; }
  void Set(uint8_t flag) { Flags |= flag; }
  void Clear(uint8_t flag) { Flags &= static_cast<uint8_t>(~flag); }

  bool IsLoggedIn() const { return OnlineUser != nullptr; }
  std::string Nick() const;
  std::string ClientText() const;
  uint8_t UserLevel() const;
  // The user's address once logged in, else the socket's peer address, else 0.
  uint32_t Address() const;
  // Fewer than 10 packets wait and no results are queued: more results may be sent.
  bool CanTakeResults() const { return SendQueue.Count() < 10 && BulkQueue.Count() == 0; }

  // Queues one command; Flush sends it.
  void SendCmd(uint32_t code, std::string_view text);
  // Back to the state of a fresh pooled object; the socket goes to the delayed close.
  void Reset();

  Server& server() const { return server_; }

  // --- bookkeeping of the connection layer (not protocol state) ---
  // Bumped by Reset, so that stale references to a recycled object can be recognised.
  uint32_t Generation = 0;
  // Slot in the server's connection arena (the poller's token).
  uint32_t ArenaIndex = 0;
  // Bytes waiting in SendQueue and BulkQueue.
  size_t QueuedBytes() const { return SendQueue.TotalBytes() + BulkQueue.TotalBytes(); }
  // Tick of the last time the socket took bytes, or output was first queued.
  uint32_t LastSendProgress = 0;
  // Armed in the poller (a one-shot report not yet taken), and for which directions; a
  // change of interest re-arms even an armed descriptor, or queued output would wait for
  // the peer's next bytes.
  bool Polled = false;
  bool ArmedRead = false;
  bool ArmedWrite = false;
  // In the server's service list (or its deferred list) for the next pass.
  bool InService = false;
  bool InDeadList = false;

 private:
  Server& server_;
};

}  // namespace velkor
