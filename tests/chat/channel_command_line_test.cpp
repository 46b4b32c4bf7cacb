// The channel command line: ">" lines typed into a channel run commands for the writer in
// the channel's context, or are answered directly, always to the writer alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/chat_test_support.h"
#include "config/message_ids.h"

namespace velkor {
namespace {

using test::Chatter;
using test::Lines;
using test::PayloadsOf;

class CommandLineTest : public test::ChannelTest {
 protected:
  void SetUp() override {
    Join(op, "#c");
    Join(alice, "#c");
    Join(bob, "#c");
    Join(mod, "#c");
    Send(op, 10204, "#c op");  // not allowed for itself; the moderator makes op an operator
    Send(mod, 10204, "#c op");
    DrainAll();
  }
  // The channel lines of a ">" command the writer got back, without the channel prefix.
  std::vector<std::string> Answer(Chatter& c, const std::string& line) {
    std::vector<std::string> out;
    for (const std::string& p : PayloadsOf(Send(c, 402, "#c " + line), 403)) {
      const std::string prefix = "#c Server ";
      out.push_back(p.rfind(prefix, 0) == 0 ? p.substr(prefix.size()) : "(not a server line) " + p);
    }
    return out;
  }

  Chatter& op = Add("op");
  Chatter& alice = Add("alice");
  Chatter& bob = Add("bob");
  Chatter& mod = Add("mona", kLevelModerator);
};

TEST_F(CommandLineTest, HelpListsWhatTheWriterMayUse) {
  const std::vector<std::string> plain = Answer(alice, ">help");
  ASSERT_GE(plain.size(), 3u);
  EXPECT_EQ(plain[0], "Velkor 2.3.0 (build 103 - 1 November 2002) help.");
  EXPECT_EQ(plain[1], "利用できるコマンドの一覧 :");
  EXPECT_EQ(plain.back(), ".");
  std::vector<std::string> words;
  for (size_t i = 2; i + 1 < plain.size(); ++i) words.push_back(plain[i].substr(0, plain[i].find(' ')));
  EXPECT_EQ(words, (std::vector<std::string>{">console", ">me", ">ghost", ">help", ">invite", ">part", ">usermode",
                                             ">version", ">whois"}));
  // A lone ">" and ">raw" alone are the help listing too.
  EXPECT_EQ(Answer(alice, ">"), plain);
  EXPECT_EQ(Answer(alice, ">raw"), plain);
  // A channel operator sees the operator lines.
  const std::vector<std::string> ops = Answer(op, ">help");
  EXPECT_GT(ops.size(), plain.size());
  EXPECT_NE(std::find(ops.begin(), ops.end(), ">kick <user> [reason] \t\t- このチャンネルからユーザーを追放"), ops.end());
}

TEST_F(CommandLineTest, WordsRunTheirCommandsInTheChannel) {
  // ">limit" alone tells the limit; with a number it runs 826 for the channel.
  EXPECT_EQ(Answer(op, ">limit"), (std::vector<std::string>{s().messages.Msg1(msg::CHLIMIT, int64_t{100})}));
  Send(mod, 402, "#c >limit 50");  // a Moderator's command
  EXPECT_EQ(Channel("#c")->Limit, 50);
  DrainAll();  // the members' notice of the new limit
  EXPECT_EQ(Answer(alice, ">ban"), (std::vector<std::string>{"書式: >ban <user>"}));
  EXPECT_EQ(Answer(alice, ">kick bob"), (std::vector<std::string>{"アクセス拒否"}));
  // ">606 bob 2" is ">raw 606 bob 2": a level change, refused for a User, run for staff.
  EXPECT_EQ(Answer(alice, ">606 bob 0"), (std::vector<std::string>{"アクセス拒否"}));
  Send(mod, 402, "#c >raw 606 bob 0");
  EXPECT_EQ(s().users->OnlineUsers.Find("bob")->Level, kLevelLeech);
  DrainAll();
  EXPECT_EQ(Answer(alice, ">version"), (std::vector<std::string>{"Velkor 2.3.0 (build 103 - 1 November 2002)"}));
  EXPECT_EQ(Answer(alice, ">console"), (std::vector<std::string>{"Admin"}));
  EXPECT_EQ(Answer(alice, ">frob"),
            (std::vector<std::string>{"\"frob\"は不明なコマンドです。\">help\"でコマンド一覧が見れます。"}));
  EXPECT_TRUE(Answer(alice, ">say anything").empty());
  // Nobody else sees a command line or its answer.
  EXPECT_TRUE(PayloadsOf(Drain(bob), 403).empty());
}

TEST_F(CommandLineTest, MotdSendsItsLinesAsEmotes) {
  TChannel* c = Channel("#c");
  c->Motd.Clear();
  c->Motd.Append("a \"quoted\" $user$");
  c->Motd.Append("");
  c->Motd.Append(";hidden");
  std::vector<test::Packet> got = Send(alice, 402, "#c >motd");
  EXPECT_EQ(PayloadsOf(got, 824), (std::vector<std::string>{"#c Server \"a `quoted` alice\"", "#c Server \"\""}));
}

TEST_F(CommandLineTest, AdminAndServerSubCommandsNeedStaff) {
  EXPECT_EQ(Answer(alice, ">admin kill bob"), (std::vector<std::string>{"アクセス拒否"}));
  EXPECT_EQ(Answer(alice, ">server list"), (std::vector<std::string>{"アクセス拒否"}));
  EXPECT_EQ(Answer(mod, ">server list"), (std::vector<std::string>{"アクセス拒否"}));  // Elite only
  EXPECT_EQ(Answer(mod, ">admin kill"), (std::vector<std::string>{"書式: >admin kill <jerk> [reason]"}));
  EXPECT_EQ(Answer(mod, ">server version"), (std::vector<std::string>{"Velkor 2.3.0 (build 103 - 1 November 2002)"}));
  EXPECT_EQ(Answer(mod, ">server connect"), (std::vector<std::string>{"書式: >server connect <server>[:<port>]"}));
  std::vector<std::string> stats = Answer(mod, ">server stats");
  ASSERT_EQ(stats.size(), 10u);
  EXPECT_EQ(stats[0], "localhostの統計");
  EXPECT_EQ(stats[1], "ローカル: 4/500ユーザー, 0ファイル, 0 Gb.");
  EXPECT_EQ(stats.back(), ".");
}

TEST_F(CommandLineTest, PingallReportsThisServerThroughTheConsolesPong) {
  std::vector<test::Packet> got = Send(mod, 402, "#c >server pingall");
  std::vector<std::string> lines = PayloadsOf(got, 403);
  ASSERT_GE(lines.size(), 2u);
  // The console answers the ping as a client would, so the daemon reports itself too.
  EXPECT_EQ(lines[0].rfind("#c Server Pong from localhost: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "#c Server localhostにpingしています");
}

TEST_F(CommandLineTest, RunningTimeOfTheStatistics) {
  ts().clock().Advance((24 * 3600 + 2 * 3600 + 5 * 60) * 1000u);
  s().RefreshTime();
  std::vector<std::string> stats = Answer(mod, ">server stats");
  ASSERT_GE(stats.size(), 8u);
  EXPECT_EQ(stats[7], "稼働時間: 1日, 2時間, 5分.");
}

}  // namespace
}  // namespace velkor
