// Every token of the message of the day, each with a value that tells it apart from the others.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/server.h"
#include "core/text.h"
#include "support/session.h"
#include "users/local_user.h"
#include "users/motd.h"
#include "users/online_users.h"

namespace velkor {
namespace {

using test::TestClient;
using test::TestServer;

constexpr uint64_t kGiB = 1ull << 30;

TEST(MotdTokens, EveryTokenHasItsValue) {
  TestServer ts("Alias=hub1\nMaxConnections=750\n[Console]\nUser=Operator1\n");
  Server& s = ts.server();
  TestClient c;
  TLocalUser* conn = test::ConnectAs(ts, c, "bob", 3);
  ASSERT_NE(conn, nullptr);
  TOnlineUser* u = conn->OnlineUser;
  u->Client = "Lopster 1.2";
  u->Speed = 8;
  s.settings.share.min_share = 11;
  s.settings.share.max_share = 2222;
  s.totals.users.local_users = 3;
  s.totals.users.total_users = 40;
  s.totals.users.connections_since_start = 987;
  s.totals.shares.LocalFiles = 3003;
  s.totals.shares.NetworkFiles = 4004004;
  s.totals.shares.LocalBytes = 6 * kGiB + 5;
  s.totals.shares.NetworkBytes = 2000 * kGiB;
  s.net.traffic.transfers_total = 1000;
  s.net.traffic.transfers_minute = 234;
  s.net.traffic.searches_total = 5000000;
  s.net.traffic.searches_minute = 1;

  struct Case {
    const char* line;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"$user$", "bob"},
      {"$server$", "hub1"},
      {"$level$", "Admin"},
      {"$levelnum$", "3"},
      {"$client$", "Lopster 1.2"},
      {"$speed$", "DSL"},
      {"$minshare$", "11"},
      {"$maxshare$", "2222"},
      {"$maxusers$", "750"},
      {"$maxusers_total$", "750"},  // no linked servers
      {"$version$", "Velkor 2.3.0"},
      {"$build$", "103"},
      {"$console$", "Operator1"},
      {"$users$", "40"},
      {"$users_local$", "3"},
      {"$files$", "4004004"},
      {"$files_local$", "3003"},
      {"$gb$", "2000"},
      {"$gb_local$", "6"},
      {"$files_ex$", "4.004.004"},
      {"$files_local_ex$", "3.003"},
      {"$gb_ex$", "2.000"},
      {"$gb_local_ex$", "6"},
      {"$servers$", "0"},
      {"$connections$", "987"},
      {"$avgfiles_local$", "1.001"},
      {"$avggig_local$", "2"},
      {"$avgfiles$", "100.100"},
      {"$avggig$", "50"},
      {"$transfers$", "1.234"},
      {"$searches$", "5.000.001"},
      // Every occurrence, tokens next to each other, and text around them.
      {"[$user$$user$] $users$/$maxusers$", "[bobbob] 40/750"},
      {"$nothing$ $user", "$nothing$ $user"},
  };
  for (const Case& k : cases) EXPECT_EQ(MotdSubstitute(s, k.line, u), k.want) << k.line;

  // The memory in use is whatever the allocator reports: digits, and the same grouped.
  const std::string memory = MotdSubstitute(s, "$memory$", u);
  EXPECT_FALSE(memory.empty());
  EXPECT_TRUE(IsDigits(memory)) << memory;
  const std::string grouped = MotdSubstitute(s, "$memory_ex$", u);
  EXPECT_TRUE(IsDigits(ReplaceAll(grouped, ".", ""))) << grouped;
  EXPECT_EQ(grouped, Thousands(ParseIntDef(ReplaceAll(grouped, ".", ""), -1))) << grouped;

  // Without a user only the user's own values are unknown.
  EXPECT_EQ(MotdSubstitute(s, "$user$ $level$ $levelnum$ $client$ $speed$ $server$ $users$", nullptr),
            "<unknown> <unknown> <unknown> <unknown> <unknown> hub1 40");
}

}  // namespace
}  // namespace velkor
