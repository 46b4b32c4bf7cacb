// Thin layer over POSIX non-blocking IPv4 TCP sockets. Handles are plain descriptors so they
// can sit in the server's tables; every descriptor is close-on-exec, writes never raise
// SIGPIPE, and errors are errno values with strerror texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct iovec;

namespace velkor::sock {

// The error number reported when the peer has closed the connection (a receive of 0 bytes).
inline constexpr int kNotConnected = 107;  // ENOTCONN

// A listening socket bound to `address`:`port` with the given backlog, non-blocking,
// SO_REUSEADDR, and TCP_NODELAY for the sockets it accepts; -1 and `error` set on failure. `address` is a dotted IPv4 address, or
// empty for every interface; anything else fails.
int Listen(const std::string& address, uint16_t port, int backlog, int& error);
// The longest listen queue the system lets a program ask for (SOMAXCONN).
int MaxListenBacklog();

// Accepts one waiting connection as a non-blocking descriptor; -1 with `error` (EAGAIN when
// nothing waits). `peer` and `port`, when given, receive the peer's address (as
// PeerAddress gives it; 0 when it is not IPv4) and port.
int Accept(int listener, int& error, uint32_t* peer = nullptr, uint16_t* port = nullptr);

// Connects to the dotted IPv4 `address`:`port`, waiting for the connection (call off the
// worker thread); the connected descriptor, made non-blocking, or -1 with `error`.
int Connect(const std::string& address, uint16_t port, int& error);

// Connect within `timeoutMs` at most (a status query that must not hang on a silent
// address); the descriptor is non-blocking from the start.
int ConnectWithin(const std::string& address, uint16_t port, int timeoutMs, int& error);
// Waits at most `timeoutMs` for the descriptor to be readable (or writable); false when it
// did not become so in time.
bool WaitReady(int fd, bool write, int timeoutMs);

void SetBuffers(int fd, int recvBytes, int sendBytes);
// Only the send buffer (the kernel doubles the value for its own bookkeeping); it stops
// the kernel from growing the buffer on its own.
void SetSendBuffer(int fd, int sendBytes);
// Bytes the kernel holds for the socket that the peer has not acknowledged yet (SIOCOUTQ);
// 0 when it cannot tell.
size_t UnsentBytes(int fd);
void SetKeepAlive(int fd);
void SetNoDelay(int fd);

// Addresses with the first octet in the lowest byte, as the server stores them.
uint32_t LocalAddress(int fd);
uint32_t PeerAddress(int fd, uint16_t* port = nullptr);

enum class IoStatus { kOk, kWouldBlock, kError };

// Receives into `buf`; kOk with `count` > 0, kWouldBlock, or kError with `error`
// (kNotConnected when the peer closed).
IoStatus Receive(int fd, char* buf, size_t max, size_t& count, int& error);
// Sends what the socket takes; kOk with `count` (possibly less than `size`), kWouldBlock or kError.
IoStatus Send(int fd, const char* data, size_t size, size_t& count, int& error);

// Sends the buffers in order with one call; kOk with `count` (possibly less than their
// total), kWouldBlock or kError.
IoStatus SendVector(int fd, const iovec* parts, size_t count_parts, size_t& count, int& error);

// Shuts the socket down in both directions and closes it.
void ShutdownClose(int fd);
// Closes a descriptor without a shutdown (one that never carried a connection).
void Close(int fd);
// A descriptor held in reserve, so that an overloaded server can still accept and shed a
// connection when it runs out of descriptors; -1 when none could be opened.
int OpenSpareDescriptor();

// The system's text for an error number; kNotConnected, which stands for a peer that
// closed its end (an ordinary good-bye), reads "connection closed by peer".
std::string ErrorText(int error);

// True for a dotted IPv4 address, which needs no resolving.
bool IsNumericAddress(const std::string& host);

// Numeric IPv4 addresses of a host name (blocking; call off the worker thread).
std::vector<std::string> Resolve(const std::string& host);

// Number of descriptors this process may open; raised to the hard limit.
void RaiseOpenFilesLimit();

}  // namespace velkor::sock
