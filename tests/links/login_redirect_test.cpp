// A refused login points the client to a linked server with room (821) once servers are
// linked, by the figures those servers report.
#include <gtest/gtest.h>

#include "config/message_ids.h"
#include "links/link_support.h"
#include "server/server.h"
#include "users/login_support.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::LinkNode;
using test::Packet;
using test::PumpUntil;
using test::TestClient;

class LoginRedirectTest : public ::testing::Test {
 protected:
  LinkNode alpha{"alpha.test", 101, "AlphaOp"};
  LinkNode beta{"beta.test", 202, "BetaOp"};

  void SetUp() override {
    alpha.Entry(beta);
    beta.Entry(alpha);
    // Every test client comes from 127.0.0.1; alpha refuses it as reconnecting too fast.
    alpha.s().settings.reconnect_delay = true;
  }
  bool Link() {
    alpha.Console(10100, "beta.test");
    return PumpUntil({&alpha, &beta}, [&] {
      const TServer* b = alpha.Find("beta.test");
      return b && b->LoggedIn && b->MaxUsers > 0;
    });
  }
  // The refused login's answers, up to its 0.
  std::vector<Packet> RefusedLogin() {
    NoteRefusedAddress(alpha.s(), "127.0.0.1");
    TestClient c;
    if (!c.Connect(alpha.ts.port())) return {};
    c.Send(2, test::LoginPayload("Late"));
    return test::ReadThrough(c, alpha.ts, 0);
  }
};

TEST_F(LoginRedirectTest, ARefusedClientIsSentToALinkedServerWithRoom) {
  beta.s().settings.max_users = 100;
  ASSERT_TRUE(Link());
  std::vector<Packet> got = RefusedLogin();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].code, 821u);
  EXPECT_EQ(got[0].payload, "beta.test " + std::to_string(beta.ts.port()));
  EXPECT_EQ(got[1].code, 0u);
  EXPECT_EQ(got[1].payload, alpha.s().Msg(msg::RECONNECT_TOO_FAST));
}

TEST_F(LoginRedirectTest, NoRedirectWithoutALinkedServerThatHasMoreThanTenPlaces) {
  std::vector<Packet> alone = RefusedLogin();
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0].code, 0u);

  // beta reports nobody online (its console is not counted) and 10 places: not enough.
  beta.s().settings.max_users = 10;
  ASSERT_TRUE(Link());
  ASSERT_EQ(alpha.Find("beta.test")->Users, 0);
  std::vector<Packet> full = RefusedLogin();
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0].code, 0u);
}

}  // namespace
}  // namespace velkor
