// Several logged-in test clients on one server, by nickname, and the two ways protocol tests
// read what a client was sent: the answer to one command, and everything so far. Both end at
// the server's answer to a 10123, which every connection gets whatever its state, so a test
// never waits for a silence to be sure nothing more comes.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "server/server.h"
#include "support/session.h"
#include "support/test_client.h"
#include "support/test_server.h"
#include "users/local_user.h"
#include "users/online_users.h"

namespace velkor::test {

// What `client` is sent up to the answer of a 10123 sent after `code` + `payload`.
inline std::vector<Packet> RepliesTo(TestServer& ts, TestClient& client, uint32_t code, const std::string& payload) {
  std::vector<Packet> out;
  client.Send(code, payload);
  client.Send(10123, "");
  while (std::optional<Packet> p = client.Read(ts.pump())) {
    if (p->code == 10124) break;
    out.push_back(std::move(*p));
  }
  return out;
}

// Everything `client` was sent so far.
inline std::vector<Packet> SentSoFar(TestServer& ts, TestClient& client) {
  std::vector<Packet> out;
  client.Send(10123, "");
  while (std::optional<Packet> p = client.Read(ts.pump())) {
    if (p->code == 10124) break;
    out.push_back(std::move(*p));
  }
  return out;
}

struct Peer {
  TestClient client;
  TLocalUser* conn = nullptr;
  TOnlineUser& user() const { return *conn->OnlineUser; }
};

class Peers {
 public:
  explicit Peers(TestServer& ts) : ts_(ts) {}

  // A client logged in (without the login command) as `nick`; conn is null when that failed.
  Peer& Add(const std::string& nick, uint8_t level = 1) {
    Peer& p = peers_.emplace_back();
    p.conn = ConnectAs(ts_, p.client, nick, level);
    if (!p.conn) ADD_FAILURE() << "no login as " << nick;
    return p;
  }
  std::vector<Packet> Send(Peer& p, uint32_t code, const std::string& payload) {
    return RepliesTo(ts_, p.client, code, payload);
  }
  std::vector<Packet> Received(Peer& p) { return SentSoFar(ts_, p.client); }

 private:
  TestServer& ts_;
  std::deque<Peer> peers_;  // stable addresses
};

inline std::vector<std::string> Texts(const std::vector<Packet>& packets) {
  std::vector<std::string> out;
  for (const Packet& p : packets) out.push_back(std::to_string(p.code) + " " + p.payload);
  return out;
}

}  // namespace velkor::test
