/*
 * Wraps the Linux IPv4 TCP calls so that callers get a descriptor or a status, with the errno
 * value handed back through a parameter. Listen and Accept yield sockets that are non-blocking
 * from the start; Connect blocks while connecting and switches the mode afterwards, and
 * ConnectWithin bounds its wait through WaitReady. Receive, Send and SendVector reduce the outcome
 * of one system call to an IoStatus. No state is kept between calls: a returned descriptor belongs
 * to the caller, who must close it. Go by the return value before reading the error, since a
 * successful call need not reset it.
 */
#include "net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velkor::sock {

namespace {

uint32_t StoredAddress(const sockaddr_in& a) {
  // s_addr holds the octets in network order, which on a little-endian machine puts the
  // first octet in the lowest byte; convert explicitly so this holds everywhere.
  uint32_t host = ntohl(a.sin_addr.s_addr);
  return ((host >> 24) & 0xFF) | ((host >> 8) & 0xFF00) | ((host << 8) & 0xFF0000) | ((host << 24) & 0xFF000000u);
}

}  // namespace

int Listen(const std::string& address, uint16_t port, int backlog, int& error) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  // SO_REUSEADDR has to be set before bind; without it a restarted server could be refused its
  // port while old connections linger in TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Linux passes the listener's options on to the sockets it accepts.
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (address.empty()) {
    a.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
    // A mistyped interface must not turn into listening on every interface.
    error = EADDRNOTAVAIL;
    ::close(fd);
    return -1;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0) {
    // errno is saved before close, which may overwrite it.
    error = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

int MaxListenBacklog() { return SOMAXCONN; }

int Accept(int listener, int& error, uint32_t* peer, uint16_t* port) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    // Both names for "nothing waits" become EAGAIN, so a caller has one value to test.
    error = (errno == EWOULDBLOCK) ? EAGAIN : errno;
    return fd;
  }
  // The address is used only when the kernel filled in a whole IPv4 one; otherwise the caller's
  // outputs are set to 0 instead of being left as they were.
  const bool ipv4 = a.sin_family == AF_INET && len >= sizeof a;
  if (peer) *peer = ipv4 ? StoredAddress(a) : 0;
  if (port) *port = ipv4 ? ntohs(a.sin_port) : 0;
  return fd;
}

int Connect(const std::string& address, uint16_t port, int& error) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
    error = EADDRNOTAVAIL;
    return -1;
  }
  // Left blocking on purpose, so that connect itself waits for the outcome; O_NONBLOCK is added
  // once the connection stands.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    error = errno;
    // A signal does not stop the connection being made: wait for its outcome.
    while (error == EINTR) {
      // Calling connect again would not resume the attempt, so poll waits, without a time limit,
      // until the socket turns writable. That happens on failure as well as success, and SO_ERROR
      // then tells which: 0 ends the loop with a usable socket, another value closes it below.
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0) {
        // The error still holds EINTR here, so the loop goes round and polls again.
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      socklen_t len = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
    }
    if (error != 0) {
      ::close(fd);
      return -1;
    }
  }
  // The present flags are read first so that adding O_NONBLOCK keeps the others.
  int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return fd;
}

int ConnectWithin(const std::string& address, uint16_t port, int timeoutMs, int& error) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
    error = EADDRNOTAVAIL;
    return -1;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // EINPROGRESS is the normal answer of a non-blocking connect. Any other error is final, and an
    // immediate success skips the wait altogether.
    if (errno != EINPROGRESS) {
      error = errno;
      ::close(fd);
      return -1;
    }
    // A false result is reported as ETIMEDOUT whether the time ran out or poll itself failed.
    if (!WaitReady(fd, true, timeoutMs)) {
      error = ETIMEDOUT;
      ::close(fd);
      return -1;
    }
    // Writable means only that the attempt has ended; a refused connection gets here too, and its
    // cause is read from SO_ERROR.
    int soError = 0;
    socklen_t len = sizeof soError;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
    if (soError != 0) {
      error = soError;
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

bool WaitReady(int fd, bool write, int timeoutMs) {
  pollfd p{fd, static_cast<short>(write ? POLLOUT : POLLIN), 0};
  int n = 0;
  do {
    n = ::poll(&p, 1, timeoutMs);
  } while (n < 0 && errno == EINTR);
  // poll also counts a descriptor with an error or hang-up, so true means that the next call will
  // not wait, not that it will succeed.
  return n > 0;
}

void SetBuffers(int fd, int recvBytes, int sendBytes) {
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &recvBytes, sizeof recvBytes);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof sendBytes);
}

void SetSendBuffer(int fd, int sendBytes) {
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof sendBytes);
}

size_t UnsentBytes(int fd) {
  int n = 0;
  // A failed query reads as 0, which a caller cannot tell from a socket whose data has all been
  // acknowledged.
  if (fd < 0 || ::ioctl(fd, SIOCOUTQ, &n) != 0 || n < 0) return 0;
  return static_cast<size_t>(n);
}

void SetKeepAlive(int fd) {
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
}

void SetNoDelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

uint32_t LocalAddress(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return StoredAddress(a);
}

uint32_t PeerAddress(int fd, uint16_t* port) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  // On failure the port is left untouched, so a caller that reads it must set it beforehand.
  if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  if (port) *port = ntohs(a.sin_port);
  return StoredAddress(a);
}

// The buffer size must be above 0: a receive of 0 bytes returns 0, which would be taken for a
// closed peer.
IoStatus Receive(int fd, char* buf, size_t max, size_t& count, int& error) {
  ssize_t n = ::recv(fd, buf, max, 0);
  if (n > 0) {
    count = static_cast<size_t>(n);
    return IoStatus::kOk;
  }
  count = 0;
  if (n == 0) {
    error = kNotConnected;
    return IoStatus::kError;
  }
  // An interrupted call counts as would-block: nothing was received, and the caller tries again
  // later as it would for an empty socket.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return IoStatus::kWouldBlock;
  error = errno;
  return IoStatus::kError;
}

IoStatus Send(int fd, const char* data, size_t size, size_t& count, int& error) {
  ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
  if (n >= 0) {
    count = static_cast<size_t>(n);
    return IoStatus::kOk;
  }
  count = 0;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return IoStatus::kWouldBlock;
  error = errno;
  return IoStatus::kError;
}

// Uses sendmsg because writev takes no flags and could not be given MSG_NOSIGNAL. The count may
// end inside a buffer: with parts of 100 and 50 bytes, 120 means the first went out whole and 20
// bytes of the second, so the caller must resume from there.
IoStatus SendVector(int fd, const iovec* parts, size_t count_parts, size_t& count, int& error) {
  msghdr msg{};
  // The cast only satisfies the msghdr field type; sendmsg does not write to the array.
  msg.msg_iov = const_cast<iovec*>(parts);
  msg.msg_iovlen = count_parts;
  ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
  if (n >= 0) {
    count = static_cast<size_t>(n);
    return IoStatus::kOk;
  }
  count = 0;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return IoStatus::kWouldBlock;
  error = errno;
  return IoStatus::kError;
}

void Close(int fd) {
  if (fd >= 0) ::close(fd);
}

int OpenSpareDescriptor() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

void ShutdownClose(int fd) {
  if (fd < 0) return;
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

std::string ErrorText(int error) {
  // The number stays ENOTCONN's, but "Transport endpoint is not connected" would make every
  // client that logs off look like a fault in the logs.
  if (error == kNotConnected) return "connection closed by peer";
  return std::strerror(error);
}

bool IsNumericAddress(const std::string& host) {
  in_addr a{};
  // inet_pton wants all four decimal octets, so a short form such as "127.1" is not numeric here.
  return ::inet_pton(AF_INET, host.c_str(), &a) == 1;
}

std::vector<std::string> Resolve(const std::string& host) {
  std::vector<std::string> out;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  // A failed lookup returns an empty list without saying why.
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0) return out;
  for (addrinfo* p = res; p; p = p->ai_next) {
    char text[INET_ADDRSTRLEN];
    auto* a = reinterpret_cast<sockaddr_in*>(p->ai_addr);
    if (::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text)) out.emplace_back(text);
  }
  ::freeaddrinfo(res);
  return out;
}

void RaiseOpenFilesLimit() {
  rlimit lim{};
  // A process may raise its soft limit up to the hard one without privileges; if the call fails,
  // the old limit stays in force.
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
  }
}

}  // namespace velkor::sock
