// One client connection of this server, from accept to close, whether or not it has logged
// in; the console user (the operator) is a connection without a socket. Connection objects
// are recycled through the server's pool: Reset returns one to its pristine state. The
// socket side (buffers, queues, the layer's bookkeeping) is the Connection it derives from.
//
// Owned by the Server (its connection arena); `LocalUsers` and the pool hold plain pointers.
// All members are used on the worker thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/string_queue.h"
#include "net/connection.h"
#include "users/hotlist.h"

namespace velkor {

class SharedPacket;

class Server;
class TShareList;
struct TOnlineUser;

// A connection's share list. The share folder, which owns the type, makes it and gives it
// the function that frees it.
using ShareListPtr = std::unique_ptr<TShareList, void (*)(TShareList*)>;

class TLocalUser : public Connection {
 public:
  explicit TLocalUser(Server& server);
  ~TLocalUser() override;
  TLocalUser(const TLocalUser&) = delete;
  TLocalUser& operator=(const TLocalUser&) = delete;

  // Flag bits of `Flags` besides the connection layer's kBigEndian and kCloseAfterSend.
  static constexpr uint8_t kNeedsSync = 1 << 1;
  static constexpr uint8_t kFloodWarned = 1 << 3;
  static constexpr uint8_t kAnsweredPing = 1 << 4;

  TOnlineUser* OnlineUser = nullptr;
  THotlist Hotlist{*this};
  TStringQueue IgnoreList;  // lower-cased nicknames
  uint8_t ClientKind = 25;
  ShareListPtr SharedFiles{nullptr, nullptr};
  std::array<uint16_t, 7> TypeCounts{};
  uint64_t SharedBytes = 0;
  uint32_t SearchTick = 0;
  uint16_t PendingSearches = 0;
  int32_t SearchesThisMinute = 0;
  // Rises with every connection object taken for a connection: the order of LocalUsers.
  uint64_t AcceptOrder = 0;

  std::string Nick() const;
  std::string ClientText() const;
  uint8_t UserLevel() const;
  // The user's address once logged in, else the socket's peer address, else 0.
  uint32_t Address() const;
  // Fewer than 10 packets wait and no results are queued: more results may be sent.
  bool CanTakeResults() const { return SendQueue.Count() < 10 && BulkQueue.Count() == 0; }

  // Queues one command (the console user's go to the window); Flush sends it.
  void SendCmd(uint32_t code, std::string_view text);
  // The same for a packet many connections get: the queue shares its framed bytes.
  void SendCmd(SharedPacket& packet);
  // Back to the state of a fresh pooled object; the socket goes to the delayed close.
  void Reset();

  Server& server() const { return server_; }

  // --- the connection layer's questions ---
  bool IsLink() const override { return false; }
  bool IsLoggedIn() const override { return OnlineUser != nullptr; }
  bool HasTimedWork() const override { return PendingSearches > 0; }
  void OnVisit(Server& s) override;
  bool Dispatch(Server& s) override;
  void Drop(Server& s, DropCause cause, int error, const char* where) override;
  void Recycle(Server& s) override;
  std::string TraceText() const override;
  TLocalUser* AsLocalUser() override { return this; }
  TOnlineUser* User() const override { return OnlineUser; }

 private:
  Server& server_;
};

// A pooled connection object, reset, registered with the connection layer.
TLocalUser& TakeConnection(Server& s);
// The connection layer's maker of client connections (NetState::make_client): a pooled
// object in LocalUsers for a socket just accepted.
Connection& AdmitClient(Server& s, int socket);

}  // namespace velkor
