// The account commands of a logged-in user over loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/server.h"
#include "support/peers.h"
#include "support/test_client.h"
#include "support/test_server.h"
#include "users/login_support.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/registered.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::LoginWith;
using test::Packet;
using test::ReadThrough;
using test::TestClient;
using test::TestServer;
using test::Texts;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A client that logs in with data port 0 and sends its real port at once.
TEST(AccountCommands, DataPortAfterALoginWithPortZero) {
  TestServer ts;
  TestClient c;
  ASSERT_TRUE(c.Connect(ts.port()));
  c.Send(2, "late pw 0 v2.0 3");
  // Sent without waiting for the login's answer, so the server has to handle the two packets in
  // order.
  c.Send(703, "6699");
  // Takes the login's replies off the connection, so that the reads below see only answers to the
  // port changes.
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
  // The rows run in order on one connection, and a refused row expects the port left by the row
  // before it. 65536 would become 0 if it were cut to 16 bits. -1 would become 65535, the port
  // already set, so only the refusal tells that case apart. The last row shows that a valid port
  // is still taken after refusals.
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
      // An accepted port is answered with silence, so only the stored value below proves that it
      // arrived.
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
  // Before the login the packet gets no answer, and the port of 0 after it shows that the early
  // 6699 wasn't kept for later.
  EXPECT_FALSE(c.Read(ts.pump(), 20));
  ASSERT_EQ(LoginWith(ts, c, 2, "early pw 0 v2.0 3")->code, 3u);
  EXPECT_EQ(ts.server().users->OnlineUsers.Find("early")->DataPort, 0);
}


// Starts each test with one logged-in user, "me", on a server of its own. Send returns the replies
// to one packet as "code payload" strings, and tests add more peers as they need them.
class AccountTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(me.conn, nullptr); }
  Server& s() { return ts.server(); }
  std::vector<std::string> Send(test::Peer& p, uint32_t code, const std::string& payload) {
    return Texts(peers.Send(p, code, payload));
  }

  // The order of these members matters: the peers are built on the server and "me" on the peers,
  // and they are destroyed the other way round.
  TestServer ts;
  test::Peers peers{ts};
  test::Peer& me = peers.Add("me");
};

TEST_F(AccountTest, SpeedMustBeALinkSpeed) {
  // Marked as having answered the ping, so the WinMX check of the next test can't interfere here.
  me.conn->Set(TLocalUser::kAnsweredPing);
  // The refusal ignores the switch for error notices.
  me.user().UserFlags |= kUserNoErrors;
  // 11 and -1 lie just outside the range whose ends, 10 and 0, are accepted below. "4 5" is
  // refused although 4 alone would be valid.
  for (const std::string bad : {"11", "-1", "fast", "", "4 5"})
    EXPECT_THAT(Send(me, 700, bad), ElementsAre("404 不正な回線速度です")) << bad;
  EXPECT_EQ(me.user().Speed, 4);
  // Cleared first, so that finding the flag set afterwards proves the speed change set it.
  me.conn->Clear(TLocalUser::kNeedsSync);
  EXPECT_THAT(Send(me, 700, "10"), IsEmpty());
  EXPECT_EQ(me.user().Speed, 10);
  // The new speed reaches the links with the three-minute task.
  EXPECT_TRUE(me.conn->Has(TLocalUser::kNeedsSync));
  EXPECT_THAT(Send(me, 700, "0"), IsEmpty());
  EXPECT_EQ(me.user().Speed, 0);
}

// Setting the speed one has is a WinMX habit; a client that never answered the server's ping
// is taken for one.
TEST_F(AccountTest, TheSameSpeedAgainPutsTheClientThroughTheWinMXCheck) {
  s().settings.blocked.winmx_detect() = true;
  // Sends the same speed as "me" does below but has answered the ping, so the pair shows that the
  // missing answer decides.
  test::Peer& honest = peers.Add("honest");
  honest.conn->Set(TLocalUser::kAnsweredPing);
  EXPECT_THAT(Send(honest, 700, "4"), IsEmpty());
  EXPECT_NE(s().users->OnlineUsers.Find("honest"), nullptr);

  me.client.Send(700, "4");
  std::optional<Packet> told = me.client.Read(ts.pump());
  ASSERT_TRUE(told);
  EXPECT_EQ(told->payload, "このサーバーではWinMXを使用できません");
  // The connection is closed only after the message has gone out, so the test moves the server's
  // clock on until that happens.
  EXPECT_TRUE(me.client.WaitClosed([&] { ts.Advance(1000); }, 20));
  EXPECT_EQ(s().users->OnlineUsers.Find("me"), nullptr);
}

TEST_F(AccountTest, PasswordChangeReachesTheAccount) {
  // Adds an account for the user already online, so that the password has two places to reach: the
  // online record and the account.
  TRegisteredUser account;
  account.nick = "me";
  ASSERT_TRUE(s().users->RegisteredUsers.Add(account));
  EXPECT_THAT(Send(me, 701, "secret"), ElementsAre("404 パスワードが変更されました"));
  EXPECT_EQ(me.user().Password, HashPassword("secret"));
  EXPECT_EQ(s().users->RegisteredUsers.Find("me")->password, HashPassword("secret"));
  // The same password again changes nothing and says nothing.
  EXPECT_THAT(Send(me, 701, "secret"), IsEmpty());
  EXPECT_THAT(Send(me, 701, ""), ElementsAre("404 引数の数がおかしいです"));
  // A guest's new password waits in its online record for the account made when it leaves.
  test::Peer& guest = peers.Add("guest");
  EXPECT_THAT(Send(guest, 701, "pw2"), ElementsAre("404 パスワードが変更されました"));
  EXPECT_EQ(guest.user().Password, HashPassword("pw2"));
  // No account may appear while the guest is still online.
  EXPECT_EQ(s().users->RegisteredUsers.Find("guest"), nullptr);
}

TEST_F(AccountTest, AdminsChangeThePasswordsOfLowerLevels) {
  test::Peer& admin = peers.Add("boss", kLevelAdmin);
  test::Peer& other = peers.Add("other", kLevelAdmin);
  test::Peer& mod = peers.Add("mod", kLevelModerator);
  TRegisteredUser away;
  away.nick = "Away";
  away.level = kLevelModerator;
  ASSERT_TRUE(s().users->RegisteredUsers.Add(away));

  // Every staff member hears of it, the one who did it too.
  const std::string notice = "404 <boss> meのパスワードを変更しました: ";
  // The nickname is matched without regard to case, while the notice spells it as the record does:
  // "ME" is sent and "me" is reported.
  EXPECT_THAT(Send(admin, 753, "ME newpass"), ElementsAre(notice));
  EXPECT_EQ(me.user().Password, HashPassword("newpass"));
  EXPECT_THAT(Texts(peers.Received(mod)), ElementsAre(notice));
  EXPECT_THAT(Texts(peers.Received(other)), ElementsAre(notice));
  // The user whose password was changed isn't told.
  EXPECT_THAT(Texts(peers.Received(me)), IsEmpty());

  // An account of somebody offline.
  EXPECT_THAT(Send(admin, 753, "away pw"), ElementsAre("404 <boss> Awayのパスワードを変更しました: "));
  EXPECT_EQ(s().users->RegisteredUsers.Find("away")->password, HashPassword("pw"));
  // Empties the staff's queues, so that the check at the end sees only what the refused attempts
  // caused.
  peers.Received(mod);
  peers.Received(other);

  struct Case {
    test::Peer* sender;
    std::string payload;
    std::vector<std::string> replies;
  };
  // An admin is refused for an equal level, which covers the admin's own name too. A moderator and
  // a plain user are refused the command itself, even for a target of lower level or for
  // themselves. The last two rows have an unknown nickname and a missing password.
  for (const Case& k : std::vector<Case>{
           {&admin, "other pw", {"404 パスワードの変更に失敗しました: アクセス拒否"}},
           {&admin, "boss pw", {"404 パスワードの変更に失敗しました: アクセス拒否"}},
           {&mod, "me pw", {"404 アクセス拒否"}},
           {&me, "me pw", {"404 アクセス拒否"}},
           {&admin, "nobody pw", {"404 ユーザーnobodyはオフラインです"}},
           {&admin, "me", {"404 引数の数がおかしいです"}},
       }) {
    EXPECT_EQ(Send(*k.sender, 753, k.payload), k.replies) << k.payload;
  }
  // The refused attempts must leave both passwords as they were and send no notice to other staff.
  EXPECT_EQ(other.user().Password, "");
  EXPECT_EQ(me.user().Password, HashPassword("newpass"));
  EXPECT_THAT(Texts(peers.Received(mod)), IsEmpty());
}

TEST_F(AccountTest, ResumeSearchIsNeverOffered) {
  // The argument plays no part: any text, or none at all as below, gets the same empty 217.
  EXPECT_THAT(Send(me, 215, "anything at all"), ElementsAre("217 "));
  // This connection never logs in, which shows that the command, unlike the data port change, is
  // answered without a login.
  TestClient anonymous;
  ASSERT_TRUE(anonymous.Connect(ts.port()));
  EXPECT_THAT(Texts(test::RepliesTo(ts, anonymous, 215, "")), ElementsAre("217 "));
}

}  // namespace
}  // namespace velkor
