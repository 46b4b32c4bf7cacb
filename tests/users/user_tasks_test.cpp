// The users' periodic work on the manual clock: ban expiry with its notice, the per-minute
// login limit, the WinMX check of clients that never answered the server's ping, and the
// three-minute clean-up of the departed users.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/ban_actions.h"
#include "server/server.h"
#include "admin/admin.h"
#include "announce/announce.h"
#include "links/links.h"
#include "share/share.h"
#include "users/users.h"
#include "support/session.h"
#include "users/local_user.h"
#include "users/login_support.h"
#include "users/online_users.h"
#include "users/registered.h"
#include "users/replies.h"
#include "users/sessions.h"
#include "users/users.h"
#include "admin/admin.h"

namespace velkor {
namespace {

using test::LoginPayload;
using test::LoginWith;
using test::Packet;
using test::TestClient;
using test::TestServer;

bool StartsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

TEST(UserTasks, TimedBanEndsAtTheMinuteTickWithANotice) {
  TestServer ts;
  Server& s = ts.server();
  TestClient mod;
  ASSERT_NE(test::ConnectAs(ts, mod, "watchman", 2), nullptr);
  s.current.user = s.users->OnlineUsers.Find("watchman");
  ASSERT_TRUE(AddOperatorBan(s, "*!10.0.0.*", "test", 120, false));
  std::optional<Packet> made = mod.ReadUntil(404, ts.pump());
  ASSERT_TRUE(made);
  EXPECT_EQ(made->payload, "<watchman> *!10.0.0.*を2分, 0秒間Banしました: test");
  ts.Advance(61000);
  EXPECT_EQ(s.admin->BanList.Count(), 1u);
  ts.Advance(61000);
  EXPECT_EQ(s.admin->BanList.Count(), 0u);
  std::optional<Packet> gone = mod.ReadUntil(404, ts.pump());
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->payload, "<localhost> *!10.0.0.*のBanを解除しました: 2分, 2秒経過後解除しました");
}

TEST(UserTasks, DuplicateOperatorBanIsRefused) {
  TestServer ts;
  Server& s = ts.server();
  TestClient mod;
  ASSERT_NE(test::ConnectAs(ts, mod, "banner", 2), nullptr);
  s.current.user = s.users->OnlineUsers.Find("banner");
  ASSERT_TRUE(AddOperatorBan(s, "Troll", "x", 0, false));
  EXPECT_FALSE(AddOperatorBan(s, "troll!*", "y", 0, false));
  EXPECT_FALSE(AddOperatorBan(s, "*!*", "y", 0, false));
  EXPECT_EQ(s.admin->BanList.Count(), 1u);
  bool told = false;
  while (std::optional<Packet> p = mod.Read(ts.pump(), 20))
    if (p->payload == "すでにBanされています") told = true;
  EXPECT_TRUE(told);
  // A server ban needs a duration.
  EXPECT_FALSE(AddServerBan(s, "1.2.3.4", "localhost", 0, false, "r"));
}

TEST(UserTasks, PerMinuteLimitOpensAgainNextMinute) {
  TestServer ts("MaxUsersPerMinute=2\nMaxClones=0\nReconnectDelay=0\n");
  TestClient a, b, c, d;
  ASSERT_EQ(LoginWith(ts, a, 2, LoginPayload("first"))->code, 3u);
  ASSERT_EQ(LoginWith(ts, b, 2, LoginPayload("second"))->code, 3u);
  std::optional<Packet> p = LoginWith(ts, c, 2, LoginPayload("third"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->payload, "このサーバーは満員です (2人のユーザー)");
  ts.Advance(61000);
  EXPECT_EQ(LoginWith(ts, d, 2, LoginPayload("fourth"))->code, 3u);
}

TEST(UserTasks, SilentClientIsTakenForWinMXAfterFiveMinutes) {
  TestServer ts("MaxClones=0\n[Blocked]\nWinMXFake=1\n");
  Server& s = ts.server();
  TestClient faker, honest, staff;
  ASSERT_EQ(LoginWith(ts, faker, 2, LoginPayload("faker", "pw", "\"Lopster 1.2\""))->code, 3u);
  ASSERT_EQ(LoginWith(ts, honest, 2, LoginPayload("honest", "pw", "\"Lopster 1.2\""))->code, 3u);
  TLocalUser* h = s.users->OnlineUsers.Find("honest")->Local;
  h->Set(TLocalUser::kAnsweredPing);
  TLocalUser* st = test::ConnectAs(ts, staff, "staffer", 2);
  ASSERT_NE(st, nullptr);
  for (int i = 0; i < 4; ++i) ts.Advance(61000);
  EXPECT_NE(s.users->OnlineUsers.Find("faker"), nullptr) << "not before five minutes";
  for (int i = 0; i < 2; ++i) ts.Advance(61000);
  EXPECT_EQ(s.users->OnlineUsers.Find("faker"), nullptr);
  EXPECT_NE(s.users->OnlineUsers.Find("honest"), nullptr);
  EXPECT_NE(s.users->OnlineUsers.Find("staffer"), nullptr) << "staff are not checked";
  std::optional<Packet> told = faker.ReadUntil(404, ts.pump());
  ASSERT_TRUE(told);
  EXPECT_EQ(told->payload, "このサーバーではWinMXを使用できません");
  ASSERT_EQ(s.admin->BanList.Count(), 1u);
  EXPECT_EQ(s.admin->BanList.Items(0).ip, "127.0.0.1");
  EXPECT_EQ(s.admin->BanList.Items(0).admin, "server: localhost");
  EXPECT_EQ(s.admin->BanList.Items(0).expires - s.admin->BanList.Items(0).time, 86400u);
  // The silent staff member was counted as a WinMX user but stays.
  EXPECT_EQ(st->ClientKind, kClientWinMXFake);
}

TEST(UserTasks, OnlyRegisteredFriendsSkipTheWinMXCheck) {
  TestServer ts("MaxClones=0\n[Blocked]\nWinMXFake=1\n");
  Server& s = ts.server();
  TRegisteredUser r;
  r.nick = "realpal";
  s.users->RegisteredUsers.Add(r);
  s.users->FriendsList.Append("realpal");
  s.users->FriendsList.Append("fakepal");
  TestClient a, b;
  ASSERT_EQ(LoginWith(ts, a, 2, LoginPayload("realpal"))->code, 3u);
  ASSERT_EQ(LoginWith(ts, b, 2, LoginPayload("fakepal"))->code, 3u);
  for (int i = 0; i < 6; ++i) ts.Advance(61000);
  EXPECT_NE(s.users->OnlineUsers.Find("realpal"), nullptr);
  EXPECT_EQ(s.users->OnlineUsers.Find("fakepal"), nullptr);
}

TEST(UserTasks, DepartedUsersAreRememberedUntilTheThreeMinuteCleanUp) {
  TestServer ts;
  Server& s = ts.server();
  {
    TestClient c;
    ASSERT_EQ(LoginWith(ts, c, 2, LoginPayload("Leaver"))->code, 3u);
  }
  ts.Pump(20);
  ASSERT_EQ(s.users->OnlineUsers.Find("leaver"), nullptr);
  int i = s.users->WhowasCache.FindKey("leaver");
  ASSERT_GE(i, 0);
  const TNapCmdEx& e = s.users->WhowasCache.At(i);
  EXPECT_EQ(e.id, 0x0100007F);
  EXPECT_TRUE(StartsWith(e.data, "Leaver User " + std::to_string(s.NowUnix) + " 16777343 localhost \"test client 1.0\""))
      << e.data;
  for (int k = 0; k < 7; ++k) ts.Advance(30000);
  EXPECT_EQ(s.users->WhowasCache.FindKey("leaver"), -1);
}

// One entry per nickname, the latest departure, at the end; the line holds nick, level name,
// time, address number, server and client text, quoted where needed.
TEST(UserTasks, DepartureLinesKeepOneEntryPerNickname) {
  TestServer ts;
  Server& s = ts.server();
  TOnlineUser bob;
  bob.Nick = "Bob";
  bob.Level = 2;
  bob.IP = 0x0100007F;
  bob.Client = "Lopster 1.2";
  TOnlineUser amy;
  amy.Nick = "amy";
  amy.IP = 0x04030201;
  amy.Client = "";
  auto lines = [&] {
    std::vector<std::string> out;
    for (const TNapCmdEx& e : s.users->WhowasCache) out.push_back(e.key + "|" + std::to_string(e.id) + "|" + e.data);
    return out;
  };
  const std::string t1 = std::to_string(s.NowUnix);
  RememberWhowas(s, bob);
  RememberWhowas(s, amy);
  ts.clock().Advance(5000);
  const std::string t2 = std::to_string(s.NowUnix);
  bob.Nick = "BOB";
  RememberWhowas(s, bob);
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "amy|67305985|amy User " + t1 + " 67305985 localhost \"\"",
                         "bob|16777343|BOB Moderator " + t2 + " 16777343 localhost \"Lopster 1.2\"",
                     }));
  // Emptied from outside or by the clean-up: the next departure is stored once again.
  s.users->WhowasCache.Clear();
  RememberWhowas(s, bob);
  ClearWhowasAndRefused(s);
  RememberWhowas(s, amy);
  RememberWhowas(s, bob);
  RememberWhowas(s, bob);
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(s.users->WhowasCache.At(0).key, "amy");
  EXPECT_EQ(s.users->WhowasCache.At(1).key, "bob");
}

// A flood of new nicknames within one three-minute period: the cache keeps a bounded number
// of the latest departures; the oldest go first and are then unknown, as after the clear.
TEST(UserTasks, DepartedUsersCacheIsBoundedByCount) {
  TestServer ts;
  Server& s = ts.server();
  const int most = UsersState::kWhowasCacheMost;
  TOnlineUser u;
  u.IP = 0x0100007F;
  u.Client = "churn 1.0";
  auto leave = [&](int n) {
    u.Nick = "churn" + std::to_string(n);
    RememberWhowas(s, u);
  };
  for (int n = 0; n < 3 * most; ++n) {
    leave(n);
    ASSERT_LE(s.users->WhowasCache.Count(), most) << n;
    ASSERT_LE(s.users->WhowasKeys.size(), static_cast<size_t>(most)) << n;
  }
  EXPECT_GE(s.users->WhowasCache.Count(), most / 2);
  EXPECT_EQ(s.users->WhowasCache.FindKey("churn0"), -1);
  const int last = 3 * most - 1;
  EXPECT_GE(s.users->WhowasCache.FindKey("churn" + std::to_string(last)), 0);
  // Oldest first: what is kept is the latest departures, in order.
  const TNapCmdEx& first = s.users->WhowasCache.At(0);
  EXPECT_EQ(first.key, "churn" + std::to_string(3 * most - s.users->WhowasCache.Count()));
  // An evicted nickname leaving again is stored once, like a new one.
  leave(0);
  leave(0);
  int found = 0;
  for (const TNapCmdEx& e : s.users->WhowasCache) found += e.key == "churn0" ? 1 : 0;
  EXPECT_EQ(found, 1);
}

// Without links the network is this server: the totals are recounted from the local figures,
// and the peaks only ever rise.
TEST(UserTasks, CountStatsRecountsTheTotalsAndRaisesThePeaks) {
  TestServer ts;
  Server& s = ts.server();
  s.totals.users.local_users = 5;
  s.totals.users.total_users = 9;  // gone stale between two counts
  s.totals.users.peak_total_users = 50;
  s.totals.shares.LocalFiles = 100;
  s.totals.shares.NetworkFiles = 7;
  s.totals.shares.LocalBytes = 3ull << 30;
  s.totals.shares.NetworkBytes = 1;
  CountStats(s);
  EXPECT_EQ(s.totals.users.total_users, 5u);
  EXPECT_EQ(s.totals.shares.NetworkFiles, 100u);
  EXPECT_EQ(s.totals.shares.NetworkBytes, 3ull << 30);
  EXPECT_EQ(s.totals.users.peak_total_users, 50u);
  EXPECT_GE(s.totals.shares.PeakNetworkFiles, 100u);
  EXPECT_GE(s.totals.shares.PeakNetworkBytes, 3ull << 30);
  // The half-minute task counts too (it is due once more than 30 seconds have passed).
  s.totals.users.local_users = 60;
  s.totals.shares.LocalFiles = 0;
  ts.Advance(30001);
  EXPECT_EQ(s.totals.users.total_users, 60u);
  EXPECT_EQ(s.totals.users.peak_total_users, 60u);
  EXPECT_EQ(s.totals.shares.NetworkFiles, 0u);
  EXPECT_GE(s.totals.shares.PeakNetworkFiles, 100u);
}

}  // namespace
}  // namespace velkor
