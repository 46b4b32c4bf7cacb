/*
 * A loopback client whose socket is non-blocking once connected, so that one thread can alternate
 * between reading and stepping the server. Received bytes gather in one buffer, from which Read
 * cuts whole packets and ReadRaw takes everything. The end of the connection is remembered in
 * peer_closed_ until the next Connect.
 */
#include "support/test_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace velkor::test {

TestClient::~TestClient() { Close(); }

bool TestClient::Connect(uint16_t port) {
  Close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  // Set before connecting, because TCP settles its window scaling during the handshake.
  if (receive_buffer_ > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer_, sizeof receive_buffer_);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // This connect still blocks, but the kernel completes the handshake from the listen queue, so
  // the server's loop need not run meanwhile.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    Close();
    return false;
  }
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  // The object can be reused, so what the last connection left behind must not show up in this
  // one.
  peer_closed_ = false;
  buffer_.clear();
  return true;
}

uint16_t TestClient::local_port() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

// The buffer is kept, so packets already received can still be read after closing.
void TestClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TestClient::SendRaw(const std::string& bytes) {
  size_t done = 0;
  // send may take only part of the bytes. When the socket is full, poll waits up to 100 ms for
  // room before the next try.
  while (done < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// A frame is the payload length, then the code, two bytes each, then the payload. Code 10123
// (0x278B) with no payload goes out as 00 00 8B 27, or as 00 00 27 8B in big-endian mode.
bool TestClient::Send(uint32_t code, const std::string& payload) {
  std::string p;
  auto put16 = [&](uint32_t v) {
    char lo = static_cast<char>(v & 0xFF), hi = static_cast<char>((v >> 8) & 0xFF);
    if (big_endian_) {
      p += hi;
      p += lo;
    } else {
      p += lo;
      p += hi;
    }
  };
  put16(static_cast<uint32_t>(payload.size()));
  put16(code);
  p += payload;
  return SendRaw(p);
}

// Drains the socket until it would block. A receive error other than EAGAIN or EINTR counts as a
// close.
bool TestClient::Fill() {
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n > 0) {
      buffer_.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) {
      peer_closed_ = true;
      return false;
    }
    if (errno == EAGAIN || errno == EINTR) return true;
    peer_closed_ = true;
    return false;
  }
}

std::optional<Packet> TestClient::Read(const std::function<void()>& pump, int attempts) {
  for (int i = 0; i <= attempts; ++i) {
    if (fd_ >= 0) Fill();
    if (buffer_.size() >= 4) {
      // The cast through uint8_t keeps bytes of 0x80 and above from being sign-extended into the
      // length or code.
      auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(buffer_[k])); };
      uint32_t len = big_endian_ ? (b(0) << 8 | b(1)) : (b(0) | b(1) << 8);
      uint32_t code = big_endian_ ? (b(2) << 8 | b(3)) : (b(2) | b(3) << 8);
      if (buffer_.size() >= 4 + len) {
        Packet p{code, buffer_.substr(4, len)};
        buffer_.erase(0, 4 + len);
        return p;
      }
    }
    // Tested only after the buffer, so packets that came before the close are still delivered, one
    // per call. The extra round without a pump picks up what the last pump sent.
    if (peer_closed_ || i == attempts) break;
    if (pump) pump();
  }
  return std::nullopt;
}

std::optional<Packet> TestClient::ReadUntil(uint32_t code, const std::function<void()>& pump, int attempts) {
  for (int i = 0; i < attempts; ++i) {
    std::optional<Packet> p = Read(pump, attempts);
    if (!p) return std::nullopt;
    if (p->code == code) return p;
  }
  return std::nullopt;
}

// Takes the whole buffer, including any partial packet, so a later Read starts with whatever
// arrives next.
std::string TestClient::ReadRaw(const std::function<void()>& pump, int attempts) {
  for (int i = 0; i < attempts && !peer_closed_; ++i) {
    Fill();
    if (pump) pump();
  }
  Fill();
  std::string out;
  out.swap(buffer_);
  return out;
}

// Data that arrives while waiting stays in the buffer for a later Read.
bool TestClient::WaitClosed(const std::function<void()>& pump, int attempts) {
  for (int i = 0; i < attempts; ++i) {
    Fill();
    if (peer_closed_) return true;
    if (pump) pump();
  }
  return peer_closed_;
}

}  // namespace velkor::test
