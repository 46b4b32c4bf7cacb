/*
 * Plays the remote end of a line protocol over one loopback TCP connection at a time, without a
 * thread of its own. Poll() accepts a client if none is held, drains the socket into buffer_ and
 * cuts complete lines from it; a line is recorded in lines_ and then answered by the test's hook
 * or, failing that, by DefaultAnswer. closing_ carries the decision to hang up from DefaultAnswer
 * back to Poll, so that the last reply goes out before the socket closes. lines_ and accepted_
 * outlive a connection, while buffer_ and closing_ are reset with it.
 */
#include "announce/fake_list_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace velkor::test {

std::string Md5UpperHex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    // High half first: the byte 0x3F becomes "3F".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

FakeListService::FakeListService() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one it took.
  a.sin_port = 0;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener_, 8);
  socklen_t len = sizeof a;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

FakeListService::~FakeListService() {
  Hangup();
  if (listener_ >= 0) ::close(listener_);
}

void FakeListService::Send(const std::string& bytes) {
  if (client_ < 0) return;
  // A few short lines always fit the loopback socket's buffer.
  ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void FakeListService::Hangup() {
  if (client_ >= 0) ::close(client_);
  client_ = -1;
  buffer_.clear();
  closing_ = false;
}

std::optional<std::string> FakeListService::DefaultAnswer(const std::string& line) {
  auto word = [&](const char* w) { return line.rfind(w, 0) == 0; };
  if (word("USER ")) return line == "USER " + user ? "300 password please" : "401 unknown user";
  if (word("PASS ")) {
    // The salt goes before the password, and the whole line is compared as text, so lower-case
    // digits would be refused.
    std::string expected = "PASS " + Md5UpperHex(salt + password);
    return line == expected ? "201 logged in" : "402 wrong password";
  }
  // An empty text takes the line without replying; nullopt is the hook's way to pass a line on to
  // this method.
  if (word("IPPORT ")) return std::string();
  if (word("STATS ")) return "200 ok";
  if (line == "QUIT") {
    closing_ = true;
    return "221 bye";
  }
  return "500 what?";
}

void FakeListService::Poll() {
  if (client_ < 0) {
    // The listener does not block: with nobody waiting this fails and the step ends at once.
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    client_ = fd;
    accepted_++;
    if (!welcome.empty()) Send(welcome + "\r\n");
  }
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(client_, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      Hangup();  // the server closed its end
      return;
    }
    if (n < 0) break;
    buffer_.append(buf, static_cast<size_t>(n));
  }
  // A line still missing its "\r\n" stays in buffer_ until a later Poll() brings the rest.
  for (size_t end; (end = buffer_.find("\r\n")) != std::string::npos;) {
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    lines_.push_back(line);
    std::optional<std::string> reply = answer ? answer(line) : std::nullopt;
    if (!reply) reply = DefaultAnswer(line);
    if (!reply->empty()) Send(*reply + "\r\n");
    if (closing_) {
      Hangup();
      return;
    }
  }
}

int FakeListService::Count(const std::string& prefix) const {
  int n = 0;
  for (const std::string& l : lines_)
    if (l.rfind(prefix, 0) == 0) n++;
  return n;
}

std::string FakeListService::Last(const std::string& prefix) const {
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
    if (it->rfind(prefix, 0) == 0) return *it;
  return {};
}

}  // namespace velkor::test
