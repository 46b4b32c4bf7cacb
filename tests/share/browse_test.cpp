// Browse (211 with its 212 lines and 213) and the direct browse introductions 640, 641 and
// their 642 errors, over loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/message_ids.h"
#include "core/address.h"
#include "core/enums.h"
#include "server/server.h"
#include "core/text.h"
#include "share/browse.h"
#include "share/search.h"
#include "net/packet.h"
#include "users/registered.h"
#include "share_test_support.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::ConnectAs;
using test::Exchange;
using test::FileArgs;
using test::PayloadsOf;
using test::TestClient;
using test::TestServer;

// Two logged-in users on one server: bc_ and tc_ are the client ends, while browser_ and target_
// are the server's records for the same connections. Tests change levels, flags and ports directly
// in those records and then look at what each client end receives.
class BrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Switches off the pause in Yield so that it does not slow the exchanges, and sets the search
    // limit high enough that only a test which lowers it can meet it.
    s().settings.max_cpu_disable = true;
    s().settings.max_searches_pm = 100;
    browser_ = ConnectAs(ts_, bc_, "browser");
    target_ = ConnectAs(ts_, tc_, "Target");
    // A fatal failure in SetUp keeps the test body from running, so the tests may use both
    // pointers unchecked.
    ASSERT_TRUE(browser_ && target_);
  }
  Server& s() { return ts_.server(); }
  // Shares n files whose name, size and last value differ by the index, so a listed line can be
  // traced to its file. An accepted file gets no answer, hence the check for an empty exchange.
  void TargetShares(int n) {
    for (int i = 0; i < n; ++i)
      ASSERT_TRUE(Exchange(ts_, tc_, 100, FileArgs("C:\\Music\\Band\\song number " + std::to_string(i) + ".mp3",
                                                   5000000 + i, 128, 44100, 200 + i))
                      .empty());
  }
  std::vector<test::Packet> Browse(const std::string& payload) { return Exchange(ts_, bc_, 211, payload); }
  // What the target received meanwhile.
  std::vector<test::Packet> TargetGot() { return test::Drain(ts_, tc_); }

  // The server is declared before the clients, so the clients are destroyed first.
  TestServer ts_;
  TestClient bc_, tc_;
  // The server owns these records; they are valid only while the connections last.
  TLocalUser* browser_ = nullptr;
  TLocalUser* target_ = nullptr;
};

TEST_F(BrowseTest, ListsEveryFileThenCloses) {
  TargetShares(3);
  // Typed in lower case on purpose: the name is found regardless of case, the 212 lines show the
  // real nickname, and the closing 213 repeats it as typed.
  const auto got = Browse("target");
  const auto lines = PayloadsOf(got, 212);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Target \"C:\\Music\\Band\\song number 0.mp3\" 00000000000000000000000000000000 5000000 128 44100 200");
  EXPECT_EQ(lines[2], "Target \"C:\\Music\\Band\\song number 2.mp3\" 00000000000000000000000000000000 5000002 128 44100 202");
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().code, 213u);
  EXPECT_EQ(got.back().payload, "target 0");
  // A plain target gets no notice.
  EXPECT_TRUE(PayloadsOf(TargetGot(), 404).empty());
  const auto& log = ts_.frontend().log_lines;
  // The log line names both users and the browser's client and carries the number of files sent,
  // here 3.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
    return l.find(s().messages.Msg5(msg::BROWSELOG1, "browser", browser_->OnlineUser->Client, "Target", 3)) !=
           std::string::npos;
  }));
}

TEST_F(BrowseTest, UserWithoutSharesGivesOnlyTheEnd) {
  const auto got = Browse("Target");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, 213u);
  // The name followed by 0 marks a browse that was carried out, even with nothing to list; a
  // refusal sends the name alone.
  EXPECT_EQ(got[0].payload, "Target 0");
}

TEST_F(BrowseTest, RefusalsEndWithThePayloadAlone) {
  // The target does share a file, so the missing lines come from the refusal and not from an empty
  // share.
  TargetShares(1);
  browser_->OnlineUser->Level = kLevelLeech;
  auto got = Browse("Target");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, 213u);
  EXPECT_EQ(got[0].payload, "Target");

  browser_->OnlineUser->Level = kLevelUser;
  got = Browse("nobody here");
  // An unknown name gets the notice first and then still the closing 213, so the requester's
  // browse is ended.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].code, 404u);
  EXPECT_EQ(got[0].payload, s().Msg(msg::BROWSE_NO_SUCH_USER));
  EXPECT_EQ(got[1].code, 213u);
  EXPECT_EQ(got[1].payload, "nobody here");

  // No argument: only the argument-count notice.
  got = Browse("");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, 404u);
}

TEST_F(BrowseTest, SearchesPerMinuteLimitBrowsing) {
  TargetShares(1);
  s().settings.max_searches_pm = 2;
  EXPECT_EQ(PayloadsOf(Browse("Target"), 212).size(), 1u);
  EXPECT_EQ(PayloadsOf(Browse("Target"), 212).size(), 1u);
  const auto got = Browse("Target");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].payload, "Target");
  // The refused third browse is counted too: the counter goes up before it is compared with the
  // limit.
  EXPECT_EQ(browser_->SearchesThisMinute, 3);
}

TEST_F(BrowseTest, MinimumShareGatesPlainUsersButNotFriends) {
  TargetShares(1);
  s().settings.share.min_share = 1;
  auto got = Browse("Target");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].payload, "Target");
  // A friend is spared once the name is registered.
  s().users->FriendsList.Append("BROWSER");
  // Being on the friends list is not enough while the name has no account. The list entry is in
  // capitals, so the later success also shows that case is ignored.
  EXPECT_EQ(PayloadsOf(Browse("Target"), 212).size(), 0u);
  TRegisteredUser account;
  account.nick = "browser";
  ASSERT_TRUE(s().users->RegisteredUsers.Add(account));
  EXPECT_EQ(PayloadsOf(Browse("Target"), 212).size(), 1u);
  // The friend entry is removed so that the next success can only come from the level.
  s().users->FriendsList.Clear();
  browser_->OnlineUser->Level = kLevelModerator;
  EXPECT_EQ(PayloadsOf(Browse("Target"), 212).size(), 1u);
}

TEST_F(BrowseTest, BusyBrowserIsRefused) {
  TargetShares(2);
  // Results still waiting to go out: the browse is refused without a line.
  browser_->BulkQueue.Append(FramePacket(201, "waiting result", false));
  // The handler is called directly with the current connection, user and command filled in by
  // hand. No loop iteration runs in between, so the waiting packet is still queued when the
  // handler looks.
  Server& srv = s();
  srv.current.connection = browser_;
  srv.current.user = browser_->OnlineUser;
  srv.current.query = 0;
  srv.current.cmd.id = 211;
  srv.current.cmd.cmd = "Target";
  Handler_Browse(srv);
  ASSERT_EQ(browser_->BulkQueue.Count(), 2);
  // The refusal is placed behind the waiting result, so the order of the answers is kept.
  EXPECT_EQ(browser_->BulkQueue.At(1), FramePacket(213, "Target", false));
  // A busy refusal costs nothing, whereas one for exceeding the limit is counted.
  EXPECT_EQ(browser_->SearchesThisMinute, 0);
}

TEST_F(BrowseTest, ResultLimitSparesElite) {
  TargetShares(5);
  s().settings.max_browse_results = 2;
  auto got = Browse("Target");
  EXPECT_EQ(PayloadsOf(got, 212).size(), 2u);
  // A list cut off at the limit closes just like a complete one, so the browser cannot tell from
  // the 213 that files are missing.
  EXPECT_EQ(got.back().payload, "Target 0");
  browser_->OnlineUser->Level = kLevelElite;
  EXPECT_EQ(PayloadsOf(Browse("Target"), 212).size(), 5u);
}

TEST_F(BrowseTest, StaffTargetsAreToldUnlessTheyOptOut) {
  target_->OnlineUser->Level = kLevelModerator;
  // The answer to the browser does not matter here; only the notice sent to the target is checked.
  Browse("Target");
  const std::string notice = s().messages.Msg5(msg::BROWSING_YOUR_FILES, QuoteArg(LevelName(kLevelUser, s().settings.levels)),
                                               "browser", AddressText(browser_->OnlineUser->IP));
  EXPECT_EQ(PayloadsOf(TargetGot(), 404), std::vector<std::string>{notice});
  // Bit 21 of the flags is the opt-out from this notice. TargetGot has already drained the first
  // notice, so the next check sees new packets only.
  target_->OnlineUser->UserFlags |= 1u << 21;
  Browse("Target");
  EXPECT_TRUE(PayloadsOf(TargetGot(), 404).empty());
}

// ---------------------------------------------------------------- 640 / 641

TEST_F(BrowseTest, DirectBrowseRequestIntroducesTheTarget) {
  // Both reachable: only the requester's nickname.
  EXPECT_TRUE(Exchange(ts_, bc_, 640, "Target").empty());
  EXPECT_EQ(PayloadsOf(TargetGot(), 640), std::vector<std::string>{"browser"});
  // A firewalled target also learns where to connect.
  target_->OnlineUser->DataPort = 0;
  EXPECT_TRUE(Exchange(ts_, bc_, 640, "target").empty());
  // The address is the 32-bit value in decimal, not dotted, followed by the data port.
  EXPECT_EQ(PayloadsOf(TargetGot(), 640),
            std::vector<std::string>{"browser " + std::to_string(browser_->OnlineUser->IP) + " 6699"});
  // Both firewalled.
  browser_->OnlineUser->DataPort = 0;
  // The 642 opens with the name as typed, while the message inside the quotes uses the real
  // nickname.
  EXPECT_EQ(PayloadsOf(Exchange(ts_, bc_, 640, "target"), 642),
            std::vector<std::string>{"target \"" + s().messages.Msg1(msg::BOTH_FIREWALLED_NICK, "Target") + "\""});
  EXPECT_TRUE(PayloadsOf(TargetGot(), 640).empty());
}

TEST_F(BrowseTest, DirectBrowseRequestRefusals) {
  EXPECT_EQ(PayloadsOf(Exchange(ts_, bc_, 640, "ghost"), 642),
            std::vector<std::string>{"ghost \"" + s().messages.Msg1(msg::USER_OFFLINE_NICK, "ghost") + "\""});
  browser_->OnlineUser->Level = kLevelLeech;
  EXPECT_EQ(PayloadsOf(Exchange(ts_, bc_, 640, "Target"), 642),
            std::vector<std::string>{"Target \"" + s().Msg(msg::ACCESS_DENIED_LEECH) + "\""});
  browser_->OnlineUser->Level = kLevelUser;
  s().settings.share.min_share = 1;
  // Falling short of the minimum share is answered with the same text as the Leech level.
  EXPECT_EQ(PayloadsOf(Exchange(ts_, bc_, 640, "Target"), 642),
            std::vector<std::string>{"Target \"" + s().Msg(msg::ACCESS_DENIED_LEECH) + "\""});
  // Without a nickname the answer is a 404 about the argument count and not a 642.
  EXPECT_EQ(PayloadsOf(Exchange(ts_, bc_, 640, ""), 404), std::vector<std::string>{s().Msg(msg::BAD_ARG_COUNT)});
}

TEST_F(BrowseTest, DirectBrowseAcceptGivesTheAddress) {
  // No level check: a Leech may accept.
  target_->OnlineUser->Level = kLevelLeech;
  // The roles are reversed: the target names the requester, and the requester receives the
  // target's address and port.
  EXPECT_TRUE(Exchange(ts_, tc_, 641, "browser").empty());
  EXPECT_EQ(PayloadsOf(test::Drain(ts_, bc_), 641),
            std::vector<std::string>{"Target " + std::to_string(target_->OnlineUser->IP) + " 6699"});
  EXPECT_EQ(PayloadsOf(Exchange(ts_, tc_, 641, "ghost"), 642),
            std::vector<std::string>{"ghost \"" + s().messages.Msg1(msg::USER_OFFLINE_NICK, "ghost") + "\""});
  // With both data ports at 0 neither side can accept a connection, so the accepting side gets the
  // error.
  target_->OnlineUser->DataPort = 0;
  browser_->OnlineUser->DataPort = 0;
  EXPECT_EQ(PayloadsOf(Exchange(ts_, tc_, 641, "BROWSER"), 642),
            std::vector<std::string>{"BROWSER \"" + s().messages.Msg1(msg::BOTH_FIREWALLED_NICK, "browser") + "\""});
}

}  // namespace
}  // namespace velkor
