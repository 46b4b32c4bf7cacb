// The console user shares the server's address; clients on the server's own machine must
// still be able to log in under the default clone limit.
#include <gtest/gtest.h>

#include "core/address.h"
#include "admin/admin.h"
#include "announce/announce.h"
#include "links/links.h"
#include "share/share.h"
#include "users/users.h"
#include "support/test_client.h"
#include "support/test_server.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/users.h"

namespace velkor {
namespace {

TEST(ConsoleAddress, LoopbackClientLogsInUnderDefaultCloneLimit) {
  test::TestServer ts("MaxClones=1\n");
  test::TestClient first, second;
  ASSERT_TRUE(first.Connect(ts.port()));
  first.Send(2, "alice pw 6699 \"xnap 1.0\" 4");
  std::optional<test::Packet> ok = first.Read(ts.pump());
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->code, 3u) << ok->payload;
  ASSERT_TRUE(ts.server().users->ConsoleUser->OnlineUser);
  EXPECT_EQ(ts.server().users->ConsoleUser->OnlineUser->IP, 0x0100007Fu);  // 127.0.0.1

  // A second client from the same address is a clone of the first.
  ASSERT_TRUE(second.Connect(ts.port()));
  second.Send(2, "bob pw 6699 \"xnap 1.0\" 4");
  std::optional<test::Packet> refused = second.Read(ts.pump());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, 0u);
  EXPECT_EQ(refused->payload, "おなじIPのユーザーが多すぎます");
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

TEST(ConsoleLists, HotlistAndIgnoredSurviveARestart) {
  test::TempDir dir;
  {
    test::TestServer first("", dir.path());
    first.server().users->ConsoleUser->Hotlist.Append("friend1");
    first.server().users->ConsoleUser->IgnoreList.Append("pest");
    first.Stop();
  }
  EXPECT_EQ(dir.Read("hotlist"), "friend1\n");
  test::TestServer second("", dir.path());
  EXPECT_TRUE(second.server().users->ConsoleUser->Hotlist.Contains("FRIEND1"));
  EXPECT_TRUE(second.server().users->ConsoleUser->IgnoreList.Contains("pest", false));
}

// The console user takes the server machine's replacement address after it is online; the
// clone limit must then count the first user with that address, not take it for the console.
TEST(ConsoleAddress, UsersWithTheConsolesReplacedAddressAreStillClones) {
  test::TestServer ts("MaxClones=1\n");
  ts.dir().Write("ips", "_local_ 62.63.64.66\n");
  LoadIps(ts.server());
  ASSERT_EQ(AddressText(ts.server().users->ConsoleUser->OnlineUser->IP), "62.63.64.66");
  test::TestClient first, second;
  ASSERT_TRUE(first.Connect(ts.port()));
  first.Send(2, "alice pw 6699 \"xnap 1.0\" 4");
  std::optional<test::Packet> ok = first.Read(ts.pump());
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->code, 3u) << ok->payload;
  ASSERT_TRUE(second.Connect(ts.port()));
  second.Send(2, "bob pw 6699 \"xnap 1.0\" 4");
  std::optional<test::Packet> refused = second.Read(ts.pump());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, 0u);
  EXPECT_EQ(refused->payload, "おなじIPのユーザーが多すぎます");
}

}  // namespace
}  // namespace velkor
