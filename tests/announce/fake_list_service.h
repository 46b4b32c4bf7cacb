// A server-list service for the announcer tests: a line server on loopback that plays the
// service's side of the login protocol (welcome with a salt, password request, login
// checked against the MD5 answer, statistics taken, good-bye on QUIT), and can be told to
// refuse, to stay silent, to hang up or to send whatever a test needs. It runs in the test's
// own thread: Poll() does one step of its work between the server's loop passes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velkor::test {

// Upper-case hexadecimal MD5 of a text (the answer the service expects).
std::string Md5UpperHex(const std::string& text);

class FakeListService {
 public:
  FakeListService();
  ~FakeListService();
  FakeListService(const FakeListService&) = delete;
  FakeListService& operator=(const FakeListService&) = delete;

  uint16_t port() const { return port_; }

  // --- how it behaves ---
  std::string salt = "a1b2c3";
  std::string user = "velkor";
  std::string password = "secret";
  // What it says to a new connection; nothing at all when empty (a silent service).
  std::string welcome = "220 a1b2c3";
  // The answer to one line from the server; nullopt: the protocol's own answer. An empty
  // text sends nothing.
  std::function<std::optional<std::string>(const std::string& line)> answer;

  // --- one step: accepts a waiting connection, reads what arrived, answers each line ---
  void Poll();

  // Bytes as they are to the connected server (several lines in one write, for one).
  void Send(const std::string& bytes);
  // The service closes its end of the connection.
  void Hangup();

  bool connected() const { return client_ >= 0; }
  // Connections accepted so far.
  int accepted() const { return accepted_; }
  // Every line received, in order, over all connections.
  const std::vector<std::string>& lines() const { return lines_; }
  // Lines that begin with `prefix`.
  int Count(const std::string& prefix) const;
  // The last line that begins with `prefix`; empty when none.
  std::string Last(const std::string& prefix) const;

 private:
  std::optional<std::string> DefaultAnswer(const std::string& line);

  int listener_ = -1;
  int client_ = -1;
  uint16_t port_ = 0;
  int accepted_ = 0;
  bool closing_ = false;  // hang up once the pending answer is out
  std::string buffer_;
  std::vector<std::string> lines_;
};

}  // namespace velkor::test
