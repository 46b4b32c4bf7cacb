// Private messages (205) between logged-in clients over loopback: delivery, the offline
// answer that also hides an ignoring user, -MSG, muzzled senders, the service nicknames, the
// cut to MaxPrivateMessage, and the text helpers chat shares with them.
#include "chat/messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/server.h"
#include "net/dispatch.h"
#include "net/packet.h"
#include "support/peers.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::Peer;
using test::Texts;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kDenied = "404 アクセス拒否";

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(alice.conn, nullptr);
    ASSERT_NE(bob.conn, nullptr);
  }
  Server& s() { return ts.server(); }
  std::vector<std::string> Send(Peer& p, uint32_t code, const std::string& payload) {
    return Texts(peers.Send(p, code, payload));
  }
  std::vector<std::string> Received(Peer& p) { return Texts(peers.Received(p)); }

  test::TestServer ts;
  test::Peers peers{ts};
  Peer& alice = peers.Add("alice");
  Peer& bob = peers.Add("Bob");
};

TEST_F(MessagesTest, ReachesTheTargetWithTheSendersNick) {
  EXPECT_THAT(Send(alice, 205, "bob hello there  friend"), IsEmpty());
  EXPECT_THAT(Received(bob), ElementsAre("205 alice hello there  friend"));
  // A quoted target is one field; the text is the rest as it came.
  EXPECT_THAT(Send(bob, 205, "\"alice\" \"quoted\" text"), IsEmpty());
  EXPECT_THAT(Received(alice), ElementsAre("205 Bob \"quoted\" text"));
}

TEST_F(MessagesTest, OfflineTargetIsNamedLowerCased) {
  EXPECT_THAT(Send(alice, 205, "NoBody hi"), ElementsAre("404 ユーザーnobodyはオフラインです"));
  EXPECT_THAT(Send(alice, 205, ""), ElementsAre("404 引数の数がおかしいです"));
}

TEST_F(MessagesTest, TargetWithModeMsgHearsNothingAndTheSenderIsNotTold) {
  bob.user().UserFlags |= kUserNoMessages;
  EXPECT_THAT(Send(alice, 205, "bob hi"), IsEmpty());
  EXPECT_THAT(Received(bob), IsEmpty());
}

TEST_F(MessagesTest, IgnoringUserLooksOfflineToUsersButNotToStaff) {
  ASSERT_THAT(Send(bob, 322, "ALICE"), ElementsAre("322 ALICE"));
  // The answer names the target as the sender wrote it, the same as for a user who left.
  EXPECT_THAT(Send(alice, 205, "BOB hi"), ElementsAre("404 ユーザーBOBはオフラインです"));
  EXPECT_THAT(Received(bob), IsEmpty());

  Peer& mod = peers.Add("mod", kLevelModerator);
  ASSERT_THAT(Send(bob, 322, "mod"), ElementsAre("322 mod"));
  EXPECT_THAT(Send(mod, 205, "bob listen"), IsEmpty());
  EXPECT_THAT(Received(bob), ElementsAre("205 mod listen"));
}

TEST_F(MessagesTest, MuzzledSenderMayWriteOnlyToStaff) {
  Peer& admin = peers.Add("boss", kLevelAdmin);
  alice.user().UserFlags |= kUserMuzzled;
  EXPECT_THAT(Send(alice, 205, "boss please"), IsEmpty());
  EXPECT_THAT(Received(admin), ElementsAre("205 alice please"));
  EXPECT_THAT(Send(alice, 205, "bob psst"), ElementsAre(kDenied));
  EXPECT_THAT(Received(bob), IsEmpty());
  // The offline answer comes before the muzzle is looked at.
  EXPECT_THAT(Send(alice, 205, "gone x"), ElementsAre("404 ユーザーgoneはオフラインです"));
}

TEST_F(MessagesTest, ServiceNicknamesReachTheServicesNotAUser) {
  Peer& mod = peers.Add("mod", kLevelModerator);
  EXPECT_THAT(Send(alice, 205, "OperServ help"), ElementsAre("205 OperServ アクセス拒否"));
  EXPECT_THAT(Send(alice, 205, "operserv"), ElementsAre("205 OperServ アクセス拒否"));
  std::vector<std::string> help = Send(mod, 205, "operserv help");
  ASSERT_FALSE(help.empty());
  EXPECT_EQ(help.front(), "205 OperServ OperServのコマンドリスト :");
  EXPECT_THAT(Send(alice, 205, "NickServ register"), IsEmpty());
  help = Send(alice, 205, "chanserv help");
  ASSERT_FALSE(help.empty());
  EXPECT_EQ(help.front(), "205 ChanServ ChanServのコマンドリスト :");
  EXPECT_THAT(Send(mod, 205, "OperServ config max_users"), ElementsAre("205 OperServ max_users = 500"));
}

TEST_F(MessagesTest, LongTextIsCutToMaxPrivateMessage) {
  EXPECT_THAT(Send(alice, 205, "bob " + std::string(2000, 'x')), IsEmpty());
  EXPECT_THAT(Received(bob), ElementsAre("205 alice " + std::string(1024, 'x')));

  // A character the limit falls into is left out whole.
  const std::string kana = "\xE3\x81\x82";  // one character, three bytes
  Send(alice, 205, "bob " + std::string(1022, 'y') + kana);
  EXPECT_THAT(Received(bob), ElementsAre("205 alice " + std::string(1022, 'y')));
  Send(alice, 205, "bob " + std::string(1021, 'y') + kana + "z");
  EXPECT_THAT(Received(bob), ElementsAre("205 alice " + std::string(1021, 'y') + kana));
}

// Whatever the configured limit, the delivery stays one packet a client can read, and any
// bytes pass as they are.
TEST_F(MessagesTest, AnyContentArrivesInOneReadablePacket) {
  s().settings.channels.max_private_message = 100000;
  Peer& longname = peers.Add("a234567890123456789");
  const std::string filler = "bob " + std::string(kMaxPayload - 4, 'z');
  EXPECT_THAT(Send(longname, 205, filler), IsEmpty());
  std::vector<test::Packet> got = peers.Received(bob);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, 205u);
  EXPECT_EQ(got[0].payload.size(), kMaxPayload);

  std::string binary = "bob ";
  for (int b = 0; b < 256; ++b) binary += static_cast<char>(b);
  EXPECT_THAT(Send(alice, 205, binary), IsEmpty());
  got = peers.Received(bob);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].payload, "alice " + binary.substr(4));
}

TEST_F(MessagesTest, EmptyTextIsStillDelivered) {
  EXPECT_THAT(Send(alice, 205, "bob"), IsEmpty());
  EXPECT_THAT(Received(bob), ElementsAre("205 alice "));
}

TEST_F(MessagesTest, MessagesBeforeTheLoginAreIgnored) {
  test::TestClient anonymous;
  ASSERT_TRUE(anonymous.Connect(ts.port()));
  EXPECT_THAT(test::RepliesTo(ts, anonymous, 205, "bob hi"), IsEmpty());
  EXPECT_THAT(Received(bob), IsEmpty());
}

TEST_F(MessagesTest, TheOperatorReceivesMessagesInTheWindow) {
  const std::string console = s().users->ConsoleUser->OnlineUser->Nick;
  EXPECT_THAT(Send(alice, 205, console + " hello operator"), IsEmpty());
  ts.Pump(3);
  EXPECT_THAT(ts.frontend().console, testing::Contains("205 alice hello operator"));
}

// A user of another server writes through its server; the muzzle is that server's to apply,
// the ignore list is ours.
TEST_F(MessagesTest, RemoteSendersReachLocalUsersUnderTheirIgnoreList) {
  TOnlineUser record;
  record.Nick = "faraway";
  record.Level = kLevelUser;
  record.UserFlags = kUserMuzzled;
  record.Server = reinterpret_cast<TServer*>(&record);  // any non-null link
  TOnlineUser* remote = s().users->OnlineUsers.Add(record);
  ASSERT_NE(remote, nullptr);
  auto sendAsRemote = [&](const std::string& payload) {
    s().current.user = remote;
    s().current.connection = nullptr;
    s().current.cmd = TNapCmd{205, payload};
    ProcessCommand(s(), nullptr, kQueryServerUser);
  };
  sendAsRemote("bob from afar");
  EXPECT_THAT(Received(bob), ElementsAre("205 faraway from afar"));
  ASSERT_THAT(Send(bob, 322, "faraway"), ElementsAre("322 faraway"));
  sendAsRemote("bob again");
  EXPECT_THAT(Received(bob), IsEmpty());
}

TEST_F(MessagesTest, WantQueueFromASilentClientEndsItWhenWinMXIsDetected) {
  s().settings.blocked.winmx_detect() = true;
  bob.conn->Set(TLocalUser::kAnsweredPing);
  EXPECT_THAT(Send(bob, 205, "alice //WantQueue"), IsEmpty());
  EXPECT_THAT(Received(alice), ElementsAre("205 Bob //WantQueue"));

  alice.client.Send(205, "bob //WantQueue");
  std::optional<test::Packet> told = alice.client.Read(ts.pump());
  ASSERT_TRUE(told);
  EXPECT_EQ(told->payload, "このサーバーではWinMXを使用できません");
  EXPECT_TRUE(alice.client.WaitClosed([&] { ts.Advance(1000); }, 20));
  EXPECT_EQ(s().users->OnlineUsers.Find("alice"), nullptr);
  EXPECT_THAT(Received(bob), IsEmpty());
}

TEST(FormattingTags, AreRemovedCaseSensitivelyInTheirOrder) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : std::vector<Case>{
           {"<b>hi</b>", "hi"},
           {"<B>hi</B>", "<B>hi</B>"},
           {"<red>al<u>l</u> <gray>in</silver>", "all in</silver>"},
           {"no tags <here>", "no tags <here>"},
           {"only < one side", "only < one side"},
           {"<b>", ""},
           // Removing one tag can complete a later one, which then goes too; an earlier one stays.
           {"<<b>u>x", "x"},
           {"<<u>b>x", "<b>x"},
           {"<bold><underline>x</underline></bold><fuchsia>", "x"},
           {"", ""},
       }) {
    EXPECT_EQ(RemoveFormattingTags(c.in), c.out) << c.in;
  }
}

TEST(CutText, KeepsWholeCharacters) {
  const std::string a = "\xC3\xA9";          // two bytes
  const std::string kana = "\xE3\x81\x82";   // three bytes
  const std::string emoji = "\xF0\x9F\x98\x80";  // four bytes
  struct Case {
    std::string in;
    size_t max;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{
           {"abcdef", 3, "abc"},
           {"abc", 3, "abc"},
           {"abc", 0, ""},
           {"ab" + a, 3, "ab"},
           {"ab" + a, 4, "ab" + a},
           {"a" + kana + "b", 2, "a"},
           {"a" + kana + "b", 3, "a"},
           {"a" + kana + "b", 4, "a" + kana},
           {emoji + emoji, 7, emoji},
           // Bytes that are not UTF-8 are cut where they stand.
           {"ab\x80\x80\x80\x80", 4, "ab\x80\x80"},
           {"\xFF\x80\x80", 2, "\xFF\x80"},
       }) {
    EXPECT_EQ(CutText(c.in, c.max), c.out) << c.in << " " << c.max;
  }
}

}  // namespace
}  // namespace velkor
