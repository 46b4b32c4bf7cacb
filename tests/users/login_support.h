// Helpers of the login tests: logging a test client in with the real login commands and
// collecting what the server answers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/test_client.h"
#include "support/test_server.h"

namespace velkor::test {

// Every packet that arrives until one with `last` (included), or until nothing more comes.
inline std::vector<Packet> ReadThrough(TestClient& c, TestServer& ts, uint32_t last, int attempts = 200) {
  std::vector<Packet> out;
  while (std::optional<Packet> p = c.Read(ts.pump(), attempts)) {
    out.push_back(*p);
    if (p->code == last) break;
  }
  return out;
}

// Connects and sends one login command; the first answer that is a success (3) or a refusal (0).
inline std::optional<Packet> LoginWith(TestServer& ts, TestClient& c, uint32_t code, const std::string& payload) {
  if (!c.connected() && !c.Connect(ts.port())) return std::nullopt;
  c.Send(code, payload);
  while (std::optional<Packet> p = c.Read(ts.pump())) {
    if (p->code == 3 || p->code == 0) return p;
  }
  return std::nullopt;
}

// The payload of a login: nick, password, data port, client text and speed.
inline std::string LoginPayload(const std::string& nick, const std::string& password = "pw",
                                const std::string& client = "\"test client 1.0\"", const std::string& speed = "4") {
  return nick + " " + password + " 6699 " + client + " " + speed;
}

}  // namespace velkor::test
