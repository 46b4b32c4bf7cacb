// The connection layer on the worker thread: listeners, accepting, the readiness lists that
// let a pass visit only connections with something to do, the client reader and the
// writer, the bandwidth limiter, delayed closes and the login time-out. It works on the
// Connection interface (net/connection.h); users' client connections implement it.
//
// Files: listeners.cpp, readiness.cpp, reader.cpp, writer.cpp, bandwidth.cpp, lifecycle.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velkor {

class Connection;
class Server;

// --- listeners (listeners.cpp) ---
// Opens the 8 user listeners and the enabled side-service listeners.
void CreateSockets(Server& s);
void CloseListeners(Server& s, bool userListeners, bool sideListeners);
// Accepts every waiting connection on the side-service and user listeners.
void Accept(Server& s);

// --- readiness (readiness.cpp) ---
// Gives a new connection object its token (its slot in NetState::connections).
void RegisterConnection(Server& s, Connection& c);
// Waits up to `ms` for readiness (not at all when connections wait for service) and notes
// what became ready.
void WaitForEvents(Server& s, int ms);
// Schedules the connection for a visit in the next pass.
void MarkForService(Server& s, Connection& c);
// Re-arms the poller for a connection after a visit and keeps it in the service list when
// complete packets, output or work due by time still wait.
void AfterVisit(Server& s, Connection& c);

// --- reading (reader.cpp) ---
// The visit of one client connection: its due work, a flush, then reading and dispatching
// its complete packets within its budget.
void ReceiveData(Server& s, Connection& c);
// The bytes held call for the reader without any new ones: a packet to dispatch, a web
// request to answer or a header to refuse.
bool HoldsWork(const Connection& c);

// --- writing (writer.cpp) ---
// Frames one command in the connection's byte order and queues it (results on the bulk
// queue); nothing for a connection without a socket, a payload beyond the 16-bit length or
// a connection whose queues hold more than MaxSendQueue.
void QueuePacket(Server& s, Connection& c, uint32_t code, std::string_view payload);
// Queues bytes as they are (the side services' answers).
void QueueRaw(Server& s, Connection& c, std::string text);
// Sends what the socket takes from the connection's queues.
void Flush(Server& s, Connection& c, bool reportErrors);
// Drops connections whose output has not moved for too long (called every 30 seconds).
void CheckStalledOutput(Server& s);

// --- bandwidth (bandwidth.cpp) ---
bool MayRead(Server& s, bool serverLink);
bool MayWrite(Server& s, bool serverLink);
void CheckBandwidthTime(Server& s);

// --- life cycle (lifecycle.cpp) ---
// Closes the socket about 5 seconds from now (at once when the server is not running).
void CloseSocketLater(Server& s, int socket);
// Closes the delayed sockets whose time has come; with `all`, every one.
void ClosePendingSockets(Server& s, bool all);
// Closes the connection's socket now (it leaves the poller and the open count).
void CloseNow(Server& s, Connection& c);
// The connection is dropped: it stops being served and is recycled by CheckTimeouts.
void MarkDead(Server& s, Connection& c);
// Closes the socket and hands the object back to its owner (Connection::Recycle).
void ReleaseConnection(Server& s, Connection& c);
// Recycles dropped connections and those that have not logged in within `timeout_login`.
void CheckTimeouts(Server& s);
// Marks the connection so the login time-out sees its (changed) ConnectTick.
void TrackLoginTimeout(Server& s, Connection& c);

}  // namespace velkor
