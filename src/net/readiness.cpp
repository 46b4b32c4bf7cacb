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
  for (const Poller::Event& ev : net.events) {
    if (ev.token >= kConnectionTokenBase) {
      size_t index = ev.token - kConnectionTokenBase;
      if (index < net.connections.size()) {
        Connection& c = *net.connections[index];
        c.Polled = false;  // one-shot: quiet until re-armed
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
  NoteEvents(s, net.service.empty() ? ms : 0);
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
  c.InService = true;
  s.net.service.push_back(&c);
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
  if (wantRead && HoldsWork(c)) {
    MarkForService(s, c);  // packets left over after the budget: next pass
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
