// One socket the server reads and writes on the worker thread: a client connection (the
// users folder's TLocalUser) or a server link. The connection layer — the reader, the
// writer, the bandwidth limiter, the delayed close, the login time-out and the lists of
// connections to visit — works on this interface only; what a connection is for, how its
// frames are dispatched and what dropping it means belong to the class that implements it.
//
// Owned by whoever made it (users' connection arena, the links' arena); the layer
// holds plain pointers, by token in NetState::connections. Worker thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/packet_queue.h"
#include "net/wire_text.h"

namespace velkor {

class Server;
class TLocalUser;
struct TOnlineUser;

// Why the layer ends a connection.
enum class DropCause {
  kProtocol,     // a frame the protocol does not allow (too long)
  kSocket,       // the socket failed or the peer closed it (`error` says which)
  kSendTimeout,  // output that the peer does not take, for too long or too much
};

class Connection {
 public:
  virtual ~Connection() = default;

  // Flag bits of `Flags` that belong to the layer; owners add their own bits (1, 3, 4 ...).
  static constexpr uint8_t kBigEndian = 1 << 0;       // frames of this peer are big-endian
  static constexpr uint8_t kCloseAfterSend = 1 << 2;  // close once the queues are out

  int Socket = -1;
  uint32_t ConnectTick = 0;  // 0 marks a connection being dropped
  std::string RecvBuffer;    // its size is the buffer's capacity
  int32_t RecvLength = 0;
  TPacketQueue SendQueue;
  TPacketQueue BulkQueue;  // bulk answers (results, browse lines) after SendQueue
  uint8_t Flags = 0;
  // The coding of the peer's text on the wire (net/wire_text.h); UTF-8 unless the listener
  // that accepted a client says otherwise.
  WireText Text = WireText::kUtf8;

  bool Has(uint8_t flag) const { return (Flags & flag) != 0; }
  void Set(uint8_t flag) { Flags |= flag; }
  void Clear(uint8_t flag) { Flags &= static_cast<uint8_t>(~flag); }

  // Bytes waiting in SendQueue and BulkQueue.
  size_t QueuedBytes() const { return SendQueue.TotalBytes() + BulkQueue.TotalBytes(); }

  // The addresses of the socket's two ends (stored byte order, as sock:: gives them), asked
  // of the socket once per socket: a login asks for them several times. 0 without a socket
  // or when the socket cannot tell (then the next call asks again).
  uint32_t PeerAddress() const;
  uint16_t PeerPort() const;
  uint32_t LocalAddress() const;

  // --- what the layer asks of the owner ---
  // A server link: the limiter exempts links unless LimitServersBandwidth is on.
  virtual bool IsLink() const = 0;
  // The peer has logged in: its byte order is settled and the limiter applies to it.
  virtual bool IsLoggedIn() const = 0;
  // Something falls due by time alone (the end of a remote search): visit again each pass.
  virtual bool HasTimedWork() const { return false; }
  // The start of every visit, before anything is read or written: the owner's due work.
  virtual void OnVisit(Server&) {}
  // The visit of a pass (the poller reported the connection, or it waits for service): the
  // client reader (ReceiveData) unless the owner reads and writes its socket its own way.
  virtual void Visit(Server& s);
  // Runs the frame the reader put into the dispatch context. False: stop reading this
  // connection for this pass.
  virtual bool Dispatch(Server& s) = 0;
  // A connection that speaks no packets (the metrics listener's HTTP) reads its socket
  // itself here and answers true; the packet reader then leaves the bytes alone.
  virtual bool ReadOwn(Server&) { return false; }
  // Ends the connection for the layer's reason; `error` is the socket error of kSocket and
  // `where` names the step for the log.
  virtual void Drop(Server& s, DropCause cause, int error, const char* where) = 0;
  // Called with the socket closed: the object goes back to its owner.
  virtual void Recycle(Server& s) = 0;
  // How the command trace names the sender: "nick, client, address" or "address".
  virtual std::string TraceText() const = 0;
  // The dispatch context of a client command: the user connection and its user, if any.
  virtual TLocalUser* AsLocalUser() { return nullptr; }
  virtual TOnlineUser* User() const { return nullptr; }

  // --- bookkeeping of the layer ---
  // Bumped on every recycle, so that stale references to a reused object can be recognised.
  uint32_t Generation = 0;
  // Slot in NetState::connections (the poller's token).
  uint32_t Token = 0;
  // Tick of the last sign that the peer takes its output, or of the moment output began to
  // wait with nothing outstanding before. Bytes the kernel accepts are no such sign by
  // themselves: its buffers take them whether or not the peer reads.
  uint32_t LastSendProgress = 0;
  // Bytes handed to the kernel since the last stall check; whether the kernel last refused
  // bytes (its buffer was full), so that taking more afterwards shows that the peer read.
  uint64_t SentSinceCheck = 0;
  bool SendBlocked = false;
  // In NetState::output_watch, the list the stall check looks at.
  bool InOutputWatch = false;
  // Counted in NetState::pending_logins under PeerIP (the peer's address at accept) while
  // it has not logged in.
  uint32_t PeerIP = 0;
  bool CountedPending = false;
  // Registered in the poller, and for which directions; a change of interest re-arms the
  // descriptor, or queued output would wait for the peer's next bytes.
  bool Polled = false;
  bool ArmedRead = false;
  bool ArmedWrite = false;
  // In the service list (or the deferred list) for the next pass.
  bool InService = false;
  // Its queued output is channel output held back since HeldSince (NetState::held).
  bool Held = false;
  uint32_t HeldSince = 0;
  // The poller reported input (or a hang-up) since the reader last found the socket
  // drained; true for a new connection. The pass serves such connections first.
  bool InputReported = true;
  // The pass that last read the connection (NetState::pass).
  uint32_t ServedInPass = 0;
  // In the list of connections dropped in this pass.
  bool InDeadList = false;
  // Bytes of this connection's queues that NetState::output counts now.
  size_t CountedOutput = 0;
  // A new socket: its addresses are asked for again.
  void ForgetAddresses() { peer_of_ = local_of_ = -1; }
  // The peer as accepting the socket told it, so that nobody needs to ask.
  void KnowPeer(uint32_t address, uint16_t port);

 private:
  void LearnPeer() const;
  // The sockets the cached addresses belong to (-1: not known).
  mutable int peer_of_ = -1;
  mutable int local_of_ = -1;
  mutable uint32_t peer_address_ = 0;
  mutable uint32_t local_address_ = 0;
  mutable uint16_t peer_port_ = 0;

 protected:
  // Back to the state of a fresh object (the layer's part); the socket must be closed.
  void ResetConnection();
};

}  // namespace velkor
