// The connection layer on the worker thread: listeners, accepting, the readiness lists that
// let a pass visit only connections with something to do, the client reader and the
// writer, the bandwidth limiter, delayed closes and the login time-out. It works on the
// Connection interface (net/connection.h); users' client connections implement it, and the
// server links, which frame, read and write their own way, build on the primitives below.
//
// Files: listeners.cpp, readiness.cpp, reader.cpp, writer.cpp, bandwidth.cpp, lifecycle.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/socket.h"

namespace velkor {

class Connection;
class Server;
class SharedPacket;
class TPacketQueue;

// --- listeners (listeners.cpp) ---
// Opens the 8 user listeners and the enabled side-service listeners.
void CreateSockets(Server& s);
void CloseListeners(Server& s, bool userListeners, bool sideListeners);
// Accepts every waiting connection on the side-service and user listeners.
void Accept(Server& s);
// Gives an accepted socket to a connection object: the poller, the open count and the
// login time-out take it from here.
void AdmitConnection(Server& s, Connection& c, int socket);

// --- readiness (readiness.cpp) ---
// Gives a new connection object its token (its slot in NetState::connections).
void RegisterConnection(Server& s, Connection& c);
// Waits up to `ms` for readiness (not at all when connections wait for service) and notes
// what became ready.
void WaitForEvents(Server& s, int ms);
// For a pass that is still writing: notes what the poller reports now, without waiting,
// and moves the connections with new input that this pass (NetState::pass) has not read
// from the service list to `out` (they stay marked as in service), so that the pass serves
// them next.
void TakeNewInput(Server& s, std::vector<Connection*>& out);
// Schedules the connection for a visit in the next pass.
void MarkForService(Server& s, Connection& c);
// Channel output just queued for a connection that only receives it: true when it may wait
// (ChannelOutputDelay) to go out in one write with the output after it; the connection then
// comes up for service when the time is over, or earlier through MarkForService (its input,
// a reply, anything else queued for it, or more held bytes than are worth waiting with).
bool HoldOutput(Server& s, Connection& c);
// Re-arms the poller for a connection after a visit and keeps it in the service list when
// complete packets, output or work due by time still wait.
void AfterVisit(Server& s, Connection& c);
// Gives a registered connection object a connected socket (counted as open already): the
// poller watches it for reading from now on. No-delay is set, unless `accepted` says the
// socket came from one of our listeners, which all pass it on (sock::Listen); the other
// options are the owner's.
void AttachSocket(Server& s, Connection& c, int socket, bool accepted = false);
// Takes the socket away from a connection without closing it (it leaves the poller); the
// connection is left without one. -1 when it had none.
int DetachSocket(Server& s, Connection& c);

// --- reading (reader.cpp) ---
// The visit of one client connection: its due work, a flush, then reading and dispatching
// its complete packets within its budget.
void ReceiveData(Server& s, Connection& c);
// The bytes held call for the reader without any new ones: a packet to dispatch, a web
// request to answer or a header to refuse.
bool HoldsWork(const Connection& c);
// Receives what the socket holds into the free part of the buffer (RecvBuffer from
// RecvLength to its size) and counts it in the traffic and the bandwidth window. kOk with
// RecvLength raised by `count`; kWouldBlock; kError with `error` (sock::kNotConnected: the
// peer closed).
sock::IoStatus ReceiveIntoBuffer(Server& s, Connection& c, size_t& count, int& error);

// --- writing (writer.cpp) ---
// Frames one command in the connection's byte order and queues it (results on the bulk
// queue); nothing for a connection without a socket, a payload beyond the 16-bit length or
// a connection whose queues hold more than MaxSendQueue.
void QueuePacket(Server& s, Connection& c, uint32_t code, std::string_view payload);
// QueuePacket for a packet shared by many connections: the connection's queue takes a
// reference to the bytes framed in its byte order.
void QueueShared(Server& s, Connection& c, SharedPacket& packet);
// Queues bytes as they are (the side services' answers).
void QueueRaw(Server& s, Connection& c, std::string text);
// Sends what the socket takes from the connection's queues.
void Flush(Server& s, Connection& c, bool reportErrors);
// Output starts to wait on the connection (whoever queues it): it joins the list of the stall
// check unless it is on it already, and its time without progress counts from now.
void WatchOutput(Server& s, Connection& c);
enum class WriteResult { kDone, kBlocked, kError };
// Writes the front of one queue of the connection to its socket while the limiter allows
// (several elements per system call), counting the bytes; a partly written element keeps
// its tail at the head. kDone when the queue is empty, kBlocked when the socket or the
// limiter stopped it, kError with `error`.
WriteResult WriteQueue(Server& s, Connection& c, TPacketQueue& q, int& error);
// Drops connections whose output has not moved for too long (called every 30 seconds): it
// looks only at the connections with output outstanding since the last check, counting the
// bytes the kernel still holds unsent with their queues.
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
// Brings the login time-out of a connection forward so that CheckTimeouts releases it
// `ms` from now, never later than it already would.
void ReleaseWithin(Server& s, Connection& c, uint32_t ms);
// Brings NetState::output up to date with the connection's queues.
void CountOutput(Server& s, Connection& c);
// The connection no longer waits for its login (it logged in, or it is dropped or
// recycled): it stops counting against its address's MaxPendingPerAddress. Idempotent.
void EndLoginWait(Server& s, Connection& c);

}  // namespace velkor
