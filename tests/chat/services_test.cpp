// The service nicknames and the ">admin" sub-commands: words become commands, and the
// answers come back as the service's 205 lines or as the channel's 403 "Server" lines.
#include "chat/services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/message_ids.h"
#include "server/server.h"
#include "support/session.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::ConnectAs;
using test::TestClient;
using test::TestServer;

// The tests call RunService and RunAdminCommand directly, without the 205 or channel message that
// would normally lead there. That is why From() has to fill s().current before each call: the
// caller's level and the place the answer goes both come from it.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_elite = ConnectAs(ts, elite, "eve", kLevelElite);
    conn_mod = ConnectAs(ts, mod, "mona", kLevelModerator);
    conn_alice = ConnectAs(ts, alice, "alice", kLevelUser);
    ASSERT_TRUE(conn_elite && conn_mod && conn_alice);
  }
  Server& s() { return ts.server(); }
  // The context a private message from `c` sets before it reaches the service.
  void From(TLocalUser* c) {
    s().current.connection = c;
    s().current.user = c->OnlineUser;
    s().current.query = kQueryClient;
    // RunAdminCommand sends its answers to this channel, which is why the expected lines below
    // start with "403 #lobby Server".
    s().current.channel = "#lobby";
  }
  void Service(TLocalUser* c, std::string_view service, std::string_view text) {
    From(c);
    RunService(s(), service, text);
  }
  void Admin(TLocalUser* c, std::string_view text) {
    From(c);
    RunAdminCommand(s(), text);
  }
  // Reads until no packet is left and joins code and payload with a space. A call also empties the
  // client's queue, so the next check sees just what arrived after it.
  std::vector<std::string> All(TestClient& c) {
    std::vector<std::string> out;
    while (auto p = c.Read(ts.pump(), 6)) out.push_back(std::to_string(p->code) + " " + p->payload);
    return out;
  }

  TestServer ts;
  TestClient elite, mod, alice;
  TLocalUser *conn_elite = nullptr, *conn_mod = nullptr, *conn_alice = nullptr;
};

TEST_F(ServicesTest, OperServIsForStaffAndAnswersAsItself) {
  Service(conn_alice, "OperServ", "help");
  EXPECT_EQ(All(alice), (std::vector<std::string>{"205 OperServ アクセス拒否"}));
  Service(conn_mod, "operserv", "");
  std::vector<std::string> help = All(mod);
  // The count covers the heading, the command lines and the closing rule, so adding or removing a
  // help line means changing this number.
  ASSERT_EQ(help.size(), 29u);
  EXPECT_EQ(help[0], "205 OperServ OperServのコマンドリスト :");
  EXPECT_EQ(help[2], "205 OperServ connect <server>[:port] - サーバーに接続");
  EXPECT_EQ(help.back(), "205 OperServ --------------------------------");
  Service(conn_mod, "OperServ", "juggle now");
  EXPECT_EQ(All(mod), (std::vector<std::string>{"205 OperServ 不正なコマンドです [juggle]"}));
  // A word runs its command; the command's answer travels back through the service.
  Service(conn_mod, "OperServ", "CONFIG max_users");
  EXPECT_EQ(All(mod), (std::vector<std::string>{"205 OperServ max_users = 500"}));
  // The answer to eve is not read here. The setting itself is checked, after a few turns of the
  // server loop.
  Service(conn_elite, "OperServ", "setvar max_channels 15");
  ts.Pump(5);
  EXPECT_EQ(s().settings.channels.max_channels, 15);
}

TEST_F(ServicesTest, NickServTakesEverythingAndSaysNothing) {
  Service(conn_alice, "NickServ", "register me please");
  Service(conn_mod, "nickserv", "");
  EXPECT_TRUE(All(alice).empty());
  EXPECT_TRUE(All(mod).empty());
}

TEST_F(ServicesTest, ChanServMuzzleActsOnTheUserOfTheChannelLine) {
  Service(conn_alice, "ChanServ", "help");
  std::vector<std::string> help = All(alice);
  ASSERT_EQ(help.size(), 23u);
  EXPECT_EQ(help[0], "205 ChanServ ChanServのコマンドリスト :");
  // The words after "muzzle" are the channel, the nickname and the reason. The flag is then looked
  // up on the online record of alice, not on the caller.
  Service(conn_mod, "ChanServ", "muzzle #lobby alice spamming");
  ts.Pump(5);
  EXPECT_TRUE(s().users->OnlineUsers.Find("alice")->UserFlags & kUserMuzzled);
  Service(conn_alice, "ChanServ", "muzzle #lobby mona");
  // Taking the last line keeps the check independent of anything alice was sent while she was
  // being muzzled.
  EXPECT_EQ(All(alice).back(), "205 ChanServ アクセス拒否");
}

TEST_F(ServicesTest, AdminSubCommandsAnswerInTheChannel) {
  Admin(conn_alice, "kill mona");
  EXPECT_EQ(All(alice), (std::vector<std::string>{"403 #lobby Server アクセス拒否"}));
  // A Moderator may kill, so the missing nickname is what gets answered, with the usage line. In
  // the step before, alice has too low a level and gets the refusal although her command is
  // complete.
  Admin(conn_mod, "kill");
  EXPECT_EQ(All(mod), (std::vector<std::string>{"403 #lobby Server 書式: >admin kill <jerk> [reason]"}));
  Admin(conn_mod, "ip alice");
  EXPECT_EQ(All(mod), (std::vector<std::string>{"403 #lobby Server aliceのIPは 127.0.0.1 です。"}));
  Admin(conn_mod, "frobnicate");
  EXPECT_EQ(All(mod),
            (std::vector<std::string>{"403 #lobby Server \"frobnicate\"は不明なコマンドです。\">admin help\"でコマンド一覧が見れます。"}));
  Admin(conn_mod, "reglist");
  EXPECT_EQ(All(mod), (std::vector<std::string>{"403 #lobby Server アクセス拒否"}));
  // With a name and no value, "set" reads the variable, and a Moderator may do that even though
  // the help for that level leaves the "set" line out.
  Admin(conn_mod, "set max_users");
  EXPECT_EQ(All(mod), (std::vector<std::string>{"403 #lobby Server max_users = 500"}));
  Admin(conn_mod, "kill alice bye");
  ts.Pump(5);
  EXPECT_EQ(s().users->OnlineUsers.Find("alice"), nullptr);
}

TEST_F(ServicesTest, AdminHelpShowsTheLinesOfTheLevel) {
  Admin(conn_mod, "");
  std::vector<std::string> lines = All(mod);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "403 #lobby Server Velkor 2.3.0 (build 103 - 1 November 2002) help.");
  EXPECT_EQ(lines[1], "403 #lobby Server 利用できるサブコマンドの一覧 :");
  EXPECT_EQ(lines[2], "403 #lobby Server >admin ban <user!ip> [reason] \t- ユーザーをログイン禁止");
  EXPECT_EQ(lines.back(), "403 #lobby Server .");
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find(">admin announce"), std::string::npos) << "an Admin's line shown to a Moderator";
    EXPECT_EQ(l.find(">admin set"), std::string::npos);
  }
  Admin(conn_elite, "help");
  lines = All(elite);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "403 #lobby Server >admin set <variable> [value] \t- サーバー変数の変更"),
            lines.end());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find(">admin set") != std::string::npos; }),
            1);
}

TEST_F(ServicesTest, AdminDebugAndRedirectOfEverybody) {
  Admin(conn_mod, "debug");
  std::vector<std::string> lines = All(mod);
  ASSERT_EQ(lines.size(), 11u);
  // The fixture logs in three users, so the count of 4 includes one online record that it did not
  // add.
  EXPECT_EQ(lines[0], "403 #lobby Server db_online items = 4");
  EXPECT_EQ(lines.back(), "403 #lobby Server :-b");
  // The arguments are complete, so the refusal can come only from the level. With the port left
  // out, eve gets the usage line instead.
  Admin(conn_mod, "redirect other 8888");
  EXPECT_EQ(All(mod), (std::vector<std::string>{"403 #lobby Server アクセス拒否"}));
  Admin(conn_elite, "redirect other");
  EXPECT_EQ(All(elite), (std::vector<std::string>{"403 #lobby Server 書式: >admin redirect <server> <port>"}));
  // The redirect goes to everybody, the caller included, so both alice and eve receive the 821.
  Admin(conn_elite, "redirect other 8888");
  EXPECT_EQ(All(alice), (std::vector<std::string>{"821 other 8888"}));
  EXPECT_EQ(All(elite), (std::vector<std::string>{"821 other 8888"}));
}

}  // namespace
}  // namespace velkor
