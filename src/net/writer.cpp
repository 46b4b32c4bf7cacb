// The writer: framing at queue time, the two queues written in order, several packets per
// system call, partial writes kept at the head of their queue, and the bound on output a
// peer does not take.
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>

#include "server/server.h"
#include "net/connection.h"
#include "net/connections.h"
#include "net/packet.h"
#include "net/socket.h"
#include "net/wire_text.h"

namespace velkor {

namespace {

using SendResult = WriteResult;

void DropSlowReader(Server& s, Connection& c) {
  s.net.counters.slow_reader_drops++;
  c.InOutputWatch = false;
  c.Drop(s, DropCause::kSendTimeout, 0, "Flush (5)");
}

// Writes the packets of one queue, several per system call, while the limiter allows.
SendResult SendQueueOut(Server& s, Connection& c, TPacketQueue& q, int& sentPackets, int& error) {
  constexpr size_t kBatch = 64;
  iovec iov[kBatch];
  const bool limited = c.IsLoggedIn();
  // Under an upload limit the limiter is asked before every packet, as it would be
  // without batching; otherwise one call takes up to kBatch packets.
  size_t batch = limited && s.settings.max_bandwidth_up > 0 ? 1 : kBatch;
  while (q.Count() > 0 && (!limited || MayWrite(s, c.IsLink()))) {
    size_t n = std::min<size_t>(batch, static_cast<size_t>(q.Count()));
    for (size_t i = 0; i < n; ++i) {
      const std::string& p = q.At(i);
      iov[i].iov_base = const_cast<char*>(p.data());
      iov[i].iov_len = p.size();
    }
    size_t written = 0;
    sock::IoStatus st = sock::SendVector(c.Socket, iov, n, written, error);
    if (st == sock::IoStatus::kWouldBlock) {
      c.SendBlocked = true;
      return SendResult::kBlocked;
    }
    if (st == sock::IoStatus::kError) return SendResult::kError;
    s.net.traffic.bytes_out_minute += written;
    s.net.bandwidth.bytes_out += written;
    if (written) {
      WatchOutput(s, c);
      c.SentSinceCheck += written;
      // The kernel's buffer was full and now takes bytes again: the peer has read some.
      if (c.SendBlocked) c.LastSendProgress = s.NowTick;
      c.SendBlocked = false;
    }
    while (written > 0 && q.Count() > 0) {
      size_t len = q.At(0).size();
      if (written >= len) {
        written -= len;
        q.RemoveFirst();
        if (++sentPackets % 10 == 9) s.Yield();
      } else {
        q.TrimFront(written);  // the unsent tail stays at the head of the queue
        c.SendBlocked = true;
        return SendResult::kBlocked;
      }
    }
  }
  return q.Count() > 0 ? SendResult::kBlocked : SendResult::kDone;
}

// The longest gap between two looks of CheckStalledOutput at a connection in ordinary
// running: it comes every 30 seconds, and a connection may join just after one.
uint32_t StallJudgedWithin(const Server& s) {
  constexpr uint32_t kCheckPeriod = 30000;
  return std::max<uint32_t>(2 * kCheckPeriod, static_cast<uint32_t>(std::max(s.settings.send_timeout, 0)));
}

bool OutputStalled(const Server& s, const Connection& c) {
  return TickDiff(s.NowTick, c.LastSendProgress) > static_cast<uint32_t>(s.settings.send_timeout);
}

// Whether the connection takes another packet now.
bool Accepting(const Server& s, const Connection& c) {
  if (c.Socket < 0) return false;
  // A client that stopped reading gets no more; the next flush drops it.
  return c.QueuedBytes() <= static_cast<size_t>(s.settings.max_send_queue);
}

// Whether a packet of `wireBytes` payload bytes (as framed, in the connection's coding) can
// be sent at all.
bool FitsPacket(Server& s, uint32_t code, size_t wireBytes) {
  if (wireBytes <= 0xFFFF) return true;
  // The length field has 16 bits: such a packet would throw the client's reading out of
  // step for the rest of the connection.
  s.logs.LogError("SendCmd: " + std::to_string(wireBytes) + " bytes for code " + std::to_string(code) +
                  " exceed a packet; not sent");
  return false;
}

enum class Urgency { kNow, kMayWait };

template <typename Packet>
void Enqueue(Server& s, Connection& c, uint32_t code, Packet&& packet, Urgency urgency = Urgency::kNow) {
  WatchOutput(s, c);
  if (IsBulkCode(code)) {
    c.BulkQueue.Append(std::forward<Packet>(packet));
  } else {
    c.SendQueue.Append(std::forward<Packet>(packet));
  }
  CountOutput(s, c);
  if (urgency == Urgency::kMayWait && HoldOutput(s, c)) return;
  MarkForService(s, c);
}

}  // namespace

void WatchOutput(Server& s, Connection& c) {
  if (c.InOutputWatch) return;
  c.InOutputWatch = true;
  c.LastSendProgress = s.NowTick;
  c.SentSinceCheck = 0;
  c.SendBlocked = false;
  s.net.output_watch.push_back({&c, c.Generation, s.NowTick, 0});
}

void QueuePacket(Server& s, Connection& c, uint32_t code, std::string_view payload) {
  if (!Accepting(s, c)) return;
  // Framed now, in the connection's coding: what is queued are the bytes for the wire.
  std::string packet = c.Text == WireText::kUtf8 ? FramePacket(code, payload, c.Has(Connection::kBigEndian))
                                                 : FrameInForm(WireFormOf(c), code, payload);
  if (!FitsPacket(s, code, packet.size() - kHeaderSize)) return;
  Enqueue(s, c, code, std::move(packet));
}

void QueueShared(Server& s, Connection& c, SharedPacket& packet) {
  if (!Accepting(s, c)) return;
  const SharedBytes& framed = packet.Framed(WireFormOf(c));
  if (!FitsPacket(s, packet.code(), framed->size() - kHeaderSize)) return;
  Enqueue(s, c, packet.code(), SharedBytes(framed), Urgency::kMayWait);
}

WriteResult WriteQueue(Server& s, Connection& c, TPacketQueue& q, int& error) {
  int sent = 0;
  return SendQueueOut(s, c, q, sent, error);
}

void QueueRaw(Server& s, Connection& c, std::string text) {
  c.Set(Connection::kCloseAfterSend);
  WatchOutput(s, c);
  c.SendQueue.Append(std::move(text));
  CountOutput(s, c);
  MarkForService(s, c);
}

void Flush(Server& s, Connection& c, bool reportErrors) {
  // However the flush ends, the output gauge follows what it took from the queues.
  struct Counted {
    Server& s;
    Connection& c;
    ~Counted() { CountOutput(s, c); }
  } counted{s, c};
  if (c.Socket < 0) {
    c.SendQueue.Clear();
    return;
  }
  if ((c.SendQueue.Count() > 0 || c.BulkQueue.Count() > 0) && (!c.IsLoggedIn() || MayWrite(s, c.IsLink()))) {
    s.Yield();
    int sent = 0;
    int error = 0;
    SendResult r = SendQueueOut(s, c, c.SendQueue, sent, error);
    if (r == SendResult::kError) {
      if (reportErrors) c.Drop(s, DropCause::kSocket, error, "Flush (2)");
      return;
    }
    if (r == SendResult::kDone) {
      r = SendQueueOut(s, c, c.BulkQueue, sent, error);
      if (r == SendResult::kError) {
        if (reportErrors) c.Drop(s, DropCause::kSocket, error, "Flush (4)");
        return;
      }
    }
  }
  if (c.SendQueue.Count() == 0 && c.BulkQueue.Count() == 0) {
    c.Held = false;  // what was held went out with this flush
    // Due about 2 seconds from now under the login time-out. The time only ever moves
    // closer: a later flush (the socket reporting again) must not put the close off.
    if (c.Has(Connection::kCloseAfterSend)) ReleaseWithin(s, c, 2000);
  } else if (reportErrors && (c.QueuedBytes() > static_cast<size_t>(s.settings.max_send_queue) || OutputStalled(s, c))) {
    // A client that does not take its output would hold it in memory without bound. Not
    // on the last flush of a connection being dropped anyway (no second drop inside it).
    DropSlowReader(s, c);
  }
}

void CheckStalledOutput(Server& s) {
  // Swapped out: a drop below may queue notices to other connections, which join the new
  // list.
  std::vector<OutputWatch> watch;
  watch.swap(s.net.output_watch);
  for (OutputWatch& w : watch) {
    Connection& c = *w.connection;
    if (c.Generation != w.generation || !c.InOutputWatch) continue;  // recycled since
    if (c.Socket < 0 || c.ConnectTick == 0) {
      c.InOutputWatch = false;
      continue;
    }
    // What the kernel still holds counts with the server's own queues: a peer that never
    // reads leaves its output there once the server's queues have drained into it.
    const size_t kernel = sock::UnsentBytes(c.Socket);
    if (kernel == 0 && c.QueuedBytes() == 0) {
      c.InOutputWatch = false;  // everything delivered
      continue;
    }
    if (TickDiff(s.NowTick, w.checked) > StallJudgedWithin(s)) {
      // No check looked at it for far longer than they come (the loop was held up, the clock
      // jumped): when its bytes left cannot be told, so the judgement starts again from now
      // instead of blaming the peer for the whole gap.
      c.LastSendProgress = s.NowTick;
    } else if (w.kernel_unsent + c.SentSinceCheck > kernel &&
               TickDiff(s.NowTick, w.checked) < TickDiff(s.NowTick, c.LastSendProgress)) {
      // Bytes left the kernel since the last look: the peer took some at some time after it.
      // That earlier bound is the one counted, so that a stall is never put off by the
      // granularity of the check.
      c.LastSendProgress = w.checked;
    }
    w.checked = s.NowTick;
    w.kernel_unsent = kernel;
    c.SentSinceCheck = 0;
    if (OutputStalled(s, c)) {
      DropSlowReader(s, c);
      continue;
    }
    s.net.output_watch.push_back(w);
  }
}

}  // namespace velkor
