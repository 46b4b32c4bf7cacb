// The listening sockets and accepting: user connections into pooled connection objects,
// the report and meta-server connections answered at once.
#include <cerrno>
#include <exception>

#include "config/message_ids.h"
#include "server/server.h"
#include "core/text.h"
#include "net/connection.h"
#include "net/connections.h"
#include "net/metrics_listener.h"
#include "net/side_services.h"
#include "net/socket.h"
#include "net/wire_text.h"

namespace velkor {

namespace {

// Connections the kernel holds for us until they are accepted: the most it allows
// (SOMAXCONN, 4096; net.core.somaxconn caps it further). Five, the old sockets limit, and even
// 511 are too few when thousands of clients reconnect at once after a restart: once the
// queue is full the kernel drops the next SYN unanswered, and that client tries again
// only a second later. docs/architecture.md has the figures.
const int kListenBacklog = sock::MaxListenBacklog();

void OpenSpareDescriptor(NetState& net) {
  if (net.spare_fd < 0) net.spare_fd = sock::OpenSpareDescriptor();
}

// Out of descriptors: give up the spare one to accept and shed one waiting connection,
// so the listener's backlog drains instead of the loop retrying for ever.
void ShedOneConnection(NetState& net, int listener) {
  if (net.spare_fd < 0) return;
  sock::Close(net.spare_fd);
  net.spare_fd = -1;
  int error = 0;
  int fd = sock::Accept(listener, error);
  sock::Close(fd);
  OpenSpareDescriptor(net);
}

// One waiting connection of the listener, or -1 when none waits (or accepting failed;
// either way the listener is not asked again in this call).
int AcceptSocket(NetState& net, Listener& l) {
  if (l.socket < 0 || !l.ready) return -1;
  int error = 0;
  int fd = sock::Accept(l.socket, error);
  if (fd < 0) {
    l.ready = false;
    if (error == EMFILE || error == ENFILE) ShedOneConnection(net, l.socket);
  }
  return fd;
}

// Whether `peer` already holds as many connections that have not logged in as it may.
bool PendingLimitReached(const Server& s, uint32_t peer) {
  if (s.settings.max_pending_per_address <= 0) return false;
  auto it = s.net.pending_logins.find(peer);
  return it != s.net.pending_logins.end() && it->second >= static_cast<uint32_t>(s.settings.max_pending_per_address);
}

// Takes one accepted socket into a pooled client connection; `userSocket` applies the
// client socket options.
Connection& Admit(Server& s, int fd, uint32_t peer, uint16_t port, bool userSocket) {
  Connection& c = s.net.make_client(s, fd);
  c.PeerIP = peer;
  c.CountedPending = true;
  s.net.pending_logins[peer]++;
  if (userSocket) {
    c.Text = InitialWireText(s.settings);
    if (!s.settings.user_sockets_default) {
      sock::SetBuffers(fd, s.settings.user_sockets_recv, s.settings.user_sockets_send);
    } else if (s.settings.user_sockets_send_max > 0) {
      sock::SetSendBuffer(fd, s.settings.user_sockets_send_max);
    }
    s.net.counters.accepted++;
  }
  AdmitConnection(s, c, fd);
  c.KnowPeer(peer, port);
  return c;
}

// Connections refused by the per-address limit in one call before the listener waits for
// the next one: a flood of them must not hold the loop.
constexpr int kMostRefusedPerCall = 64;

Connection* AcceptOn(Server& s, Listener& l, bool userSocket) {
  for (int refused = 0; refused < kMostRefusedPerCall; ++refused) {
    if (l.socket < 0 || !l.ready) return nullptr;
    int error = 0;
    uint32_t peer = 0;
    uint16_t port = 0;
    int fd = sock::Accept(l.socket, error, &peer, &port);
    if (fd < 0) {
      l.ready = false;  // nothing waits, or accepting failed: stop for this call
      if (error == EMFILE || error == ENFILE) ShedOneConnection(s.net, l.socket);
      return nullptr;
    }
    if (!PendingLimitReached(s, peer)) return &Admit(s, fd, peer, port, userSocket);
    // Over the limit: it costs its accept and its close, nothing else.
    sock::Close(fd);
    s.net.counters.pending_limit_refusals++;
  }
  return nullptr;
}

}  // namespace

void AdmitConnection(Server& s, Connection& c, int fd) {
  s.net.open_sockets++;
  c.ConnectTick = s.NowTick;
  AttachSocket(s, c, fd, true);
  TrackLoginTimeout(s, c);
}

void CreateSockets(Server& s) {
  // Also builds the CP932 tables now rather than on the first client's accept.
  if (Cp932Missing(s.settings))
    s.logs.LogError(std::string("Encoding ") + WireEncodingName(s.settings.encoding) +
                    ": the C library has no CP932 converter (iconv CP932); clients are served in UTF-8");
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
      l.error = error;
      s.logs.LogLine(s.settings.colors.clError, s.messages.Msg1(msg::SERVER_LISTENERR, std::to_string(port)) + " (" +
                                                    sock::ErrorText(error) + ")");
    } else {
      // What it accepts inherits keep-alive (and no-delay, see sock::Listen): two system
      // calls fewer for each client of a storm.
      sock::SetKeepAlive(l.socket);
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
  OpenMetricsListener(s);
  s.frontend().Synchronize([&s] { s.SyncLog(); });
}

void CloseListeners(Server& s, bool userListeners, bool sideListeners) {
  auto close = [&s](Listener& l) {
    if (l.socket >= 0) {
      s.net.poller.Remove(l.socket);
      sock::Close(l.socket);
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
    close(s.net.metrics_port);
    CloseMetricsConnections(s);
  }
}

void Accept(Server& s) {
  int step = 0;
  try {
    step = 1;
    while (Connection* c = AcceptOn(s, s.net.old_report, false)) AnswerOldReport(s, *c);
    step = 2;
    while (Connection* c = AcceptOn(s, s.net.new_report, false)) AnswerNewReport(s, *c);
    step = 3;
    for (int fd; (fd = AcceptSocket(s.net, s.net.meta)) >= 0;) {
      s.net.open_sockets++;
      AnswerMeta(s, fd);
    }
    for (int fd; (fd = AcceptSocket(s.net, s.net.metrics_port)) >= 0;) AdmitMetricsConnection(s, fd);
    s.Yield();
    step = 4;
    for (Listener& l : s.net.user_listeners) {
      while (AcceptOn(s, l, true)) s.Yield();
    }
  } catch (const std::exception& e) {
    s.logs.LogError("Exception in Accept 2.  i=" + std::to_string(step));
  }
}

}  // namespace velkor
