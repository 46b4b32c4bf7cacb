// The moderation commands, played by a session of an Elite, an Admin, a Moderator and two
// users: each command with its permissions, refusals, notices and effects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/admin.h"
#include "config/message_ids.h"
#include "server/server.h"
#include "support/session.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::ConnectAs;
using test::TestClient;
using test::TestServer;

// Each test starts with a fresh server and the same five users logged in. Send queues a command,
// and Next, All and Got run the server while they read the replies. Where no reply is awaited, a
// test calls Pump before it looks at the server's state.
class ModerationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto [client, nick, level] : {std::tuple{&elite, "eve", kLevelElite}, {&admin, "adam", kLevelAdmin},
                                       {&mod, "mona", kLevelModerator}, {&alice, "alice", kLevelUser},
                                       {&bob, "bob", kLevelUser}}) {
      TLocalUser* c = ConnectAs(ts, *client, nick, static_cast<uint8_t>(level));
      ASSERT_TRUE(c) << nick;
      conns[nick] = c;
    }
  }

  Server& s() { return ts.server(); }
  std::string Msg(int id) { return s().Msg(id); }
  // The next packet as "<code> <payload>".
  std::string Next(TestClient& c) {
    auto p = c.Read(ts.pump());
    // The placeholder makes a missing packet fail as a readable comparison.
    return p ? std::to_string(p->code) + " " + p->payload : "(nothing)";
  }
  // Every packet that arrives within a few passes.
  std::vector<std::string> All(TestClient& c) {
    std::vector<std::string> out;
    while (auto p = c.Read(ts.pump(), 6)) out.push_back(std::to_string(p->code) + " " + p->payload);
    return out;
  }
  // Reads the client's queue to its end before searching, so packets that do not match are lost as
  // well. A second Got on the same client sees just what arrived later.
  bool Got(TestClient& c, const std::string& line) {
    for (const std::string& l : All(c))
      if (l == line) return true;
    return false;
  }
  // Looks the nickname up anew on every call, so it gives null once the server has dropped the
  // user.
  TOnlineUser* Online(const std::string& nick) { return s().users->OnlineUsers.Find(nick); }

  // Declared before the clients and therefore destroyed after them, so the server outlives their
  // connections.
  TestServer ts;
  TestClient elite, admin, mod, alice, bob;
  std::map<std::string, TLocalUser*> conns;
};

// The target must stand below the sender: alice cannot kill bob, her equal, nor can an Admin kill
// an Elite. Everything after the nickname is the reason, without quotes. The victim is told first
// and then dropped, and other staff get a notice with the reason.
TEST_F(ModerationTest, KillNeedsALowerTargetAndDropsIt) {
  alice.Send(610, "bob");
  EXPECT_EQ(Next(alice), "404 アクセス拒否");
  admin.Send(610, "eve");
  EXPECT_EQ(Next(admin), "404 アクセス拒否");
  mod.Send(610, "nobody");
  EXPECT_EQ(Next(mod), "404 ユーザーnobodyはオフラインです");
  mod.Send(610, "bob flooding the lobby");
  EXPECT_EQ(Next(bob), "404 " + Msg(msg::KICKMSG));
  EXPECT_TRUE(Got(admin, "404 " + s().messages.Msg5(msg::KICK, "mona", "bob", "flooding the lobby")));
  // Gives the server a few passes to finish the disconnection.
  ts.Pump(5);
  EXPECT_EQ(Online("bob"), nullptr);
  // A killed plain user waits out the reconnect delay.
  EXPECT_TRUE(IsRefusedAddress(s(), "127.0.0.1"));
}

// Levels may be given by name or by number. A sender can neither touch a user above it nor, as the
// Moderator here, hand out its own level.
TEST_F(ModerationTest, SetLevelRules) {
  mod.Send(606, "alice 2");  // not below the requester's own level
  EXPECT_EQ(Next(mod), "404 アクセス拒否");
  elite.Send(606, "alice wizard");
  EXPECT_EQ(Next(elite), "404 " + s().messages.Msg1(msg::INVALIDLEVEL, "wizard"));
  admin.Send(606, "eve 1");
  EXPECT_EQ(Next(admin), "404 アクセス拒否");
  elite.Send(606, "alice admin");
  // The notice carries both the level's name and its number, though the command named it in lower
  // case.
  const std::string notice = "404 " + s().messages.Msg5(msg::LEVEL_CHANGED, "eve", "alice", "Admin", int64_t{3});
  EXPECT_TRUE(Got(mod, notice));
  EXPECT_EQ(Online("alice")->Level, kLevelAdmin);
  ASSERT_NE(s().users->RegisteredUsers.Find("alice"), nullptr);
  // The online row and the stored account both have to change; otherwise the new level would be
  // lost at the next login.
  EXPECT_EQ(s().users->RegisteredUsers.Find("alice")->level, kLevelAdmin);
  elite.Send(606, "ghost 1");
  EXPECT_TRUE(Got(elite, "404 そのようなユーザーはいません"));
  // Promoted, alice hears the staff; demoted again, she does not.
  All(alice);
  // A speed change serves as a probe here, since its notice goes to staff.
  mod.Send(625, "bob 9");
  EXPECT_TRUE(Got(alice, "404 " + s().messages.Msg5(msg::SPEED_CHANGED, "mona", "bob", int64_t{9})));
  elite.Send(606, "alice 1");
  ts.Pump(5);
  All(alice);
  // Uses another speed than before, because setting the current one again is refused and would
  // send no notice, whatever alice's level.
  mod.Send(625, "bob 8");
  EXPECT_FALSE(Got(alice, "404 " + s().messages.Msg5(msg::SPEED_CHANGED, "mona", "bob", int64_t{8})));
}

// Nuke removes the account and the connection together. The reason reaches staff, while the victim
// gets a fixed text.
TEST_F(ModerationTest, NukeDisconnectsAndDeletesTheAccount) {
  mod.Send(611, "adam");
  EXPECT_EQ(Next(mod), "404 [localhost] アカウント削除失敗: アクセス拒否");
  // The test adds the account itself, so that there is one to delete.
  TRegisteredUser account;
  account.nick = "bob";
  ASSERT_TRUE(s().users->RegisteredUsers.Add(account));
  admin.Send(611, "bob spam");
  EXPECT_EQ(Next(bob), "404 " + Msg(msg::NUKEMSG));
  EXPECT_TRUE(Got(mod, "404 " + s().messages.Msg5(msg::ACCOUNT_DELETED, "adam", "bob", "spam")));
  EXPECT_EQ(s().users->RegisteredUsers.Find("bob"), nullptr);
  EXPECT_EQ(Online("bob"), nullptr);
  admin.Send(611, "nobody");
  EXPECT_TRUE(Got(admin, "404 そのようなユーザーはいません"));
}

// The muzzled user hears the reason, staff hear who did it, and a repeated command in either
// direction is answered with an error to the sender.
TEST_F(ModerationTest, MuzzleAndUnmuzzle) {
  mod.Send(622, "alice talk less");
  EXPECT_EQ(Next(alice), "404 " + s().messages.Msg1(msg::MUZZLE3, "talk less"));
  EXPECT_TRUE(Online("alice")->UserFlags & kUserMuzzled);
  EXPECT_TRUE(Got(admin, "404 " + s().messages.Msg5(msg::MAIN_MUZZLE, "alice", "mona") + " : talk less"));
  mod.Send(622, "alice");
  EXPECT_TRUE(Got(mod, "404 " + Msg(msg::MUZZLE1)));
  mod.Send(623, "alice");
  // Next also proves that the refused second muzzle sent alice nothing, as that packet would come
  // first.
  EXPECT_EQ(Next(alice), "404 " + Msg(msg::UNMUZZLE3));
  EXPECT_FALSE(Online("alice")->UserFlags & kUserMuzzled);
  mod.Send(623, "alice");
  EXPECT_TRUE(Got(mod, "404 " + Msg(msg::UNMUZZLE1)));
}

// With nobody online, the level to compare and the flag to set are those of the stored account.
// The Moderator is refused for the Elite "boss", whose flag stays clear, and succeeds with
// "plain".
TEST_F(ModerationTest, MuzzlingAnOfflineAccountComparesItsLevel) {
  TRegisteredUser boss;
  boss.nick = "boss";
  boss.level = kLevelElite;
  ASSERT_TRUE(s().users->RegisteredUsers.Add(boss));
  TRegisteredUser plain;
  plain.nick = "plain";
  ASSERT_TRUE(s().users->RegisteredUsers.Add(plain));
  mod.Send(622, "boss");
  EXPECT_EQ(Next(mod), "404 アクセス拒否");
  EXPECT_FALSE(s().users->RegisteredUsers.Find("boss")->flags & kUserMuzzled);
  mod.Send(622, "plain");
  ts.Pump(5);
  EXPECT_TRUE(s().users->RegisteredUsers.Find("plain")->flags & kUserMuzzled);
  mod.Send(623, "plain");  // unmuzzling an offline account clears its flag
  ts.Pump(5);
  EXPECT_FALSE(s().users->RegisteredUsers.Find("plain")->flags & kUserMuzzled);
}

// The two ban commands order their fields differently: 612 takes the reason before the duration,
// 8116 the duration before the reason. Both fill the same list, which 615 shows and 614 shortens.
TEST_F(ModerationTest, BansByCommandAreTimedListedRemovedAndExpire) {
  mod.Send(612, "spammer \"too much\" 120");  // three fields, numeric third: a timed ban
  ts.Pump(5);
  // A reference to the live list, so later checks see each change without fetching it again.
  TBanList& bans = s().admin->BanList;
  ASSERT_EQ(bans.Count(), 1u);
  EXPECT_EQ(bans.Items(0).expires - bans.Items(0).time, 120u);
  EXPECT_EQ(bans.Items(0).reason, "too much");
  mod.Send(8116, "briefly 30");  // under a minute: nothing
  mod.Send(8116, "forever 0 always");
  mod.Send(612, "plain reason given");
  ts.Pump(5);
  ASSERT_EQ(bans.Count(), 3u);
  EXPECT_EQ(bans.Items(1).expires, 0u);
  // The third field, "given", is not a number, so both words form the reason and the default
  // length applies: 31 days of 86400 seconds.
  EXPECT_EQ(bans.Items(2).expires - bans.Items(2).time, 2678400u);
  All(mod);
  mod.Send(615, "");
  std::vector<std::string> lines = All(mod);
  // Three rows with code 616, then an empty 615 that marks the end.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].rfind("616 spammer * \"too much\" ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[3], "615 ");
  mod.Send(614, "forever");
  ts.Pump(5);
  EXPECT_EQ(bans.IndexOf("forever"), -1);
  // The timed ban ends with the minute's expiry.
  ts.clock().Advance(121000);
  // ExpireBans is given no time, so the server's own has to be brought up to date first.
  s().RefreshTime();
  ExpireBans(s());
  EXPECT_EQ(bans.IndexOf("spammer"), -1);
  EXPECT_EQ(bans.Count(), 1u);
  alice.Send(612, "x");
  EXPECT_EQ(Next(alice), "404 アクセス拒否");
}

// A second server starts in the same folder after the first has stopped, so the ban can only come
// from disk. It is permanent, so it cannot run out in between.
TEST_F(ModerationTest, BansMadeByCommandSurviveARestart) {
  const std::string dir = ts.program_dir();
  mod.Send(8116, "lasting 0 \"for good\"");
  ts.Pump(5);
  ts.Stop();
  TestServer again({}, dir);
  TBanList& bans = again.server().admin->BanList;
  ASSERT_EQ(bans.Count(), 1u);
  EXPECT_EQ(bans.Items(0).nick, "lasting");
  EXPECT_EQ(bans.Items(0).reason, "for good");
}

TEST_F(ModerationTest, DataPortAndSpeed) {
  mod.Send(613, "alice 7000");
  EXPECT_EQ(Next(mod), "404 alter_port(): アクセス拒否");
  // 70000 is above 65535, the highest port number.
  admin.Send(613, "alice 70000");
  EXPECT_EQ(Next(admin), "404 70000は不正なポートです");
  admin.Send(613, "alice 7000 moved");
  // Alice's client receives the port alone; the word "moved" is not passed on to her.
  EXPECT_EQ(Next(alice), "613 7000");
  EXPECT_EQ(Online("alice")->DataPort, 7000);
  All(mod);  // the staff notice of the change
  mod.Send(625, "alice 11");
  EXPECT_EQ(Next(mod), "404 不正な回線速度です");
  mod.Send(625, "alice 8");
  EXPECT_TRUE(Got(admin, "404 " + s().messages.Msg5(msg::SPEED_CHANGED, "mona", "alice", int64_t{8})));
  EXPECT_EQ(Online("alice")->Speed, 8);
  // Setting the value already in force is refused, and the sender is told so.
  mod.Send(625, "alice 8");
  EXPECT_TRUE(Got(mod, "404 aliceの回線速度はすでに8です"));
}

TEST_F(ModerationTest, WallopsReachStaffAnnouncementsReachEverybody) {
  // Set directly on the online row, to turn wallops off for this one Admin.
  Online("adam")->UserFlags |= kUserNoWallops;
  mod.Send(627, "staff only");
  EXPECT_TRUE(Got(elite, "627 mona staff only"));
  EXPECT_FALSE(Got(admin, "627 mona staff only"));
  EXPECT_FALSE(Got(alice, "627 mona staff only"));
  All(mod);  // its own wallop
  // A Moderator may send wallops but not announcements.
  mod.Send(628, "all of you");
  EXPECT_EQ(Next(mod), "404 アクセス拒否");
  elite.Send(628, "all of you");
  EXPECT_TRUE(Got(alice, "628 eve all of you"));
  EXPECT_TRUE(Got(elite, "628 eve all of you"));
  EXPECT_FALSE(Got(admin, "628 eve all of you"));  // -WALLOP hides announcements too
}

// "1" asks for the cloak and is refused if it is already on, while an empty argument switches the
// present state, here from hidden to visible.
TEST_F(ModerationTest, CloakTogglesAndRefusesRepeats) {
  mod.Send(652, "1");
  EXPECT_TRUE(Got(mod, "404 あなたは隠れました"));
  EXPECT_TRUE(Online("mona")->UserFlags & kUserCloaked);
  mod.Send(652, "1");
  EXPECT_TRUE(Got(mod, "404 " + Msg(msg::ERRCLOAKED)));
  mod.Send(652, "");
  EXPECT_TRUE(Got(mod, "404 あなたはもう隠れていません"));
  EXPECT_FALSE(Online("mona")->UserFlags & kUserCloaked);
  alice.Send(652, "1");
  EXPECT_EQ(Next(alice), "404 [localhost] cloak失敗: アクセス拒否");
}

TEST_F(ModerationTest, RestartVersionAndRedirect) {
  admin.Send(800, "");
  EXPECT_EQ(Next(admin), "404 アクセス拒否");
  elite.Send(8104, "");
  ts.Pump(5);
  // The restart is only noted at the front end and the server keeps answering, so the test can go
  // on with the same clients.
  EXPECT_TRUE(ts.frontend().restart);
  EXPECT_EQ(s().StoppedBy, "eve");
  alice.Send(801, "");
  // A plain user may ask for the version, which comes as three packets.
  EXPECT_EQ(All(alice), (std::vector<std::string>{"404 --", "404 Velkor 2.3.0 (build 103 - 1 November 2002)", "404 --"}));
  admin.Send(821, "alice other.example 8888");
  EXPECT_EQ(Next(admin), "404 アクセス拒否");
  elite.Send(821, "alice other.example 8888");
  // The redirected client gets the command without its own nickname, just the host and the port.
  EXPECT_EQ(Next(alice), "821 other.example 8888");
  elite.Send(822, "bob meta.example");
  EXPECT_EQ(Next(bob), "822 meta.example");
}

TEST_F(ModerationTest, UserListFiltersAndColumns) {
  Online("bob")->UserFlags |= kUserCloaked;
  Online("alice")->SharedCount = 3;
  All(mod);
  mod.Send(831, "");
  std::vector<std::string> lines = All(mod);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "831 ");
  // Captures lines by reference, so it searches the newer answer once lines is assigned again
  // below. The blank after the nickname keeps "bob" from matching a longer name.
  auto listed = [&lines](const std::string& nick) {
    for (const std::string& l : lines)
      if (l.rfind("832 " + nick + " ", 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(listed("alice"));
  EXPECT_FALSE(listed("bob"));  // cloaked users only with -cl
  // Hidden users are included, staff such as mona are left out, and addresses must fit 127.*.
  // Alice's row then holds her nickname, address and the share count set above.
  mod.Send(831, "* -cl -u -showshared -ip 127.*");
  lines = All(mod);
  EXPECT_TRUE(listed("bob"));
  EXPECT_FALSE(listed("mona"));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "832 alice 127.0.0.1 3"), lines.end());
  mod.Send(831, "* -ip 10.*");
  // A filter that nobody passes still gets the closing 831, so a client knows that the list is
  // complete.
  EXPECT_EQ(All(mod), (std::vector<std::string>{"831 "}));
  alice.Send(831, "");
  EXPECT_EQ(Next(alice), "404 アクセス拒否");
}

}  // namespace
}  // namespace velkor
