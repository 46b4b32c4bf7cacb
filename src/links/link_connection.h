// The socket side of a direct server link, as the connection layer sees it: a Connection
// whose frames are big-endian link frames, read into a 4096-byte buffer and dispatched as
// link commands, whose output is the link's blocks (SendQueue is the BlockQueue), and
// whose end is the link's disconnect. The limiter exempts it unless LimitServersBandwidth
// is on.
//
// Owned by LinksState's arena and recycled through its pool, never freed while the server
// lives (the layer holds it by token). `Peer` is set while the object carries a link and
// cleared when the link is dropped; the object is recycled after the pass (CheckTimeouts).
// Worker thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "net/connection.h"

namespace velkor {

class Server;
class TServer;

class TLinkConnection final : public Connection {
 public:
  // Size of the receive buffer: the largest frame a link carries, header included.
  static constexpr size_t kBufferSize = 4096;

  TServer* Peer = nullptr;
  // The tick at which each element of SendQueue (a block) was queued, oldest first.
  std::deque<uint32_t> BlockTicks;
  // Link commands dispatched in the current service pass.
  int CommandsThisPass = 0;

  // Appends one block to write (SendQueue) with its tick.
  void QueueBlock(Server& s, std::string block);
  // Forgets the ticks of the blocks the writer has taken.
  void TrimBlockTicks();

  bool IsLink() const override { return true; }
  // A link's byte order is settled and the limiter's link rule applies from the start.
  bool IsLoggedIn() const override { return true; }
  void Visit(Server& s) override;
  bool Dispatch(Server& s) override;
  void Drop(Server& s, DropCause cause, int error, const char* where) override;
  void Recycle(Server& s) override;
  std::string TraceText() const override;
};

// A spare link connection object (registered with the connection layer), or a new one.
TLinkConnection& TakeLinkConnection(Server& s);

}  // namespace velkor
