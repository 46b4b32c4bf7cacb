// Channel tests over loopback: logged-in chatters at given levels, one command at a time
// with everything the server answered, and what the other members were sent meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "chat/chat.h"
#include "server/server.h"
#include "support/session.h"
#include "support/test_client.h"
#include "support/test_server.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/users.h"

namespace velkor::test {

// The payloads of the packets with this code.
inline std::vector<std::string> PayloadsOf(const std::vector<Packet>& packets, uint32_t code) {
  std::vector<std::string> out;
  for (const Packet& p : packets)
    if (p.code == code) out.push_back(p.payload);
  return out;
}

// "code payload" of every packet, in order: easy to compare whole conversations.
inline std::vector<std::string> Lines(const std::vector<Packet>& packets) {
  std::vector<std::string> out;
  for (const Packet& p : packets) out.push_back(std::to_string(p.code) + " " + p.payload);
  return out;
}

struct Chatter {
  std::string nick;
  TestClient client;
  TLocalUser* conn = nullptr;
  TOnlineUser& user() const { return *conn->OnlineUser; }
};

class ChannelTest : public ::testing::Test {
 public:
  explicit ChannelTest(std::string config = {}) : ts_(std::make_unique<TestServer>(std::move(config))) {}

  TestServer& ts() { return *ts_; }
  Server& s() { return ts_->server(); }

  // A new logged-in client.
  Chatter& Add(const std::string& nick, uint8_t level = 1) {
    chatters_.emplace_back();
    Chatter& c = chatters_.back();
    c.nick = nick;
    c.conn = ConnectAs(ts(), c.client, nick, level);
    EXPECT_NE(c.conn, nullptr) << nick;
    return c;
  }

  // Everything the client was sent so far (up to the answer to one 10123, which every
  // connection gets after what was queued before it).
  std::vector<Packet> Drain(Chatter& c) {
    std::vector<Packet> out;
    c.client.Send(10123, "");
    for (;;) {
      auto p = c.client.Read(ts().pump());
      if (!p || p->code == 10124) break;
      out.push_back(std::move(*p));
    }
    return out;
  }
  // Sends one command and returns everything the sender got for it.
  std::vector<Packet> Send(Chatter& c, uint32_t code, const std::string& payload) {
    c.client.Send(code, payload);
    return Drain(c);
  }
  // Drains every chatter (so that later checks see only new traffic).
  void DrainAll() {
    for (Chatter& c : chatters_) Drain(c);
  }
  // A join that must succeed (405 arrives); the joiner's replies.
  std::vector<Packet> Join(Chatter& c, const std::string& channel) {
    std::vector<Packet> r = Send(c, 400, channel);
    EXPECT_FALSE(PayloadsOf(r, 405).empty()) << c.nick << " did not join " << channel;
    return r;
  }

  TChannel* Channel(const std::string& name) { return s().chat->channels.Find(name); }

  // The error reply (404) texts among the packets.
  static std::vector<std::string> Errors(const std::vector<Packet>& packets) { return PayloadsOf(packets, 404); }

 private:
  std::unique_ptr<TestServer> ts_;
  std::deque<Chatter> chatters_;
};

// A server with chatters of its own, for tables of cases that each need a fresh one.
class ChannelScene : public ChannelTest {
 public:
  using ChannelTest::ChannelTest;
  void TestBody() override {}
};

}  // namespace velkor::test
