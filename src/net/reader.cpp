// The client reader: bytes from the socket into the connection's buffer, cut into packets
// by the framing rules, each dispatched through the connection, within a per-pass budget.
#include <cstring>
#include <exception>

#include "server/server.h"
#include "core/text.h"
#include "net/connection.h"
#include "net/connections.h"
#include "net/link_port.h"
#include "net/packet.h"
#include "net/side_services.h"
#include "net/socket.h"
#include "net/wire_text.h"

namespace velkor {

namespace {

// A buffer whose capacity is raised this often in one visit waits for the next pass.
constexpr int kMostRaises = 7;

// What the reader would make of the bytes held, without acting on it.
FrameStatus PeekFrame(const Connection& c) {
  bool bigEndian = c.Has(Connection::kBigEndian);
  PacketHeader h;
  return NextFrame(std::string_view(c.RecvBuffer.data(), static_cast<size_t>(c.RecvLength)), c.IsLoggedIn(), bigEndian,
                   h);
}

bool HoldsCompletePacket(const Connection& c) { return PeekFrame(c) == FrameStatus::kPacket; }

// The capacity rule of the reader: the largest multiple of 128 not above the packet size
// (a full buffer later grows by 128 more); it never shrinks.
void RaiseCapacity(Connection& c, uint32_t packetSize) {
  size_t wanted = (packetSize / 128) * 128;
  if (wanted > c.RecvBuffer.size()) c.RecvBuffer.resize(wanted);
}

// The packet at the front of the buffer under the framing rules, with the byte-order
// detection of connections that have not logged in; a browser's request gets the web
// answer here.
FrameStatus ReadFrame(Server& s, Connection& c, PacketHeader& h) {
  bool bigEndian = c.Has(Connection::kBigEndian);
  FrameStatus st = NextFrame(std::string_view(c.RecvBuffer.data(), static_cast<size_t>(c.RecvLength)), c.IsLoggedIn(),
                             bigEndian, h);
  if (bigEndian) c.Set(Connection::kBigEndian);
  if (st == FrameStatus::kWebRequest) SendWebAnswer(s, c);
  return st;
}

// Moves the packet at the front of the buffer into the dispatch context, its payload in
// the server's UTF-8.
void CutPacket(Server& s, Connection& c, const PacketHeader& h) {
  s.current.cmd.id = static_cast<int32_t>(h.code);
  const std::string_view payload(c.RecvBuffer.data() + kHeaderSize, h.length);
  if (c.Text == WireText::kUtf8) {
    s.current.cmd.cmd.assign(payload);
  } else {
    TakeWireText(c, h.code, payload, s.current.cmd.cmd);
  }
  size_t used = kHeaderSize + h.length;
  size_t rest = static_cast<size_t>(c.RecvLength) - used;
  if (rest) std::memmove(c.RecvBuffer.data(), c.RecvBuffer.data() + used, rest);
  c.RecvLength = static_cast<int32_t>(rest);
}

constexpr size_t kFirstBuffer = 256;

bool Alive(const Connection& c) { return c.ConnectTick != 0 && c.Socket >= 0; }

// About ten commands per pass, two while a link is being set up: one busy client cannot
// starve the others.
bool BudgetUsed(const Server& s, int budget) { return budget > (s.net.LinkSetupActive ? 1 : 9); }

}  // namespace

sock::IoStatus ReceiveIntoBuffer(Server& s, Connection& c, size_t& count, int& error) {
  count = 0;
  size_t room = c.RecvBuffer.size() - static_cast<size_t>(c.RecvLength);
  sock::IoStatus st = sock::Receive(c.Socket, c.RecvBuffer.data() + c.RecvLength, room, count, error);
  if (st == sock::IoStatus::kOk) {
    c.RecvLength += static_cast<int32_t>(count);
    s.net.traffic.bytes_in_minute += count;
    s.net.bandwidth.bytes_in += count;
  }
  return st;
}

bool HoldsWork(const Connection& c) {
  FrameStatus st = PeekFrame(c);
  return st == FrameStatus::kPacket || st == FrameStatus::kWebRequest || st == FrameStatus::kTooLong;
}

void ReceiveData(Server& s, Connection& c) {
  if (c.Socket < 0 || c.ConnectTick == 0) return;
  int num = 0;
  int budget = 0;
  int raises = 0;
  // A buffer that a big packet (a folder of shares) grew goes back once the socket is
  // drained and every byte dispatched: thousands of clients would otherwise each keep
  // 8 KB for good. The next read starts again at 256 bytes. Not under a download limit:
  // there the next big packet, read in pieces, could be stopped by the limit half-way.
  struct GiveBackBuffer {
    Server& s;
    Connection& c;
    ~GiveBackBuffer() {
      if (c.RecvLength == 0 && c.RecvBuffer.size() > kFirstBuffer && !c.InputReported && c.Socket >= 0 &&
          s.settings.max_bandwidth_down <= 0)
        std::string().swap(c.RecvBuffer);
    }
  } give_back{s, c};
  try {
    num = 1;
    c.OnVisit(s);
    num = 2;
    Flush(s, c, true);
    if (!Alive(c) || c.Has(Connection::kCloseAfterSend)) return;
    if (c.ReadOwn(s)) {
      c.InputReported = false;  // such a connection reads until "would block" or stops reading
      return;
    }
    auto mayRead = [&] { return !c.IsLoggedIn() || MayRead(s, c.IsLink()); };
    if (!mayRead()) return;
    if (c.RecvBuffer.empty()) c.RecvBuffer.resize(kFirstBuffer);
    // The socket can hold bytes only when the poller reported it since the reader last
    // drained it, or when it is not watched for reading: a connection visited for its queued
    // output alone has nothing to read. After a short read it is drained. Asking then would
    // only be told "would block"; bytes that come later bring a report of their own.
    bool mayHoldBytes = c.InputReported || !(c.Polled && c.ArmedRead);

    num = 3;
    while (s.Running() && Alive(c) && mayRead()) {
      if (BudgetUsed(s, budget)) return;
      // Receive what waits, unless a full buffer must first hand out the packet it holds.
      bool received = false;
      if (mayHoldBytes && !(static_cast<size_t>(c.RecvLength) == c.RecvBuffer.size() && HoldsCompletePacket(c))) {
        if (static_cast<size_t>(c.RecvLength) == c.RecvBuffer.size()) {
          if (c.RecvLength > static_cast<int32_t>(kMaxPayload)) {
            s.net.counters.protocol_drops++;
            c.Drop(s, DropCause::kProtocol, 0, "ReceiveData (1)");
            return;
          }
          c.RecvBuffer.resize(c.RecvBuffer.size() + 128);
        }
        int error = 0;
        size_t count = 0;
        const size_t space = c.RecvBuffer.size() - static_cast<size_t>(c.RecvLength);
        sock::IoStatus st = ReceiveIntoBuffer(s, c, count, error);
        mayHoldBytes = st == sock::IoStatus::kOk && count == space;
        if (st == sock::IoStatus::kError) {
          c.Drop(s, DropCause::kSocket, error, "ReceiveData (2)");
          return;
        }
        if (!mayHoldBytes) c.InputReported = false;
        if (st == sock::IoStatus::kOk) received = true;
      }
      // The frame step: every complete packet held, one after the other.
      num = 4;
      const char* tooLong = "ReceiveData (3)";  // "(4)" once a packet of this read ran
      for (;;) {
        PacketHeader h;
        FrameStatus st = ReadFrame(s, c, h);
        if (st == FrameStatus::kNeedHeader) break;
        if (st == FrameStatus::kWebRequest) return;
        if (st == FrameStatus::kTooLong) {
          s.net.counters.protocol_drops++;
          c.Drop(s, DropCause::kProtocol, 0, tooLong);
          return;
        }
        if (c.RecvBuffer.size() < h.length + kHeaderSize) {
          RaiseCapacity(c, h.length + kHeaderSize);
          if (++raises > kMostRaises) return;
          received = true;  // read on into the larger buffer
          break;
        }
        if (st == FrameStatus::kIncomplete) break;
        num = 5;
        CutPacket(s, c, h);
        uint32_t code = static_cast<uint32_t>(s.current.cmd.id);
        if (code == 870) budget += 3;
        if (code == 200) budget += LinkCount(s) > 0 ? 5 : 1;
        try {
          if (!c.Dispatch(s)) return;
        } catch (const std::exception& e) {
          s.logs.LogError("Exception in TMainThread::ReceiveData (tag=" + std::to_string(code) + ") : " + e.what());
          return;
        }
        s.Yield();
        if (!Alive(c)) return;
        tooLong = "ReceiveData (4)";
        budget++;
        if (BudgetUsed(s, budget)) return;
      }
      // Back to reading only while the socket still delivers; otherwise what is left is
      // an incomplete packet (or nothing).
      if (!received) return;
    }
  } catch (const std::exception& e) {
    s.logs.LogError("Exception in ReceiveData 2  num=" + std::to_string(num) + " i=0 len=" + std::to_string(c.RecvLength) +
                    " recv_max=" + std::to_string(c.RecvBuffer.size()) + " rev=" + std::to_string(raises) +
                    " tag=" + std::to_string(s.current.cmd.id) + " : " + e.what());
  }
}

}  // namespace velkor
