// Whois (603) over loopback: the fields users, staff and the user itself see, cloaked users
// that look offline, offline and departed nicknames, and the notice staff get when looked up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/address.h"
#include "server/server.h"
#include "net/socket.h"
#include "support/peers.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/registered.h"
#include "users/sessions.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::Peer;
using test::Texts;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Texts writes a packet as its code, a space and the payload, so this is the whole 404 notice that
// ends a lookup of a nickname shown as offline.
constexpr const char* kOffline = "404 ユーザーはオフラインです。";

// Each test gets its own server with two ordinary users logged in for 90 seconds, and reads the
// replies as text lines. Staff are added inside the tests that need them, after the clock step, so
// their time online starts at 0.
class WhoisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, which uses both connections without
    // checking them again.
    ASSERT_NE(user.conn, nullptr);
    ASSERT_NE(bob.conn, nullptr);
    // This differs from the Alias given to the server below, so a test can tell which of the two
    // names a reply took.
    s().settings.report_host = "host.example";
    TOnlineUser& b = bob.user();
    // The figures all differ, so two swapped fields in a reply would show.
    b.SharedCount = 12;
    b.Downloads = 1;
    b.Uploads = 2;
    b.TotalDownloads = 30;
    b.TotalUploads = 40;
    b.DataPort = 6688;
    // The clock counts milliseconds: this is the 90 in the expected replies.
    ts.clock().Advance(90 * 1000);
    ts.Pump();
    // Whatever the periodic tasks sent meanwhile.
    peers.Received(user);
    peers.Received(bob);
  }
  Server& s() { return ts.server(); }
  std::vector<std::string> Send(Peer& p, uint32_t code, const std::string& payload) {
    return Texts(peers.Send(p, code, payload));
  }
  // The peer port the server sees for a client, and its address.
  std::string PortOf(Peer& p) {
    // The system picks the client's port anew for each connection, so the expected text has to ask
    // the socket for it.
    uint16_t port = 0;
    sock::PeerAddress(p.conn->Socket, &port);
    return std::to_string(port);
  }
  std::string Ip(Peer& p) { return AddressText(p.user().IP); }
  // Builds the fields that every viewer gets. The 90 is fixed, so it fits only peers that were
  // online before SetUp moved the clock.
  std::string Public(Peer& p) {
    return p.user().Nick + " \"" + LevelName(p.user().Level) + "\" 90 \"\" Active " + std::to_string(p.user().SharedCount) +
           " " + std::to_string(p.user().Downloads) + " " + std::to_string(p.user().Uploads) + " 4 \"test client 1.0\"";
  }

  test::TestServer ts{"Alias=napster.example\n"};
  // Members are built in the order they are declared: peers needs the running server, and the two
  // users below need peers.
  test::Peers peers{ts};
  Peer& user = peers.Add("user");
  Peer& bob = peers.Add("Bob");
};

TEST_F(WhoisTest, UsersSeeThePublicFields) {
  // The search ignores case, and the reply shows the nickname as Bob wrote it.
  EXPECT_THAT(Send(user, 603, "bob"), ElementsAre("604 Bob \"User\" 90 \"\" Active 12 1 2 4 \"test client 1.0\""));
  EXPECT_THAT(peers.Received(bob), IsEmpty());
}

TEST_F(WhoisTest, StaffSeeTheAddressPortsAndServerHost) {
  Peer& mod = peers.Add("mod", kLevelModerator);
  EXPECT_THAT(Send(mod, 603, "BOB"),
              ElementsAre("604 " + Public(bob) + " 30 40 " + Ip(bob) + " " + PortOf(bob) +
                          " 6688 anon@napster.example host.example"));
}

TEST_F(WhoisTest, OwnWhoisShowsTheExtendedFieldsWithTheDisplayNameAndTheStatistics) {
  // The tail has the data port from the login, 6699, and the alias where staff looking up Bob get
  // report_host. A second packet, 214, follows only here, with the user total and two zeros as
  // nothing is shared.
  EXPECT_THAT(Send(user, 603, "user"),
              ElementsAre("604 " + Public(user) + " 0 0 " + Ip(user) + " " + PortOf(user) +
                              " 6699 anon@napster.example napster.example",
                          "214 " + std::to_string(s().totals.users.total_users) + " 0 0"));
}

TEST_F(WhoisTest, LookedUpStaffAreToldWhoAskedUnlessTheyOptedOut) {
  Peer& mod = peers.Add("mod", kLevelModerator);
  Send(user, 603, "mod");
  EXPECT_THAT(Texts(peers.Received(mod)), ElementsAre("404 <User user (" + Ip(user) + ")> あなたの情報をみています。"));
  // Staff looking themselves up are not told.
  Send(mod, 603, "mod");
  EXPECT_THAT(Texts(peers.Received(mod)), IsEmpty());
  // The third lookup repeats the first with only this flag changed, so the missing notice must
  // come from the flag.
  mod.user().UserFlags |= kUserNoWhoisNotices;
  Send(user, 603, "mod");
  EXPECT_THAT(Texts(peers.Received(mod)), IsEmpty());
}

TEST_F(WhoisTest, CloakedStaffLookOfflineToUsersOnly) {
  Peer& mod = peers.Add("mod", kLevelModerator);
  Peer& cloaked = peers.Add("hider", kLevelModerator);
  cloaked.user().UserFlags |= kUserCloaked | kUserNoWhoisNotices;
  // With no account to draw on, the reply falls back to level User and time 0, and so does not
  // give away that hider is a moderator.
  EXPECT_THAT(Send(user, 603, "hider"),
              ElementsAre("605 hider \"User\" 0", "404 ユーザーhiderは登録されていないユーザーです。", kOffline));
  std::vector<std::string> seen = Send(mod, 603, "hider");
  ASSERT_EQ(seen.size(), 1u);
  // Only the start is compared, up to the link speed field's 4. The first 0 is the time online, as
  // hider joined after the clock step.
  EXPECT_THAT(seen[0], ::testing::StartsWith("604 hider \"Moderator\" 0 \"\" \"Active (cloaked)\" 0 0 0 4 "));

  // A registered cloaked user shows the account's level and last visit instead.
  TRegisteredUser account;
  account.nick = "hider";
  account.level = kLevelModerator;
  account.last_seen = 1234567;
  ASSERT_TRUE(s().users->RegisteredUsers.Add(account));
  EXPECT_THAT(Send(user, 603, "hider"), ElementsAre("605 hider \"Moderator\" 1234567", kOffline));
}

TEST_F(WhoisTest, NicksThatAreNotOnline) {
  EXPECT_THAT(Send(user, 603, "nobody"),
              ElementsAre("605 nobody \"User\" 0", "404 ユーザーnobodyは登録されていないユーザーです。", kOffline));

  // The manual clock stands still between this line and the disconnect, so the departure is
  // stamped with exactly this second. Bob has no account, so the time in the 605 comes from the
  // departure itself.
  const uint32_t left = s().NowUnix;
  DisconnectUser(s(), *bob.conn, "", "", "test", false);
  EXPECT_THAT(Send(user, 603, "bob"), ElementsAre("605 bob \"User\" " + std::to_string(left),
                                                  "404 ユーザーbobは登録されていないユーザーです。", kOffline));

  // With error notices switched off only the 605 comes.
  user.user().UserFlags |= kUserNoErrors;
  EXPECT_THAT(Send(user, 603, "nobody"), ElementsAre("605 nobody \"User\" 0"));
  // The flag silences the complaint about a missing nickname too, so nothing comes at all. Once it
  // is cleared, the same request gets its 404.
  EXPECT_THAT(Send(user, 603, ""), IsEmpty());
  user.user().UserFlags &= ~kUserNoErrors;
  EXPECT_THAT(Send(user, 603, ""), ElementsAre("404 引数の数がおかしいです"));
}

TEST_F(WhoisTest, ChannelsComeFromTheChatFolder) {
  // The lookup gets its channel text from this hook and puts it between the quotes unchanged,
  // trailing space included.
  s().users->channel_list = [](Server&, const TOnlineUser& u) {
    return u.Nick == "Bob" ? std::string("#music #talk ") : std::string();
  };
  EXPECT_THAT(Send(user, 603, "bob"),
              ElementsAre("604 Bob \"User\" 90 \"#music #talk \" Active 12 1 2 4 \"test client 1.0\""));
}

TEST_F(WhoisTest, NeedsALogin) {
  // This client connects but sends no login, and its request gets no reply, not even an error.
  test::TestClient anonymous;
  ASSERT_TRUE(anonymous.Connect(ts.port()));
  EXPECT_THAT(test::RepliesTo(ts, anonymous, 603, "bob"), IsEmpty());
}

}  // namespace
}  // namespace velkor
