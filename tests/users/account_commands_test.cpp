// The account commands of a logged-in user over loopback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/server.h"
#include "support/test_client.h"
#include "support/test_server.h"
#include "users/login_support.h"
#include "users/online_users.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::LoginWith;
using test::Packet;
using test::ReadThrough;
using test::TestClient;
using test::TestServer;

// A client that logs in with data port 0 and sends its real port at once.
TEST(AccountCommands, DataPortAfterALoginWithPortZero) {
  TestServer ts;
  TestClient c;
  ASSERT_TRUE(c.Connect(ts.port()));
  c.Send(2, "late pw 0 v2.0 3");
  c.Send(703, "6699");
  ReadThrough(c, ts, 214);
  ts.Pump(5);
  TOnlineUser* u = ts.server().users->OnlineUsers.Find("late");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->DataPort, 6699);

  struct Case {
    std::string payload;
    uint16_t port;     // the data port afterwards
    bool refused;      // answered "引数の数がおかしいです"
  };
  for (const Case& k : std::vector<Case>{{"0", 0, false},
                                         {"65535", 65535, false},
                                         {"65536", 65535, true},
                                         {"-1", 65535, true},
                                         {"port", 65535, true},
                                         {"", 65535, true},
                                         {"65535", 65535, false}}) {
    c.Send(703, k.payload);
    std::optional<Packet> p = c.Read(ts.pump(), 20);
    if (k.refused) {
      ASSERT_TRUE(p) << k.payload;
      EXPECT_EQ(p->code, 404u) << k.payload;
      EXPECT_EQ(p->payload, "引数の数がおかしいです") << k.payload;
    } else {
      EXPECT_FALSE(p) << k.payload << " answered " << p->code;
    }
    EXPECT_EQ(u->DataPort, k.port) << k.payload;
  }
}

TEST(AccountCommands, DataPortNeedsALogin) {
  TestServer ts;
  TestClient c;
  ASSERT_TRUE(c.Connect(ts.port()));
  c.Send(703, "6699");
  EXPECT_FALSE(c.Read(ts.pump(), 20));
  ASSERT_EQ(LoginWith(ts, c, 2, "early pw 0 v2.0 3")->code, 3u);
  EXPECT_EQ(ts.server().users->OnlineUsers.Find("early")->DataPort, 0);
}

}  // namespace
}  // namespace velkor
