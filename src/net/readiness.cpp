// Which connections a pass visits: those the poller reports, those left with work after
// their budget (the service list) and those held back until after the next full wait (the
// deferred list).
#include <algorithm>

#include "server/server.h"
#include "net/connection.h"
#include "net/connections.h"
#include "net/socket.h"

namespace velkor {

namespace {

uint64_t TokenOf(const Connection& c) { return kConnectionTokenBase + c.Token; }

uint32_t HoldDelay(const Server& s) {
  return static_cast<uint32_t>(std::clamp(s.settings.channel_output_delay, 0, 100));
}

bool HeldEntryCurrent(const HeldOutput& h) {
  const Connection& c = *h.connection;
  return c.Generation == h.generation && c.Held && c.HeldSince == h.since;
}

// Serves the connections whose held output has waited its time; the list is in the order
// they were held, so the first that has not ends the look.
void ReleaseHeld(Server& s) {
  std::deque<HeldOutput>& held = s.net.held;
  const uint32_t delay = HoldDelay(s);
  while (!held.empty()) {
    const HeldOutput& h = held.front();
    if (HeldEntryCurrent(h)) {
      if (TickDiff(s.NowTick, h.since) < delay) break;
      h.connection->Held = false;  // also when it is in service already: its visit writes it
      MarkForService(s, *h.connection);
    }
    held.pop_front();
  }
}

// How long the loop may wait before the first held output is due.
int UntilFirstHeld(const Server& s, int ms) {
  const std::deque<HeldOutput>& held = s.net.held;
  if (held.empty()) return ms;
  const uint32_t waited = TickDiff(s.NowTick, held.front().since);
  const uint32_t delay = HoldDelay(s);
  return std::min(ms, waited >= delay ? 0 : static_cast<int>(delay - waited));
}

void Defer(Server& s, Connection& c) {
  if (c.InService || c.Socket < 0) return;
  c.InService = true;
  s.net.deferred.push_back(&c);
}

// Waits up to `ms` and notes what the poller reports: connections for service, listeners
// ready.
void NoteEvents(Server& s, int ms) {
  NetState& net = s.net;
  net.events.clear();
  net.poller.Wait(ms, net.events);
  net.woke_for_work = !net.events.empty();
  for (const Poller::Event& ev : net.events) {
    if (ev.token >= kConnectionTokenBase) {
      size_t index = ev.token - kConnectionTokenBase;
      if (index < net.connections.size()) {
        Connection& c = *net.connections[index];
        if (ev.readable && c.InService && !c.InputReported) net.service_rescan = true;
        if (ev.readable) c.InputReported = true;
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
    } else if (ev.token == kMetricsToken) {
      net.metrics_port.ready = true;
    }
  }
}

}  // namespace

void RegisterConnection(Server& s, Connection& c) {
  c.Token = static_cast<uint32_t>(s.net.connections.size());
  s.net.connections.push_back(&c);
}

void AttachSocket(Server& s, Connection& c, int socket, bool accepted) {
  c.ForgetAddresses();
  c.Socket = socket;
  c.LastSendProgress = s.NowTick;
  if (!accepted) sock::SetNoDelay(socket);
  s.net.poller.AddConnection(socket, TokenOf(c), false);
  c.Polled = true;
  c.ArmedRead = true;
  c.ArmedWrite = false;
}

int DetachSocket(Server& s, Connection& c) {
  int socket = c.Socket;
  if (socket < 0) return -1;
  s.net.poller.Remove(socket);
  c.Socket = -1;
  c.Polled = false;
  c.ArmedRead = c.ArmedWrite = false;
  return socket;
}

void WaitForEvents(Server& s, int ms) {
  NetState& net = s.net;
  if (net.service.empty()) {
    NoteEvents(s, UntilFirstHeld(s, ms));
  } else if (!net.woke_for_work) {
    NoteEvents(s, 0);
  }
  if (!net.held.empty()) {
    s.RefreshTime();
    ReleaseHeld(s);
  }
  // Held-back connections join the next pass only now, after this wait ran its course.
  if (!net.deferred.empty()) {
    net.service.insert(net.service.end(), net.deferred.begin(), net.deferred.end());
    net.deferred.clear();
  }
}

void TakeNewInput(Server& s, std::vector<Connection*>& out) {
  NoteEvents(s, 0);
  // Connections this pass has read already wait for the next one: their budget is spent.
  const uint32_t pass = s.net.pass;
  auto fresh = [pass](const Connection* c) { return c->InputReported && c->ServedInPass != pass; };
  // Only entries added since the last look can be new, unless an event said otherwise: a
  // pass of thousands of visits would otherwise go through the whole list every few visits.
  NetState& net = s.net;
  std::vector<Connection*>& later = net.service;
  const size_t from = net.service_rescan ? 0 : std::min(net.service_checked, later.size());
  auto rest = std::stable_partition(later.begin() + static_cast<std::ptrdiff_t>(from), later.end(),
                                    [&](const Connection* c) { return !fresh(c); });
  out.insert(out.end(), rest, later.end());
  later.erase(rest, later.end());
  net.service_checked = later.size();
  net.service_rescan = false;
}

void MarkForService(Server& s, Connection& c) {
  if (c.InService || c.Socket < 0) return;
  c.Held = false;  // its entry in the held list is passed over
  c.InService = true;
  s.net.service.push_back(&c);
}

bool HoldOutput(Server& s, Connection& c) {
  // Not worth waiting with: a kernel write of this much takes no longer than a small one.
  constexpr size_t kHeldBytesMost = 8192;
  const uint32_t delay = HoldDelay(s);
  if (delay == 0 || c.InService || c.Socket < 0 || c.IsLink() || !c.IsLoggedIn()) return false;
  // The sender's own copy goes out with the reply to its command.
  if (s.current.connection && c.AsLocalUser() == s.current.connection) return false;
  if (c.QueuedBytes() >= kHeldBytesMost) return false;
  if (!c.Held) {
    c.Held = true;
    c.HeldSince = s.NowTick;
    s.net.held.push_back({&c, c.Generation, c.HeldSince});
  }
  return true;
}

void AfterVisit(Server& s, Connection& c) {
  if (c.Socket < 0 || c.ConnectTick == 0) return;
  bool closing = c.Has(Connection::kCloseAfterSend);
  bool output = c.SendQueue.Count() > 0 || c.BulkQueue.Count() > 0;
  // A logged-in user the limiter holds back is neither read nor written until the next
  // pass asks the limiter again; asking the poller for it would report it at once, again
  // and again.
  bool readHeld = !closing && c.IsLoggedIn() && !MayRead(s, c.IsLink());
  bool writeHeld = output && c.IsLoggedIn() && !MayWrite(s, c.IsLink());
  bool wantRead = !closing && !readHeld;
  bool wantWrite = output && !writeHeld;
  // Edge-triggered: bytes the reader left in the socket (its budget ran out) bring no
  // second report, so the connection comes back by the list, as do packets left over.
  if (wantRead && (c.InputReported || HoldsWork(c))) {
    MarkForService(s, c);  // next pass
  } else if (readHeld || writeHeld || c.HasTimedWork()) {
    Defer(s, c);  // a search waiting for its end is checked once per pass
  }
  if (!c.Polled || wantRead != c.ArmedRead || wantWrite != c.ArmedWrite) {
    s.net.poller.Rearm(c.Socket, TokenOf(c), wantRead, wantWrite);
    c.Polled = true;
    c.ArmedRead = wantRead;
    c.ArmedWrite = wantWrite;
  }
}

}  // namespace velkor
