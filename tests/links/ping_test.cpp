// The server ping (10120) between two linked servers: who may ping, the staff's pong with
// its round trip, the pong of a channel's ">server pingall", the echo, and pings that are
// nobody's.
#include <gtest/gtest.h>

#include "config/message_ids.h"
#include "links/link_support.h"
#include "server/server.h"
#include "support/session.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::FakePeer;
using test::LinkNode;
using test::Packet;
using test::PumpUntil;
using test::TestClient;

class PingTest : public ::testing::Test {
 protected:
  LinkNode alpha{"alpha.test", 101, "AlphaOp"};
  LinkNode beta{"beta.test", 202, "BetaOp"};

  void SetUp() override {
    alpha.Entry(beta);
    beta.Entry(alpha);
  }
  bool Until(const std::function<bool()>& done) { return PumpUntil({&alpha, &beta}, done); }
  std::function<void()> PumpBoth() {
    return [this] {
      alpha.ts.Pump();
      beta.ts.Pump();
    };
  }
  bool Link() {
    alpha.Console(10100, "beta.test");
    if (!Until([&] { return alpha.LoggedIn("beta.test") && beta.LoggedIn("alpha.test"); })) return false;
    Settle();
    return true;
  }
  void Settle() { PumpUntil({&alpha, &beta}, [] { return false; }, 30); }
  // The ping has left with alpha's tick; alpha's clock moves before the answer is read.
  void AnswerAfter(uint32_t ms) {
    alpha.ts.clock().Advance(ms);
    Settle();
  }
};

TEST_F(PingTest, ModeratorsPingEveryServerAndTheStaffSeeTheRoundTrip) {
  TestClient user, mod;
  ASSERT_TRUE(test::ConnectAs(alpha.ts, user, "Plain"));
  ASSERT_TRUE(test::ConnectAs(alpha.ts, mod, "Mod", kLevelModerator));
  // Nobody to ping yet.
  mod.Send(10120, "");
  std::optional<Packet> none = mod.ReadUntil(404, alpha.ts.pump());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->payload, "すべてのサーバーへのpingに失敗しました: リンクしているサーバーがありません");

  ASSERT_TRUE(Link());
  user.Send(10120, "");
  std::optional<Packet> denied = user.ReadUntil(404, PumpBoth());
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->payload, alpha.s().Msg(msg::ACCESS_DENIED));

  alpha.ClearConsole();
  alpha.Console(10120, "");
  EXPECT_TRUE(alpha.Saw("Pinging all peer servers..."));
  AnswerAfter(1250);
  EXPECT_TRUE(alpha.Saw("Pong from server beta.test [1250 millisecs]"));
  std::optional<Packet> pong = mod.ReadUntil(404, PumpBoth());
  ASSERT_TRUE(pong);
  while (pong && pong->payload.find("Pong from") == std::string::npos) pong = mod.ReadUntil(404, PumpBoth());
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->payload, "Pong from server beta.test [1250 millisecs]");
  // beta only echoed: its staff saw nothing.
  EXPECT_FALSE(beta.Saw("Pong from"));
}

TEST_F(PingTest, PingallFromAChannelIsAnsweredInTheChannel) {
  ASSERT_TRUE(Link());
  TestClient mod;
  ASSERT_TRUE(test::ConnectAs(alpha.ts, mod, "Mod", kLevelModerator));
  mod.Send(400, "#c");
  ASSERT_TRUE(mod.ReadUntil(405, alpha.ts.pump()));
  mod.Send(402, "#c >server pingall");
  // alpha alone reads the line and sends the pings; beta answers once the clock has moved.
  PumpUntil({&alpha}, [] { return false; }, 5);
  AnswerAfter(2345);
  std::optional<Packet> p = mod.ReadUntil(403, PumpBoth());
  while (p && p->payload.find("Pong from beta.test") == std::string::npos) p = mod.ReadUntil(403, PumpBoth());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->payload, "#c Server Pong from beta.test: 2.345ms.");
}

TEST_F(PingTest, OnlyOwnPingsAreAnsweredAndOnlyTheSendersAreEchoed) {
  TServer& gamma = AddServer(beta.s(), "gamma.test", 8888);
  gamma.AuthType = 1;
  gamma.RemotePassword = "secret";
  FakePeer peer(beta);
  ASSERT_TRUE(peer.Login("gamma.test", 303, "GammaOp", "secret"));
  beta.ts.Advance(100);
  // gamma's own ping comes back unchanged; one in another server's name is not echoed, and
  // pongs of pings beta never sent (a tick of 0, one from the future) tell nobody anything.
  peer.Send(10120, "404 77");
  peer.Send(10120, "202 0");
  peer.Send(10120, "202 " + std::to_string(beta.s().NowTick + 5000));
  peer.Send(10120, "303 77 pingall Someone #c");
  std::optional<Packet> echo = peer.ReadUntil(10120);
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->payload, "303 77 pingall Someone #c");
  EXPECT_FALSE(beta.Saw("Pong from"));
}

}  // namespace
}  // namespace velkor
