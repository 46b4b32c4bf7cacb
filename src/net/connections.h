// Client sockets on the worker thread: listeners, accepting into pooled connection objects,
// reading and framing, writing the queues, the bandwidth limiter, delayed closes and the
// login time-out. A pass visits only connections that have something to do: the poller's
// reports plus the service list.
#pragma once

#include <cstdint>
#include <string>

namespace velkor {

class Server;
class TLocalUser;

// Opens the 8 user listeners and the enabled side-service listeners.
void CreateSockets(Server& s);
void CloseListeners(Server& s, bool userListeners, bool sideListeners);

// Waits up to `ms` for readiness (not at all when connections wait for service) and notes
// what became ready.
void WaitForEvents(Server& s, int ms);

// Accepts every waiting connection on the side-service and user listeners.
void Accept(Server& s);

// Reads and dispatches the complete packets of one connection, within its budget.
void ReceiveData(Server& s, TLocalUser& c, int budget = 0, int depth = 0);
// Sends what the socket takes from the connection's queues.
void Flush(Server& s, TLocalUser& c, bool reportErrors);
// Schedules the connection for a visit in the next pass.
void MarkForService(Server& s, TLocalUser& c);
// Re-arms the poller for a connection after a visit and keeps it in the service list when
// complete packets or output still wait.
void AfterVisit(Server& s, TLocalUser& c);

// Closes the socket about 5 seconds from now (at once when the server is not running).
void CloseSocketLater(Server& s, int socket);
// Closes the delayed sockets whose time has come; with `all`, every one.
void ClosePendingSockets(Server& s, bool all);

// Recycles dropped connections and those that have not logged in within `timeout_login`.
void CheckTimeouts(Server& s);
// Drops connections whose output has not moved for too long (called every 30 seconds).
void CheckStalledOutput(Server& s);

// The bandwidth limiter.
bool MayRead(Server& s, bool serverLink);
bool MayWrite(Server& s, bool serverLink);
void CheckBandwidthTime(Server& s);

// A pooled connection object, reset, with its arena slot.
TLocalUser& TakeConnection(Server& s);
// Back to the pool: reset, removed from LocalUsers.
void RecycleConnection(Server& s, TLocalUser& c);

// Marks the connection so the login time-out sees its (changed) ConnectTick.
void TrackLoginTimeout(Server& s, TLocalUser& c);

}  // namespace velkor
