// The end of a connection: closing now or after a delay that lets the last messages
// arrive, the list of connections dropped in a pass, the login time-out, and handing the
// object back to its owner.
#include <algorithm>
#include <exception>

#include "server/server.h"
#include "core/text.h"
#include "net/connection.h"
#include "net/connections.h"
#include "net/socket.h"

namespace velkor {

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

void CloseNow(Server& s, Connection& c) {
  if (c.Socket < 0) return;
  s.net.poller.Remove(c.Socket);
  sock::ShutdownClose(c.Socket);
  if (s.net.open_sockets) s.net.open_sockets--;
  c.Socket = -1;
}

void MarkDead(Server& s, Connection& c) {
  EndLoginWait(s, c);
  c.ConnectTick = 0;
  if (c.InDeadList) return;
  c.InDeadList = true;
  s.net.dead.push_back(&c);
}

void ReleaseConnection(Server& s, Connection& c) {
  // Nothing is left to deliver on a connection released here (its queues are dropped), so
  // its socket closes now rather than after the delay that lets last messages arrive.
  CloseNow(s, c);
  EndLoginWait(s, c);
  c.Recycle(s);
  CountOutput(s, c);
}

void ReleaseWithin(Server& s, Connection& c, uint32_t ms) {
  if (c.ConnectTick == 0) return;
  uint32_t timeout = static_cast<uint32_t>(std::max(0, s.settings.timeout_login));
  uint32_t age = timeout > ms ? timeout - ms : 0;
  if (TickDiff(s.NowTick, c.ConnectTick) >= age) return;
  c.ConnectTick = s.NowTick - age;
  if (c.ConnectTick == 0) c.ConnectTick = 1;
  TrackLoginTimeout(s, c);
}

void CountOutput(Server& s, Connection& c) {
  OutputGauge& g = s.net.output;
  const size_t now = c.QueuedBytes();
  if (now == c.CountedOutput) return;
  if (c.CountedOutput == 0) g.waiting_connections++;
  if (now == 0 && g.waiting_connections) g.waiting_connections--;
  g.queued_bytes = g.queued_bytes + now >= c.CountedOutput ? g.queued_bytes + now - c.CountedOutput : 0;
  c.CountedOutput = now;
}

void EndLoginWait(Server& s, Connection& c) {
  if (!c.CountedPending) return;
  c.CountedPending = false;
  auto it = s.net.pending_logins.find(c.PeerIP);
  if (it == s.net.pending_logins.end()) return;
  if (--it->second == 0) s.net.pending_logins.erase(it);
}

void TrackLoginTimeout(Server& s, Connection& c) {
  uint64_t ext = s.net.now_ext - TickDiff(s.NowTick, c.ConnectTick);
  s.net.login_timeouts.push({ext, &c, c.Generation});
}

void CheckTimeouts(Server& s) {
  try {
    std::vector<Connection*> dead;
    dead.swap(s.net.dead);
    for (Connection* c : dead) {
      c->InDeadList = false;
      if (c->Socket < 0) ReleaseConnection(s, *c);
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
      Connection& c = *e.connection;
      if (c.Generation != e.generation || c.IsLoggedIn() || c.ConnectTick == 0 || c.Socket < 0) continue;
      if (TickDiff(s.NowTick, c.ConnectTick) > timeout) {
        ReleaseConnection(s, c);
      } else {
        TrackLoginTimeout(s, c);  // its ConnectTick moved since this entry was made
      }
    }
  } catch (const std::exception& e) {
    s.logs.LogError(std::string("Exception in TMainThread::CheckData (2) : ") + e.what());
  }
}

}  // namespace velkor
