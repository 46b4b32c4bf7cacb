// The channel record and its texts without a running server: channel names, channel bans,
// operators, the default message of the day, motd file names, topics and list entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/channel_file.h"
#include "chat/channels.h"
#include "users/online_users.h"

namespace velkor {
namespace {

TEST(ChannelNameTest, NormalizesAsTheRulesSay) {
  // The two flags stand for the IRCStyle and LowerCase settings. An empty expected name means that
  // the name is refused.
  struct Case {
    std::string requested;
    bool irc, lower;
    std::string expected;
  };
  // One character of three bytes. All three are dropped, which leaves "-pop" with a "#" in front.
  const std::string fullWidthJ = "\xEF\xBC\xAA";  // U+FF2A
  // A name that starts with a letter or digit gets its "#" only in IRC style, one that starts with
  // another character such as "!" in either style. A "#" further in refuses the name. The length
  // bound refuses 33 characters as typed, while a name that reaches 33 only through the added "#"
  // is cut.
  const std::vector<Case> cases = {
      {"  music  ", false, false, "music"},
      {"  music  ", true, false, "#music"},
      {"#music", true, false, "#music"},
      {"!fun", false, false, "#!fun"},
      {"!fun", true, false, "#!fun"},
      {"a#b", false, false, ""},
      {"#", false, false, ""},
      {"", false, false, ""},
      {" \t\r\n", false, false, ""},
      {std::string(33, 'a'), false, false, ""},
      {std::string(32, 'a'), false, false, std::string(32, 'a')},
      // 32 characters with a "#" put in front are cut back to 32.
      {"-" + std::string(31, 'b'), false, false, "#-" + std::string(30, 'b')},
      {fullWidthJ + "-pop", false, false, "#-pop"},
      {"a\"b\"c", false, false, "abc"},
      {"rock{|}~roll", false, false, "rockroll"},
      {"MiXeD", false, true, "mixed"},
      {"9lives", true, true, "#9lives"},
      {"\"#\"", false, false, ""},  // "#" goes in front of the quote: a second "#" follows
      {"a/../b.c\\d", false, false, "a/../b.c\\d"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NormalizeChannelName(c.requested, c.irc, c.lower), c.expected)
        << "\"" << c.requested << "\" irc=" << c.irc << " lower=" << c.lower;
}

TEST(ChannelModelTest, NewChannelHasTheDefaults) {
  TChannel ch("#rock");
  EXPECT_EQ(ch.Topic, "ようこそ#rockチャンネルへ！");
  EXPECT_EQ(ch.Limit, 100);
  EXPECT_EQ(ch.Level, 1);
  EXPECT_EQ(ch.Modes, 0);
  // Five of the seven lines start with ";" and are notes for whoever edits the text, so a joiner
  // sees the last two.
  EXPECT_EQ(ch.Motd.ToVector(), (std::vector<std::string>{
                                    "; ",
                                    "; これは#rockチャンネルのmotdです。",
                                    "; 形式はmotdファイルと同じです。",
                                    "; 二重引用符は使えません。",
                                    "; ",
                                    "#rockチャンネルへようこそ！",
                                    "\">help\"で内部コマンドの一覧が見れます。",
                                }));
}

TEST(ChannelModelTest, ChannelBansMatchEitherHalf) {
  TChannel ch("#c");
  // A "*" half counts for nothing, otherwise this ban would match every nick; only addresses in
  // 10.0.0.* are kept out.
  ch.Bans.Append("*!10.0.0.*");
  ch.Bans.Append("bob");      // a nick part only
  ch.Bans.Append("*!*.*");    // counts as "*": bans nobody
  ch.Bans.Append("ev?l!1.2.3.4");
  struct Case {
    std::string nick, ip;
    bool banned;
  };
  // "BOB" shows that case is ignored, and "bobby" that the pattern must cover the whole nick.
  const std::vector<Case> cases = {
      {"anyone", "10.0.0.5", true},  {"anyone", "10.0.1.5", false}, {"bob", "192.168.1.1", true},
      {"BOB", "192.168.1.1", true},  {"bobby", "192.168.1.1", false}, {"evil", "9.9.9.9", true},
      {"someone", "1.2.3.4", true},  {"carol", "8.8.8.8", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ch.IsChannelBanned(c.nick, c.ip), c.banned) << c.nick << " " << c.ip;
}

TEST(ChannelModelTest, AnUnmatchableBanKeepsNobodyOut) {
  TChannel ch("#c");
  std::string starry;
  // Forty times "*a" needs at least forty letters a, so the four in "aaaa" cannot match. The "*"
  // after the "!" must not ban everyone instead.
  for (int i = 0; i < 40; ++i) starry += "*a";
  ch.Bans.Append(starry + "!*");
  EXPECT_FALSE(ch.IsChannelBanned("aaaa", "1.2.3.4"));
}

TEST(ChannelModelTest, OperatorsAreListedUsersOrStaffOfTheChannelsLevel) {
  TChannel ch("#c");
  ch.Operators.Append("carol");
  // Above Moderator, so that a level 2 user is staff and yet below the channel's level.
  ch.Level = 3;
  auto user = [](const std::string& nick, uint8_t level) {
    TOnlineUser u;
    u.Nick = nick;
    u.Level = level;
    return u;
  };
  EXPECT_TRUE(ch.IsOperator(user("Carol", 1)));
  // Being listed is enough for an ordinary user, even at level 0.
  EXPECT_TRUE(ch.IsOperator(user("carol", 0)));
  EXPECT_FALSE(ch.IsOperator(user("dave", 1)));
  // From Moderator up the list does not count, the level does.
  EXPECT_FALSE(ch.IsOperator(user("carol", 2)));
  // Equal to the channel's level is enough; the next line covers a level above it.
  EXPECT_TRUE(ch.IsOperator(user("mod", 3)));
  EXPECT_TRUE(ch.IsOperator(user("elite", 4)));
}

TEST(ChannelTextTest, MotdFileNamesStayInTheProgramDirectory) {
  struct Case {
    std::string channel, file;
  };
  // Letters, digits and # . - _ ! stay as they are. Each other byte becomes "%" and two upper-case
  // hex digits, so a space gives %20 and the single byte E9 gives %E9.
  const std::vector<Case> cases = {
      {"#rock", "chmotd.#rock"},
      {"music", "chmotd.music"},
      {"#a.b-c_d!e", "chmotd.#a.b-c_d!e"},
      {"../../etc", "chmotd...%2F..%2Fetc"},
      {"/abs", "chmotd.%2Fabs"},
      {"a\\b", "chmotd.a%5Cb"},
      {"50%", "chmotd.50%25"},
      {"a b", "chmotd.a%20b"},
      {"x\ny", "chmotd.x%0Ay"},
      {"\xE9", "chmotd.%E9"},
      {"a:b*c?d<e>f|g\"h", "chmotd.a%3Ab%2Ac%3Fd%3Ce%3Ef%7Cg%22h"},
  };
  for (const Case& c : cases) {
    const std::string name = ChannelMotdFileName(c.channel);
    EXPECT_EQ(name, c.file) << c.channel;
    EXPECT_EQ(name.find('/'), std::string::npos) << c.channel;
  }
  // Different names never share a file.
  EXPECT_NE(ChannelMotdFileName("a%2Fb"), ChannelMotdFileName("a/b"));
}

TEST(ChannelTextTest, TopicsAndListEntriesCanStandBetweenQuotes) {
  // Each character is replaced by one other, so the line break leaves two spaces.
  EXPECT_EQ(SafeTopic("say \"hi\"\r\nnow"), "say `hi`  now");
  // Tabs and outer spaces do no harm between quotes and are kept.
  EXPECT_EQ(SafeTopic("  spaced\ttab  "), "  spaced\ttab  ");
  EXPECT_TRUE(IsListEntry("bob!1.2.3.*"));
  EXPECT_FALSE(IsListEntry(""));
  // A list is split at spaces when it is read, so an entry must not contain one.
  EXPECT_FALSE(IsListEntry("a b"));
  EXPECT_FALSE(IsListEntry("a\"b"));
  EXPECT_FALSE(IsListEntry("a\nb"));
}

}  // namespace
}  // namespace velkor
