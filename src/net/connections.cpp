#include "net/connections.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <exception>
#include <sys/uio.h>

#include "config/message_ids.h"
#include "core/address.h"
#include "links/links.h"
#include "core/server.h"
#include "core/text.h"
#include "net/dispatch.h"
#include "net/packet.h"
#include "net/side_services.h"
#include "net/socket.h"
#include "users/local_user.h"
#include "users/sessions.h"
#include "users/users.h"

namespace velkor {

namespace {

// Connections waiting to be accepted. Five, the old sockets limit, drops connections when
// hundreds of clients connect at once; the kernel caps this at its own maximum.
constexpr int kListenBacklog = 511;

constexpr uint64_t kOldReportToken = 100;
constexpr uint64_t kNewReportToken = 101;
constexpr uint64_t kMetaToken = 102;

uint64_t TokenOf(const TLocalUser& c) { return kConnectionTokenBase + c.ArenaIndex; }

void OpenSpareDescriptor(NetState& net) {
  if (net.spare_fd < 0) net.spare_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Out of descriptors: give up the spare one to accept and shed one waiting connection,
// so the listener's backlog drains instead of the loop retrying for ever.
void ShedOneConnection(NetState& net, int listener) {
  if (net.spare_fd < 0) return;
  ::close(net.spare_fd);
  net.spare_fd = -1;
  int error = 0;
  int fd = sock::Accept(listener, error);
  if (fd >= 0) ::close(fd);
  OpenSpareDescriptor(net);
}

std::string ConnectionDescription(const TLocalUser& c) {
  return c.ClientText() + ", " + AddressText(c.Address());
}

void DropForProtocolError(Server& s, TLocalUser& c, const char* sender) {
  DisconnectUser(s, c, "", s.messages.Msg5(msg::DISCONNECT_INVCMD, c.Nick(), ConnectionDescription(c)), sender, true);
}

void DropForSocketError(Server& s, TLocalUser& c, int error, const char* sender) {
  DisconnectUser(s, c, "",
                 s.messages.Msg5(msg::DISCONNECT_SOCKETERR, c.Nick(), c.ClientText(), std::to_string(error),
                                 sock::ErrorText(error)),
                 sender, true);
}

// The capacity rule of the reader: the largest multiple of 128 not above the packet size
// (a full buffer later grows by 128 more); it never shrinks.
void RaiseCapacity(TLocalUser& c, uint32_t packetSize) {
  size_t wanted = (packetSize / 128) * 128;
  if (wanted > c.RecvBuffer.size()) c.RecvBuffer.resize(wanted);
}

// What the reader would make of the bytes held, without acting on it.
FrameStatus PeekFrame(const TLocalUser& c) {
  bool bigEndian = c.Has(TLocalUser::kBigEndian);
  PacketHeader h;
  return NextFrame(std::string_view(c.RecvBuffer.data(), static_cast<size_t>(c.RecvLength)), c.IsLoggedIn(), bigEndian,
                   h);
}

bool HoldsCompletePacket(const TLocalUser& c) { return PeekFrame(c) == FrameStatus::kPacket; }

// The bytes held call for the reader without any new ones: a packet to dispatch, a web
// request to answer or a header to refuse.
bool HoldsWork(const TLocalUser& c) {
  FrameStatus st = PeekFrame(c);
  return st == FrameStatus::kPacket || st == FrameStatus::kWebRequest || st == FrameStatus::kTooLong;
}

// The packet at the front of the buffer under the framing rules, with the byte-order
// detection of connections that have not logged in; a browser's request gets the web
// answer here.
FrameStatus ReadFrame(Server& s, TLocalUser& c, PacketHeader& h) {
  bool bigEndian = c.Has(TLocalUser::kBigEndian);
  FrameStatus st = NextFrame(std::string_view(c.RecvBuffer.data(), static_cast<size_t>(c.RecvLength)), c.IsLoggedIn(),
                             bigEndian, h);
  if (bigEndian) c.Set(TLocalUser::kBigEndian);
  if (st == FrameStatus::kWebRequest) SendWebAnswer(s, c);
  return st;
}

// Moves the packet at the front of the buffer into the dispatch context.
void CutPacket(Server& s, TLocalUser& c, const PacketHeader& h) {
  s.current.cmd.id = static_cast<int32_t>(h.code);
  s.current.cmd.cmd.assign(c.RecvBuffer.data() + kHeaderSize, h.length);
  size_t used = kHeaderSize + h.length;
  size_t rest = static_cast<size_t>(c.RecvLength) - used;
  if (rest) std::memmove(c.RecvBuffer.data(), c.RecvBuffer.data() + used, rest);
  c.RecvLength = static_cast<int32_t>(rest);
}

enum class SendResult { kDone, kBlocked, kError };

// Writes the packets of one queue, several per system call, while the limiter allows.
SendResult SendQueueOut(Server& s, TLocalUser& c, TStringQueue& q, int& sentPackets, int& error) {
  constexpr size_t kBatch = 64;
  iovec iov[kBatch];
  // Under an upload limit the limiter is asked before every packet, as it would be
  // without batching; otherwise one call takes up to kBatch packets.
  size_t batch = c.IsLoggedIn() && s.settings.max_bandwidth_up > 0 ? 1 : kBatch;
  while (q.Count() > 0 && (!c.IsLoggedIn() || MayWrite(s, false))) {
    size_t n = std::min<size_t>(batch, static_cast<size_t>(q.Count()));
    for (size_t i = 0; i < n; ++i) {
      const std::string& p = q.At(i);
      iov[i].iov_base = const_cast<char*>(p.data());
      iov[i].iov_len = p.size();
    }
    ssize_t w = ::writev(c.Socket, iov, static_cast<int>(n));
    if (w < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return SendResult::kBlocked;
      error = errno;
      return SendResult::kError;
    }
    auto written = static_cast<size_t>(w);
    s.net.traffic.bytes_out_minute += written;
    s.net.bandwidth.bytes_out += written;
    if (written) c.LastSendProgress = s.NowTick;
    while (written > 0 && q.Count() > 0) {
      size_t len = q.At(0).size();
      if (written >= len) {
        written -= len;
        q.RemoveFirst();
        if (++sentPackets % 10 == 9) s.Yield();
      } else {
        q.TrimFront(written);  // the unsent tail stays at the head of the queue
        return SendResult::kBlocked;
      }
    }
  }
  return q.Count() > 0 ? SendResult::kBlocked : SendResult::kDone;
}

}  // namespace

// ---------------------------------------------------------------- listeners

void CreateSockets(Server& s) {
  s.net.PendingCloses.clear();
  OpenSpareDescriptor(s.net);
  const std::string address(TrimView(s.settings.sockets_interface));
  for (size_t slot = 0; slot < s.net.user_listeners.size(); ++slot) {
    Listener& l = s.net.user_listeners[slot];
    l = Listener{};
    int32_t wanted = slot < s.settings.ports.size() ? s.settings.ports[slot] : 0;
    if (wanted <= 0 || wanted > 65535) continue;  // no listener in this slot
    auto port = static_cast<uint16_t>(wanted);
    l.port = port;
    int error = 0;
    l.socket = sock::Listen(address, port, kListenBacklog, error);
    if (l.socket < 0) {
      s.logs.LogLine(s.settings.colors.clError, s.messages.Msg1(msg::SERVER_LISTENERR, std::to_string(port)));
    } else {
      s.net.poller.AddListener(l.socket, slot);
      s.logs.LogLine(s.settings.colors.clText, s.messages.Msg1(msg::SERVER_LISTEN, std::to_string(port)));
    }
    s.frontend().Synchronize([&s] { s.SyncLog(); });
  }
  struct Side {
    Listener& l;
    bool enabled;
    int port;
    uint64_t token;
    int message;
    const char* failure;
  } sides[] = {
      {s.net.old_report, s.settings.old_report.enabled, s.settings.old_report.port, kOldReportToken,
       msg::SERVER_LISTENSTATS, "(2) (pos="},
      {s.net.new_report, s.settings.new_report.enabled, s.settings.new_report.port, kNewReportToken,
       msg::SERVER_LISTENSTATS, "(3) (pos="},
      {s.net.meta, s.settings.meta_server, s.settings.meta_port, kMetaToken, msg::SERVER_LISTEN, "(4) (pos="},
  };
  for (Side& side : sides) {
    side.l = Listener{};
    if (!side.enabled) continue;
    int error = EINVAL;  // a number that is no port must not open a wrapped-around one
    if (side.port >= 1 && side.port <= 65535) {
      side.l.port = static_cast<uint16_t>(side.port);
      side.l.socket = sock::Listen(address, side.l.port, kListenBacklog, error);
    }
    if (side.l.socket < 0) {
      s.logs.LogError(std::string("Exception in TMainThread::CreateSockets ") + side.failure +
                      std::to_string(s.PositionMarker) + ") : " + sock::ErrorText(error));
    } else {
      s.net.poller.AddListener(side.l.socket, side.token);
      s.logs.LogLine(s.settings.colors.clText, s.messages.Msg1(side.message, std::to_string(side.port)));
    }
    s.frontend().Synchronize([&s] { s.SyncLog(); });
  }
}

void CloseListeners(Server& s, bool userListeners, bool sideListeners) {
  auto close = [&s](Listener& l) {
    if (l.socket >= 0) {
      s.net.poller.Remove(l.socket);
      ::close(l.socket);
    }
    l.socket = -1;
    l.ready = false;
  };
  if (userListeners)
    for (Listener& l : s.net.user_listeners) close(l);
  if (sideListeners) {
    close(s.net.old_report);
    close(s.net.new_report);
    close(s.net.meta);
  }
}

// ---------------------------------------------------------------- readiness

void WaitForEvents(Server& s, int ms) {
  NetState& net = s.net;
  net.events.clear();
  net.poller.Wait(net.service.empty() ? ms : 0, net.events);
  for (const Poller::Event& ev : net.events) {
    if (ev.token >= kConnectionTokenBase) {
      size_t index = ev.token - kConnectionTokenBase;
      if (index < s.users->connection_arena.size()) {
        TLocalUser& c = *s.users->connection_arena[index];
        c.Polled = false;  // one-shot: quiet until re-armed
        MarkForService(s, c);
      }
    } else if (ev.token < net.user_listeners.size()) {
      net.user_listeners[ev.token].ready = true;
    } else if (ev.token == kOldReportToken) {
      net.old_report.ready = true;
    } else if (ev.token == kNewReportToken) {
      net.new_report.ready = true;
    } else if (ev.token == kMetaToken) {
      net.meta.ready = true;
    }
  }
  // Held-back connections join the next pass only now, after this wait ran its course.
  if (!net.deferred.empty()) {
    net.service.insert(net.service.end(), net.deferred.begin(), net.deferred.end());
    net.deferred.clear();
  }
}

void MarkForService(Server& s, TLocalUser& c) {
  if (c.InService || c.Socket < 0) return;
  c.InService = true;
  s.net.service.push_back(&c);
}

namespace {

void Defer(Server& s, TLocalUser& c) {
  if (c.InService || c.Socket < 0) return;
  c.InService = true;
  s.net.deferred.push_back(&c);
}

}  // namespace

void AfterVisit(Server& s, TLocalUser& c) {
  if (c.Socket < 0 || c.ConnectTick == 0) return;
  bool closing = c.Has(TLocalUser::kCloseAfterSend);
  bool output = c.SendQueue.Count() > 0 || c.BulkQueue.Count() > 0;
  // A logged-in user the limiter holds back is neither read nor written until the next
  // pass asks the limiter again; asking the poller for it would report it at once, again
  // and again.
  bool readHeld = !closing && c.IsLoggedIn() && !MayRead(s, false);
  bool writeHeld = output && c.IsLoggedIn() && !MayWrite(s, false);
  bool wantRead = !closing && !readHeld;
  bool wantWrite = output && !writeHeld;
  if (wantRead && HoldsWork(c)) {
    MarkForService(s, c);  // packets left over after the budget: next pass
  } else if (readHeld || writeHeld || c.PendingSearches > 0) {
    Defer(s, c);  // a search waiting for its end is checked once per pass
  }
  if (!c.Polled || wantRead != c.ArmedRead || wantWrite != c.ArmedWrite) {
    s.net.poller.Rearm(c.Socket, TokenOf(c), wantRead, wantWrite);
    c.Polled = true;
    c.ArmedRead = wantRead;
    c.ArmedWrite = wantWrite;
  }
}

// ---------------------------------------------------------------- accept

TLocalUser& TakeConnection(Server& s) {
  TLocalUser* c;
  if (!s.users->ConnectionPool.empty()) {
    c = s.users->ConnectionPool.back();
    s.users->ConnectionPool.pop_back();
  } else {
    s.users->connection_arena.push_back(std::make_unique<TLocalUser>(s));
    c = s.users->connection_arena.back().get();
    c->ArenaIndex = static_cast<uint32_t>(s.users->connection_arena.size() - 1);
  }
  return *c;
}

void RecycleConnection(Server& s, TLocalUser& c) {
  auto it = std::find(s.users->LocalUsers.rbegin(), s.users->LocalUsers.rend(), &c);
  if (it != s.users->LocalUsers.rend()) s.users->LocalUsers.erase(std::next(it).base());
  // Nothing is left to deliver on a connection recycled here (its queues are dropped), so
  // its socket closes now rather than after the delay that lets last messages arrive.
  if (c.Socket >= 0) {
    s.net.poller.Remove(c.Socket);
    sock::ShutdownClose(c.Socket);
    if (s.net.open_sockets) s.net.open_sockets--;
    c.Socket = -1;
  }
  c.Reset();
  s.users->ConnectionPool.push_back(&c);
}

void TrackLoginTimeout(Server& s, TLocalUser& c) {
  uint64_t ext = s.net.now_ext - TickDiff(s.NowTick, c.ConnectTick);
  s.net.login_timeouts.push({ext, &c, c.Generation});
}

// Takes one accepted socket into a pooled connection; `userSocket` applies the client
// socket options.
static TLocalUser& Admit(Server& s, int fd, bool userSocket) {
  s.net.open_sockets++;
  uint32_t local = sock::LocalAddress(fd);
  TLocalUser& c = TakeConnection(s);
  c.Socket = fd;
  c.ConnectTick = s.NowTick;
  c.LastSendProgress = s.NowTick;
  if (userSocket) {
    if (!s.settings.user_sockets_default) sock::SetBuffers(fd, s.settings.user_sockets_recv, s.settings.user_sockets_send);
    sock::SetKeepAlive(fd);
  }
  sock::SetNoDelay(fd);
  if (s.users->ConsoleUser && ConsoleAddress(s) == 0) SetConsoleAddress(s, local);
  s.users->LocalUsers.push_back(&c);
  s.net.poller.AddConnection(fd, TokenOf(c), false);
  c.Polled = true;
  c.ArmedRead = true;
  c.ArmedWrite = false;
  TrackLoginTimeout(s, c);
  return c;
}

TLocalUser* AcceptOn(Server& s, Listener& l, bool userSocket) {
  if (l.socket < 0 || !l.ready) return nullptr;
  int error = 0;
  int fd = sock::Accept(l.socket, error);
  if (fd < 0) {
    l.ready = false;  // nothing waits, or accepting failed: stop for this call
    if (error == EMFILE || error == ENFILE) ShedOneConnection(s.net, l.socket);
    return nullptr;
  }
  return &Admit(s, fd, userSocket);
}

void Accept(Server& s) {
  int step = 0;
  try {
    step = 1;
    while (TLocalUser* c = AcceptOn(s, s.net.old_report, false)) AnswerOldReport(s, *c);
    step = 2;
    while (TLocalUser* c = AcceptOn(s, s.net.new_report, false)) AnswerNewReport(s, *c);
    step = 3;
    while (s.net.meta.socket >= 0 && s.net.meta.ready) {
      int error = 0;
      int fd = sock::Accept(s.net.meta.socket, error);
      if (fd < 0) {
        s.net.meta.ready = false;
        if (error == EMFILE || error == ENFILE) ShedOneConnection(s.net, s.net.meta.socket);
        break;
      }
      s.net.open_sockets++;
      AnswerMeta(s, fd);
    }
    s.Yield();
    step = 4;
    for (Listener& l : s.net.user_listeners) {
      while (AcceptOn(s, l, true)) s.Yield();
    }
  } catch (const std::exception& e) {
    s.logs.LogError("Exception in Accept 2.  i=" + std::to_string(step));
  }
}

// ---------------------------------------------------------------- reading

void ReceiveData(Server& s, TLocalUser& c, int budget, int depth) {
  if (c.Socket < 0 || c.ConnectTick == 0) return;
  int num = 0;
  try {
    num = 1;
    if (c.IsLoggedIn() && c.PendingSearches > 0 &&
        TickDiff(s.NowTick, c.SearchTick) > static_cast<uint32_t>(s.settings.timeout_remote_search)) {
      c.PendingSearches = 0;
      c.SendCmd(202, "");
    }
    num = 2;
    Flush(s, c, true);
    if (c.Socket < 0 || c.ConnectTick == 0 || c.Has(TLocalUser::kCloseAfterSend)) return;
    if (c.IsLoggedIn() && !MayRead(s, false)) return;
    if (c.RecvBuffer.empty()) c.RecvBuffer.resize(256);

    num = 3;
    while (s.Running() && c.ConnectTick != 0 && c.Socket >= 0 && (!c.IsLoggedIn() || MayRead(s, false))) {
      if (budget > 9 || (budget > 1 && s.net.LinkSetupActive)) return;
      // Receive what waits, unless a full buffer must first hand out the packet it holds.
      bool received = false;
      if (!(static_cast<size_t>(c.RecvLength) == c.RecvBuffer.size() && HoldsCompletePacket(c))) {
        if (static_cast<size_t>(c.RecvLength) == c.RecvBuffer.size()) {
          if (c.RecvLength > static_cast<int32_t>(kMaxPayload)) {
            DropForProtocolError(s, c, "ReceiveData (1)");
            return;
          }
          c.RecvBuffer.resize(c.RecvBuffer.size() + 128);
        }
        size_t count = 0;
        int error = 0;
        sock::IoStatus st = sock::Receive(c.Socket, c.RecvBuffer.data() + c.RecvLength,
                                          c.RecvBuffer.size() - static_cast<size_t>(c.RecvLength), count, error);
        if (st == sock::IoStatus::kError) {
          DropForSocketError(s, c, error, "ReceiveData (2)");
          return;
        }
        if (st == sock::IoStatus::kOk) {
          received = true;
          c.RecvLength += static_cast<int32_t>(count);
          s.net.traffic.bytes_in_minute += count;
          s.net.bandwidth.bytes_in += count;
        }
      }
      num = 4;
      PacketHeader h;
      FrameStatus st = ReadFrame(s, c, h);
      if (st == FrameStatus::kNeedHeader || st == FrameStatus::kWebRequest) return;
      if (st == FrameStatus::kTooLong) {
        DropForProtocolError(s, c, "ReceiveData (3)");
        return;
      }
      if (c.RecvBuffer.size() < h.length + kHeaderSize) {
        RaiseCapacity(c, h.length + kHeaderSize);
        if (depth < 7) ReceiveData(s, c, budget, depth + 1);
        return;
      }
      num = 5;
      while (st == FrameStatus::kPacket) {
        CutPacket(s, c, h);
        uint32_t code = static_cast<uint32_t>(s.current.cmd.id);
        if (code == 870) budget += 3;
        if (code == 200) budget += LinkCount(s) > 0 ? 5 : 1;
        try {
          if (!ProcessCommand(s, &c, 0)) return;
        } catch (const std::exception& e) {
          s.logs.LogError("Exception in TMainThread::ReceiveData (tag=" + std::to_string(code) + ") : " + e.what());
          return;
        }
        s.Yield();
        if (c.ConnectTick == 0 || c.Socket < 0) return;
        budget++;
        if (budget >= 10 || (budget >= 2 && s.net.LinkSetupActive)) return;
        st = ReadFrame(s, c, h);
        if (st == FrameStatus::kNeedHeader) break;
        if (st == FrameStatus::kWebRequest) return;
        if (st == FrameStatus::kTooLong) {
          DropForProtocolError(s, c, "ReceiveData (4)");
          return;
        }
        if (c.RecvBuffer.size() < h.length + kHeaderSize) {
          RaiseCapacity(c, h.length + kHeaderSize);
          if (depth < 7) ReceiveData(s, c, budget, depth + 1);
          return;
        }
      }
      // Back to reading only while the socket still delivers; otherwise what is left is
      // an incomplete packet (or nothing).
      if (!received) return;
    }
  } catch (const std::exception& e) {
    s.logs.LogError("Exception in ReceiveData 2  num=" + std::to_string(num) + " i=0 len=" + std::to_string(c.RecvLength) +
                    " recv_max=" + std::to_string(c.RecvBuffer.size()) + " rev=" + std::to_string(depth) +
                    " tag=" + std::to_string(s.current.cmd.id) + " : " + e.what());
  }
}

// ---------------------------------------------------------------- writing

void Flush(Server& s, TLocalUser& c, bool reportErrors) {
  if (&c == s.users->ConsoleUser) return;
  if (c.Socket < 0) {
    c.SendQueue.Clear();
    return;
  }
  if ((c.SendQueue.Count() > 0 || c.BulkQueue.Count() > 0) && (!c.IsLoggedIn() || MayWrite(s, false))) {
    s.Yield();
    int sent = 0;
    int error = 0;
    SendResult r = SendQueueOut(s, c, c.SendQueue, sent, error);
    if (r == SendResult::kError) {
      if (reportErrors) DropForSocketError(s, c, error, "Flush (2)");
      return;
    }
    if (r == SendResult::kDone) {
      r = SendQueueOut(s, c, c.BulkQueue, sent, error);
      if (r == SendResult::kError) {
        if (reportErrors) DropForSocketError(s, c, error, "Flush (4)");
        return;
      }
    }
  }
  if (c.SendQueue.Count() == 0 && c.BulkQueue.Count() == 0) {
    if (c.Has(TLocalUser::kCloseAfterSend) && c.ConnectTick != 0) {
      // Due about 2 seconds from now under the login time-out. The time only ever moves
      // closer: a later flush (the socket reporting again) must not put the close off.
      uint32_t timeout = static_cast<uint32_t>(std::max(0, s.settings.timeout_login));
      uint32_t age = timeout > 2000 ? timeout - 2000 : 0;
      if (TickDiff(s.NowTick, c.ConnectTick) < age) {
        c.ConnectTick = s.NowTick - age;
        if (c.ConnectTick == 0) c.ConnectTick = 1;
        TrackLoginTimeout(s, c);
      }
    }
  } else if (reportErrors && (c.QueuedBytes() > static_cast<size_t>(s.settings.max_send_queue) ||
                              TickDiff(s.NowTick, c.LastSendProgress) > static_cast<uint32_t>(s.settings.send_timeout))) {
    // A client that does not take its output would hold it in memory without bound. Not
    // on the last flush of a connection being dropped anyway (no second drop inside it).
    DisconnectUser(s, c, "", s.messages.Msg5(msg::DISCONNECT_SENDTIMEOUT, c.Nick(), ConnectionDescription(c)), "Flush (5)", true);
  }
}

void CheckStalledOutput(Server& s) {
  for (size_t i = s.users->LocalUsers.size(); i-- > 0;) {
    if (i >= s.users->LocalUsers.size()) continue;
    TLocalUser& c = *s.users->LocalUsers[i];
    if (&c == s.users->ConsoleUser || c.Socket < 0 || c.ConnectTick == 0) continue;
    if (c.SendQueue.Count() == 0 && c.BulkQueue.Count() == 0) continue;
    if (TickDiff(s.NowTick, c.LastSendProgress) > static_cast<uint32_t>(s.settings.send_timeout))
      DisconnectUser(s, c, "", s.messages.Msg5(msg::DISCONNECT_SENDTIMEOUT, c.Nick(), ConnectionDescription(c)), "Flush (5)", true);
  }
}

// ---------------------------------------------------------------- closing

void CloseSocketLater(Server& s, int socket) {
  if (socket < 0) return;
  s.net.poller.Remove(socket);
  if (s.Running()) {
    s.net.PendingCloses.push_back({s.NowTick, socket});
  } else {
    sock::ShutdownClose(socket);
    if (s.net.open_sockets) s.net.open_sockets--;
  }
}

void ClosePendingSockets(Server& s, bool all) {
  auto& list = s.net.PendingCloses;
  // One pass that keeps the order of the rest: a busy server may hold thousands here.
  auto keep = std::remove_if(list.begin(), list.end(), [&s, all](const PendingClose& p) {
    if (!all && TickDiff(s.NowTick, p.tick) <= 5000) return false;
    sock::ShutdownClose(p.socket);
    if (s.net.open_sockets) s.net.open_sockets--;
    return true;
  });
  list.erase(keep, list.end());
}

void CheckTimeouts(Server& s) {
  try {
    std::vector<TLocalUser*> dead;
    dead.swap(s.net.dead);
    for (TLocalUser* c : dead) {
      c->InDeadList = false;
      if (c->Socket < 0 && c != s.users->ConsoleUser) RecycleConnection(s, *c);
    }
  } catch (const std::exception& e) {
    s.logs.LogError(std::string("Exception in TMainThread::CheckData (1) : ") + e.what());
  }
  try {
    auto& heap = s.net.login_timeouts;
    uint64_t timeout = static_cast<uint32_t>(s.settings.timeout_login);
    while (!heap.empty() && heap.top().connect_ext + timeout < s.net.now_ext) {
      TimeoutEntry e = heap.top();
      heap.pop();
      TLocalUser& c = *e.user;
      if (c.Generation != e.generation || c.IsLoggedIn() || c.ConnectTick == 0 || c.Socket < 0) continue;
      if (TickDiff(s.NowTick, c.ConnectTick) > timeout) {
        RecycleConnection(s, c);
      } else {
        TrackLoginTimeout(s, c);  // its ConnectTick moved since this entry was made
      }
    }
  } catch (const std::exception& e) {
    s.logs.LogError(std::string("Exception in TMainThread::CheckData (2) : ") + e.what());
  }
}

// ---------------------------------------------------------------- bandwidth

static bool MayTransfer(Server& s, bool serverLink, bool down) {
  BandwidthWindow& w = s.net.bandwidth;
  if (++w.calls >= 20) {
    w.calls -= 20;
    CheckBandwidthTime(s);
  }
  // Read after the evaluation above, which may just have granted more.
  int limit = down ? s.settings.max_bandwidth_down : s.settings.max_bandwidth_up;
  if (limit <= 0) return true;
  if (serverLink && !s.settings.limit_servers_bandwidth) return true;
  return down ? w.bytes_in < w.allowance_in : w.bytes_out < w.allowance_out;
}

bool MayRead(Server& s, bool serverLink) { return MayTransfer(s, serverLink, true); }

bool MayWrite(Server& s, bool serverLink) { return MayTransfer(s, serverLink, false); }

void CheckBandwidthTime(Server& s) {
  BandwidthWindow& w = s.net.bandwidth;
  uint32_t elapsed = TickDiff(s.NowTick, w.start);
  if (elapsed > 10000) {
    w.start += 10000;
    if (TickDiff(s.NowTick, w.start) > 10000) w.start = s.NowTick;  // long idle: start afresh
    w.bytes_in = w.bytes_out = w.allowance_in = w.allowance_out = 0;
    w.overload = false;
    return;
  }
  // 64-bit: elapsed × limit overflows 32 bits above about 214 KB/s.
  if (s.settings.max_bandwidth_down > 0) {
    w.allowance_in = static_cast<uint64_t>(elapsed) * static_cast<uint64_t>(s.settings.max_bandwidth_down) / 1000;
    if (w.bytes_in * 3 > w.allowance_in * 2) w.overload = true;  // 1.5 × bytes, without rounding
  }
  if (s.settings.max_bandwidth_up > 0) {
    w.allowance_out = static_cast<uint64_t>(elapsed) * static_cast<uint64_t>(s.settings.max_bandwidth_up) / 1000;
    if (w.bytes_out * 3 > w.allowance_out * 2) w.overload = true;
  }
}

}  // namespace velkor
