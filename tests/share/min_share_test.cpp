// The minimum-share check of the 30-second task: who is told, banned and disconnected.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin/bans.h"
#include "config/message_ids.h"
#include "core/enums.h"
#include "server/server.h"
#include "admin/admin.h"
#include "announce/announce.h"
#include "links/links.h"
#include "share/share.h"
#include "users/users.h"
#include "share_test_support.h"
#include "users/registered.h"
#include "users/users.h"
#include "admin/admin.h"

namespace velkor {
namespace {

using test::ConnectAs;
using test::Exchange;
using test::FileArgs;
using test::PayloadsOf;
using test::TestClient;
using test::TestServer;

// Every test starts from a user who is one file short: "poor" shares one file while two are asked
// for. A test changes the settings or the user, lets the grace period pass, runs the check, and
// then looks at the connection, the notice, the ban list or the share totals. The server owns the
// record behind c_, and Dropped still reads it after the disconnect.
class MinShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& cfg = s().settings.share;
    s().settings.max_cpu_disable = true;
    cfg.min_share = 2;
    cfg.min_share_fullonly = false;
    cfg.min_share_delay = 1000;
    cfg.min_share_ban = true;
    cfg.min_share_banip = false;
    cfg.min_share_bantime = 600;
    c_ = ConnectAs(ts_, client_, "poor");
    ASSERT_NE(c_, nullptr);
    // A share that is accepted gets no reply, so the empty exchange shows that the file was taken.
    ASSERT_TRUE(Exchange(ts_, client_, 100, FileArgs("C:\\Music\\Band\\only song.mp3")).empty());
  }
  Server& s() { return ts_.server(); }
  // Runs the check once the grace period is over.
  void RunCheck() {
    // 2000 is beyond the min_share_delay of 1000. The server works from its own stored time, so
    // RefreshTime has to follow the clock before the check compares anything.
    ts_.clock().Advance(2000);
    s().RefreshTime();
    CheckMinShare(s());
  }
  bool Dropped() { return !c_->IsLoggedIn(); }
  // The notice sent before the disconnect (the server answers nothing after it).
  std::string Notice() {
    auto p = client_.ReadUntil(404, ts_.pump(), 50);
    return p ? p->payload : std::string();
  }

  TestServer ts_;
  TestClient client_;
  TLocalUser* c_ = nullptr;
};

TEST_F(MinShareTest, TooFewFilesTellsBansAndDisconnects) {
  RunCheck();
  ASSERT_TRUE(Dropped());
  EXPECT_EQ(Notice(), s().messages.Msg5(msg::MINSHARE, 2, 1));
  // The socket closes after its last flush delay.
  EXPECT_TRUE(client_.WaitClosed([this] { ts_.Advance(1000); }, 20));
  const int ban = s().admin->BanList.IndexOf("poor");
  ASSERT_GE(ban, 0);
  // This address is not the loopback one the client uses, so only the nick can make the ban match.
  EXPECT_NE(s().admin->BanList.Banned("poor", "10.0.0.1", s().NowUnix), nullptr);
  // Nothing of the user's share is left.
  EXPECT_EQ(s().totals.shares.LocalFiles, 0u);
  EXPECT_EQ(KeywordIndex(s()).SharesInUse(), 0u);
}

// The loop runs the check in its 30-second task: nobody is touched before the first one,
// the user who shares too little is gone after it.
TEST_F(MinShareTest, TheHalfMinuteTaskRunsTheCheck) {
  // The grace period of 1000 is already over here, so the user is still online only because the
  // task has not run yet.
  ts_.Advance(2000);
  EXPECT_FALSE(Dropped());
  // Up to 40 steps of one second, on top of the two above, reach past the 30-second mark wherever
  // the task falls in it.
  for (int i = 0; i < 40 && !Dropped(); ++i) ts_.Advance(1000);
  ASSERT_TRUE(Dropped());
  EXPECT_EQ(Notice(), s().messages.Msg5(msg::MINSHARE, 2, 1));
  EXPECT_EQ(s().totals.shares.LocalFiles, 0u);
}

TEST_F(MinShareTest, TooFewBytesTellsTheSizesInMiB) {
  s().settings.share.min_share = 0;
  // With the file count off, only the size can fail: the notice gives the 10 MiB asked for and the
  // 4 MiB that the single file comes to.
  s().settings.share.min_share_size = 10 * 1024 * 1024;
  s().settings.share.min_share_ban = false;
  RunCheck();
  ASSERT_TRUE(Dropped());
  EXPECT_EQ(Notice(), s().messages.Msg5(msg::MINSHARE3, 10, 4));
  EXPECT_LT(s().admin->BanList.IndexOf("poor"), 0);
}

TEST_F(MinShareTest, BanByAddressKeepsTheAddressOut) {
  s().settings.share.min_share_banip = true;
  RunCheck();
  ASSERT_TRUE(Dropped());
  EXPECT_NE(s().admin->BanList.Banned("somebody", "127.0.0.1", s().NowUnix), nullptr);
  EXPECT_LT(s().admin->BanList.IndexOf("poor"), 0);
}

TEST_F(MinShareTest, SparedUsers) {
  struct Case {
    const char* name;
    std::function<void(Server&, TLocalUser&)> setup;
  };
  // Each case changes one thing that is enough to spare the user. "enough files" sits on the
  // limit: one file shared and one required passes.
  const Case cases[] = {
      {"within the grace period", [](Server& s, TLocalUser&) { s.settings.share.min_share_delay = 100000; }},
      {"enough files", [](Server& s, TLocalUser&) { s.settings.share.min_share = 1; }},
      {"no minimum", [](Server& s, TLocalUser&) { s.settings.share.min_share = 0; }},
      {"moderator", [](Server&, TLocalUser& c) { c.OnlineUser->Level = kLevelModerator; }},
      {"registered friend",
       [](Server& s, TLocalUser&) {
         // The different case shows that friends are matched without regard to it. The account is
         // needed as well, as the end of the test shows.
         s.users->FriendsList.Append("POOR");
         TRegisteredUser account;
         account.nick = "poor";
         s.users->RegisteredUsers.Add(account);
       }},
      {"chatting", [](Server&, TLocalUser& c) { c.OnlineUser->UserFlags |= kUserChatting; }},
      {"server far from full", [](Server& s, TLocalUser&) { s.settings.share.min_share_fullonly = true; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // One user goes through all the cases, so settings, online record and both lists are put back
    // after each. Otherwise an earlier exemption would hide a later failure.
    const Settings saved = s().settings;
    const TOnlineUser saved_user = *c_->OnlineUser;
    k.setup(s(), *c_);
    RunCheck();
    EXPECT_FALSE(Dropped());
    // A dropped user cannot be used for the remaining cases, and restoring would write through an
    // online record that may be gone.
    if (Dropped()) return;
    s().settings = saved;
    *c_->OnlineUser = saved_user;
    s().users->FriendsList.Clear();
    s().users->RegisteredUsers.Clear();
  }
  // A friend without an account is checked like anybody.
  s().users->FriendsList.Append("poor");
  RunCheck();
  EXPECT_TRUE(Dropped());
}

TEST_F(MinShareTest, ChattingUsersCheckedWhenTheSettingSaysSo) {
  c_->OnlineUser->UserFlags |= kUserChatting;
  s().settings.share.min_share_kickchat = true;
  RunCheck();
  EXPECT_TRUE(Dropped());
}

TEST_F(MinShareTest, FullServerEnforcesAtMostTenPerPass) {
  auto& cfg = s().settings.share;
  cfg.min_share_fullonly = true;
  cfg.min_share_only10 = true;
  cfg.min_share_ban = false;
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int i = 0; i < 12; ++i) {
    clients.push_back(std::make_unique<TestClient>());
    ASSERT_NE(ConnectAs(ts_, *clients.back(), "extra" + std::to_string(i)), nullptr);
  }
  // Five free places count as nearly full, so min_share_fullonly lets the check go ahead.
  s().settings.max_users = static_cast<int32_t>(s().totals.users.local_users) + 5;
  RunCheck();
  size_t online = 0;
  for (TLocalUser* c : s().users->LocalUsers)
    if (c != s().users->ConsoleUser && c->IsLoggedIn()) ++online;
  // The twelve extra users share nothing and "poor" shares too little, so all 13 fail the check,
  // but one pass removes only ten.
  EXPECT_EQ(online, 13u - 10u);
}

}  // namespace
}  // namespace velkor
