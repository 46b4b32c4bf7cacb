// The extended operator commands: user modes hiding exactly their notices, registration by
// command, file blocks, server lists, transfer counters, friends, ghosts, statistics and
// whowas, with their permissions and reply forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/admin.h"
#include "config/message_ids.h"
#include "server/server.h"
#include "share/share.h"
#include "support/session.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::ConnectAs;
using test::TestClient;
using test::TestServer;

// Runs one server with an administrator, a moderator and a plain user already logged in, so a test
// can send the same command at different levels. Replies are compared as text: the reply code, a
// space, then the payload. The logins are asserted, so a failed one ends the test before its body
// uses a client that is not logged in.
class OperatorCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ConnectAs(ts, admin, "adam", kLevelAdmin));
    ASSERT_TRUE(ConnectAs(ts, mod, "mona", kLevelModerator));
    ASSERT_TRUE(ConnectAs(ts, alice, "alice", kLevelUser));
  }
  Server& s() { return ts.server(); }
  // Reads until a read brings nothing, in order of arrival. That suits replies of several lines,
  // shows that nothing else came, and empties a client's queue before the line that matters.
  std::vector<std::string> All(TestClient& c) {
    std::vector<std::string> out;
    while (auto p = c.Read(ts.pump(), 6)) out.push_back(std::to_string(p->code) + " " + p->payload);
    return out;
  }
  // A missing reply becomes "(nothing)", so the comparison fails with readable text and an empty
  // result is not dereferenced.
  std::string Next(TestClient& c) {
    auto p = c.Read(ts.pump());
    return p ? std::to_string(p->code) + " " + p->payload : "(nothing)";
  }
  // Looks the nick up afresh on each call and gives nullptr once the user is gone, which the ghost
  // test relies on after its kick.
  TOnlineUser* Online(const std::string& nick) { return s().users->OnlineUsers.Find(nick); }

  // Declared before the clients, so it is destroyed after them.
  TestServer ts;
  TestClient admin, mod, alice;
};

TEST_F(OperatorCommandsTest, UserModesHideExactlyTheirCategories) {
  mod.Send(10203, "-WALLOP -VAR");
  ts.Pump(5);
  // A set bit means the category is hidden, so "-WALLOP" sets a bit and "+ERROR" clears one.
  const uint32_t flags = Online("mona")->UserFlags;
  EXPECT_TRUE(flags & kUserNoWallops);
  EXPECT_TRUE(flags & kUserNoVarNotices);
  EXPECT_FALSE(flags & kUserNoBanNotices);
  // A plain user may change only ERROR and ANNOUNCE.
  alice.Send(10203, "-WALLOP -VAR -ERROR");
  ts.Pump(5);
  // The words a plain user may not use are passed over one by one, and -ERROR in the same command
  // still takes effect.
  EXPECT_EQ(Online("alice")->UserFlags & (kUserNoWallops | kUserNoVarNotices), 0u);
  EXPECT_TRUE(Online("alice")->UserFlags & kUserNoErrors);
  // The notices themselves: a hidden category stays away, the others arrive.
  NotifyStaff(s(), 404, kStaffVar, "var notice", true);
  NotifyStaff(s(), 404, kStaffBan, "ban notice", true);
  EXPECT_EQ(All(mod), (std::vector<std::string>{"404 ban notice"}));
  mod.Send(10203, "NONE +ERROR");
  ts.Pump(5);
  // The mask 0xFFFFEC leaves out bits 0, 1 and 4. Within it NONE sets every bit, and +ERROR, read
  // after it, clears kUserNoErrors again.
  EXPECT_EQ(Online("mona")->UserFlags & 0xFFFFEC, 0xFFFFECu & ~kUserNoErrors);
  mod.Send(10203, "");
  // An empty payload changes nothing and is answered with the categories still shown.
  EXPECT_EQ(Next(mod), "10203 ERROR");
  mod.Send(10203, "ALL");
  ts.Pump(5);
  mod.Send(10203, "");
  EXPECT_EQ(Next(mod),
            "10203 ERROR ANNOUNCE BAN CHANGE KILL LEVEL SERVER MUZZLE PORT WALLOP CLOAK FLOOD MSG WHOIS BROWSE MOTD "
            "FRIEND CHANNEL REGISTER VAR PING");
}

TEST_F(OperatorCommandsTest, UserModeHelpShowsWhatTheLevelMayUse) {
  alice.Send(10203, "help");
  std::vector<std::string> lines = All(alice);
  // A heading, the two modes open to this level, the note about the others and the closing dot.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "404 ユーザーモードのヘルプ - 利用できるモードの一覧 :");
  EXPECT_EQ(lines[1], "404 ERROR    \t - エラーメッセージを表示/非表示");
  EXPECT_EQ(lines[3], "404 その他のモードはmods+のみ利用できます。");
  EXPECT_EQ(lines[4], "404 .");
  mod.Send(10203, "HELP");
  lines = All(mod);
  // A heading, the 21 modes of the ALL reply above and the closing dot. BAN stands where the plain
  // user got the note, so that note is absent here.
  ASSERT_EQ(lines.size(), 23u);
  EXPECT_EQ(lines[3], "404 BAN     \t\t - Ban/Ban解除の告知を表示/非表示");
}

TEST_F(OperatorCommandsTest, RegistrationByCommand) {
  alice.Send(10200, "newbie secret");  // a User cannot make a User
  EXPECT_EQ(Next(alice), "404 アクセス拒否");
  mod.Send(10200, "newbie secret mail@example 2");  // nor a Moderator a Moderator
  EXPECT_EQ(Next(mod), "404 アクセス拒否");
  mod.Send(10200, "newbie secret");
  const std::string notice = "404 " + s().messages.Msg5(msg::REGOK2, "mona", "newbie", "User");
  EXPECT_EQ(Next(mod), notice);
  const TRegisteredUser* account = s().users->RegisteredUsers.Find("newbie");
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->level, kLevelUser);
  // The record holds the hash of the password, not the text sent, so the comparison has to hash as
  // well.
  EXPECT_EQ(account->password, HashPassword("secret"));
  mod.Send(10200, "newbie other");
  EXPECT_EQ(Next(mod), "404 " + s().messages.Msg1(msg::REGEXISTS, "newbie"));
  mod.Send(10200, "alice");  // an online user's own record
  EXPECT_EQ(Next(mod), "404 " + s().messages.Msg5(msg::REGOK2, "mona", "alice", "User"));
  mod.Send(10200, "alice");
  // A repeat without a password gets ALREADYREGISTERED with the level, whereas the repeat with a
  // password above got REGEXISTS.
  EXPECT_EQ(Next(mod), "404 " + s().messages.Msg5(msg::ALREADYREGISTERED, "User", "alice"));
}

TEST_F(OperatorCommandsTest, FileBlocksAddListAndRemove) {
  mod.Send(8105, "a");  // a single short argument does nothing
  mod.Send(8105, "Foo Bar");
  mod.Send(8105, "Foo Bar");
  ts.Pump(5);
  // Held by reference, so the check after the removal sees the list as it is then.
  const BlockList& blocks = KeywordIndex(s()).block_list();
  // Adding the same words twice leaves one pattern.
  ASSERT_EQ(blocks.Patterns().size(), 1u);
  mod.Send(8107, "");
  EXPECT_EQ(All(mod), (std::vector<std::string>{"8107 foo bar ", "8107 "}));
  // The pattern was stored as "foo bar"; removal finds it although the words come in another
  // order.
  mod.Send(8106, "bar foo");
  ts.Pump(5);
  EXPECT_TRUE(blocks.Patterns().empty());
  alice.Send(8105, "Foo Bar");
  EXPECT_EQ(Next(alice), "404 アクセス拒否");
}

TEST_F(OperatorCommandsTest, ServerListsAndTransferCounters) {
  alice.Send(8109, "x");
  // The closing line repeats the argument that was sent.
  EXPECT_EQ(All(alice), (std::vector<std::string>{"404 localhost Admin", "8109 x"}));
  mod.Send(8119, "");
  std::vector<std::string> lines = All(mod);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "404 localhost  \tlocalhost");
  alice.Send(8112, "1 2 3 x");
  ts.Pump(5);
  mod.Send(8113, "alice");
  // The fourth counter was sent as "x", which is no number and reads back as -1.
  EXPECT_EQ(Next(mod), "8113 alice 1 2 3 -1");
  mod.Send(8113, "nobody");
  EXPECT_EQ(Next(mod), "404 ユーザーnobodyはオフラインです");
}

TEST_F(OperatorCommandsTest, FriendsListForAdmins) {
  mod.Send(8115, "add pal");
  EXPECT_EQ(Next(mod), "404 アクセス拒否");
  admin.Send(8115, "add Pal");
  EXPECT_EQ(Next(admin), "404 " + s().messages.Msg5(msg::ADDFRIEND, "adam", "pal"));
  EXPECT_TRUE(s().users->FriendsList.Contains("pal", false));
  admin.Send(8115, "add alice");
  // Discards the confirmation, so the next read starts with the list itself.
  All(admin);
  admin.Send(8115, "list");
  std::vector<std::string> lines = All(admin);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "404 Friend:        \t\tTime online:");
  // Only the start is compared, because the time online follows it. The friend who is offline,
  // "pal", is listed by name alone.
  EXPECT_EQ(lines[1].rfind("404 alice    \t\t", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "404 pal");
  EXPECT_EQ(lines[3], "404 .");
  admin.Send(8115, "remove pal");
  EXPECT_EQ(Next(admin), "404 " + s().messages.Msg5(msg::REMOVEFRIEND, "adam", "pal"));
  admin.Send(8115, "juggle");
  // An unknown subcommand gets the same answer as a wrong number of arguments.
  EXPECT_EQ(Next(admin), "404 引数の数がおかしいです");
}

TEST_F(OperatorCommandsTest, GhostsFromTheSameAddressOnly) {
  TestClient ghost;
  ASSERT_TRUE(ConnectAs(ts, ghost, "ghosty", kLevelUser));
  All(alice);
  alice.Send(8120, "");
  std::vector<std::string> lines = All(alice);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "404 ghosty localhost"), lines.end());
  EXPECT_EQ(lines.back(), "8120 ");
  // Written straight into the online record; all the test clients connect from one address, so a
  // foreign one has to be made up.
  Online("ghosty")->IP = 0x0100000a;  // seen from another address now
  alice.Send(8120, "ghosty");
  EXPECT_EQ(Next(alice), "404 アクセス拒否");
  Online("ghosty")->IP = Online("alice")->IP;
  // Empties the moderator's queue, so that the next line read is the kick notice.
  All(mod);
  alice.Send(8120, "ghosty");
  EXPECT_EQ(Next(mod), "404 " + s().messages.Msg5(msg::KICK, "alice", "ghosty", "ゴースト"));
  // The kicked user leaves the online list only once the loop has run.
  ts.Pump(5);
  EXPECT_EQ(Online("ghosty"), nullptr);
}

TEST_F(OperatorCommandsTest, StatisticsUserServerAndWhowas) {
  mod.Send(10115, "");
  std::string stats = Next(mod);
  EXPECT_EQ(stats.rfind("10115 3 0 3 0 0 0 ", 0), 0u) << stats;
  // Sixteen spaces mean sixteen fields after the code. Only the first six are compared by value.
  EXPECT_EQ(std::count(stats.begin(), stats.end(), ' '), 16);
  alice.Send(10118, "");
  // The three logins alone add nothing to this table; the entry below comes from the direct
  // ClientStatsCount call.
  EXPECT_EQ(All(alice), (std::vector<std::string>{"10118 "}));
  ClientStatsCount(s(), "test client 1.0");
  alice.Send(10118, "");
  EXPECT_EQ(All(alice), (std::vector<std::string>{"10118 \"test client 1.0\" 1", "10118 "}));
  mod.Send(10119, "alice");
  EXPECT_EQ(Next(mod), "404 " + s().messages.Msg5(msg::USERSERVER, "alice", "localhost"));
  // Whowas of an online user, then of one who left.
  mod.Send(10121, "alice");
  std::string online = Next(mod);
  EXPECT_EQ(online.rfind("10121 alice " + std::to_string(Online("alice")->IP) + " localhost ", 0), 0u) << online;
  alice.Send(10121, "mona");
  std::string plain = Next(alice);
  // A plain user gets 0 where a moderator gets the address number.
  EXPECT_EQ(plain.rfind("10121 mona 0 localhost ", 0), 0u) << plain;
  KickUser(s(), Online("alice"), "");
  ts.Pump(5);
  mod.Send(10121, "alice");
  std::vector<std::string> lines = All(mod);
  // For a user who left, the remembered record comes first and the offline message after it.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("10121 alice ", 0), 0u);
  // The quoted client name is 15 characters plus two quotes, hence 17.
  EXPECT_EQ(lines[0].substr(lines[0].size() - 17), "\"test client 1.0\"") << lines[0];
  EXPECT_EQ(lines[1], "404 ユーザーaliceはオフラインです");
}

}  // namespace
}  // namespace velkor
