// Talking in channels: public lines and emotes with their filters and refusals, the ">"
// line, flood control, topics, the channel and member lists, and invitations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/chat_test_support.h"

namespace velkor {
namespace {

using test::Chatter;
using test::Lines;
using test::PayloadsOf;

// A 404 text compared byte for byte. The tests expect it both for a muzzled user and for a user
// without voice in a moderated channel, so a change in the server's wording has to be repeated
// here.
const std::string kCantTalk = "あなたは発言禁止なので発言できません";
const std::string kDenied = "アクセス拒否";

// Starts the talk tests with two plain level 1 users in #c. Both clients are added by the member
// initialisers, so they are logged in before SetUp joins them. The references stay good while a
// test adds more chatters, because the fixture keeps them in a deque that grows at its end.
// DrainAll throws the join traffic away, so what a test reads afterwards comes from its own
// commands.
class TalkTest : public test::ChannelTest {
 protected:
  void SetUp() override {
    Join(alice, "#c");
    Join(bob, "#c");
    DrainAll();
  }
  Chatter& alice = Add("alice");
  Chatter& bob = Add("bob");
};

TEST_F(TalkTest, LineReachesEveryMemberWithTheSendersName) {
  // The command names "#C" but the line comes back with "#c": the channel is found in any case and
  // its stored name is sent. The sender gets a copy too, which Send returns.
  EXPECT_EQ(Lines(Send(alice, 402, "#C hello there")), (std::vector<std::string>{"403 #c alice hello there"}));
  EXPECT_EQ(Lines(Drain(bob)), (std::vector<std::string>{"403 #c alice hello there"}));
  // 403 from a client is a line too; a line of only the channel is an empty line.
  Send(bob, 403, "#c");
  // The space after the nick stays although the text is empty, so the expected payload ends in a
  // blank.
  EXPECT_EQ(Lines(Drain(alice)), (std::vector<std::string>{"403 #c bob "}));
}

TEST_F(TalkTest, CloakedSenderIsOperatorBelowModerator) {
  Chatter& mod = Add("mod", 2);
  Join(mod, "#c");
  Chatter& hidden = Add("hidden", 3);
  // The flag is set before the join, so the channel never sees this member uncloaked. What each
  // reader is shown depends on the reader's own level: alice at 1 reads "Operator", mod at 2 reads
  // the real nick.
  hidden.user().UserFlags |= kUserCloaked;
  Join(hidden, "#c");
  DrainAll();
  Send(hidden, 402, "#c boo");
  EXPECT_EQ(PayloadsOf(Drain(alice), 403), (std::vector<std::string>{"#c Operator boo"}));
  EXPECT_EQ(PayloadsOf(Drain(mod), 403), (std::vector<std::string>{"#c hidden boo"}));
  Send(hidden, 824, "#c waves");
  EXPECT_EQ(PayloadsOf(Drain(bob), 824), (std::vector<std::string>{"#c Operator \"waves\""}));
}

// An emote is delivered in one pair of quotes however it was written. Text that came quoted is not
// quoted twice, missing text gives an empty pair, and the double blank in "at  bob" survives.
TEST_F(TalkTest, EmoteTextIsQuotedByItsFields) {
  struct Case {
    std::string payload, delivered;
  };
  const std::vector<Case> cases = {
      {"#c", "#c alice \"\""},
      {"#c waves", "#c alice \"waves\""},
      {"#c \"waves hard\"", "#c alice \"waves hard\""},
      {"#c waves at  bob", "#c alice \"waves at  bob\""},
  };
  for (const Case& k : cases) {
    Send(alice, 824, k.payload);
    // Bob is drained in each round, so a case is compared with its own emote alone.
    EXPECT_EQ(PayloadsOf(Drain(bob), 824), (std::vector<std::string>{k.delivered})) << k.payload;
  }
}

// A line wholly in capitals is still delivered, but in lower case: "STOP THAT" becomes "stop
// that". "Mixed Case" has small letters and passes unchanged, mod at level 2 may shout, and emotes
// follow the same rule as lines.
TEST_F(TalkTest, ShoutingIsTurnedDownBelowModerator) {
  s().settings.channels.prevent_shouting = true;
  Chatter& mod = Add("mod", 2);
  Join(mod, "#c");
  DrainAll();
  Send(alice, 402, "#c STOP THAT");
  Send(alice, 402, "#c Mixed Case");
  Send(mod, 402, "#c I MEAN IT");
  Send(alice, 824, "#c JUMPS");
  EXPECT_EQ(Lines(Drain(bob)), (std::vector<std::string>{"403 #c alice stop that", "403 #c alice Mixed Case",
                                                        "403 #c mod I MEAN IT", "824 #c alice \"jumps\""}));
}

// Three ways past moderation are tried in turn: bob by the voice list, alice by the operator list,
// and mod by level without being on either list. Carol only listens, so one drain at the end shows
// all that got through, and the refused "may I?" must be missing from it.
TEST_F(TalkTest, ModeratedChannelRefusesUnvoicedLinesButNotEmotes) {
  Chatter& carol = Add("carol");
  Join(carol, "#c");
  TChannel* ch = Channel("#c");
  ch->Modes |= kChannelModerated;
  ch->Voiced.Append("bob");
  EXPECT_EQ(Errors(Send(alice, 402, "#c may I?")), (std::vector<std::string>{kCantTalk}));
  Send(alice, 824, "#c shrugs");
  Send(bob, 402, "#c I may");
  // The same user who was refused above is let through from here on, so the difference comes from
  // the operator list alone.
  ch->Operators.Append("alice");
  Send(alice, 402, "#c now I may");
  Chatter& mod = Add("mod", 2);
  Join(mod, "#c");
  Send(mod, 402, "#c so may I");
  std::vector<test::Packet> seen = Drain(carol);
  EXPECT_EQ(PayloadsOf(seen, 403), (std::vector<std::string>{"#c bob I may", "#c alice now I may", "#c mod so may I"}));
  EXPECT_EQ(PayloadsOf(seen, 824), (std::vector<std::string>{"#c alice \"shrugs\""}));
}

TEST_F(TalkTest, MuzzledUserCannotTalkButCanPartAndUseCommandLines) {
  alice.user().UserFlags |= kUserMuzzled;
  EXPECT_EQ(Errors(Send(alice, 402, "#c hi")), (std::vector<std::string>{kCantTalk}));
  // The channel does not exist, yet the muzzle refusal comes back. An unmuzzled user gets no
  // answer for an unknown channel, so the muzzle has to be tested before the channel is looked up.
  EXPECT_EQ(Errors(Send(alice, 824, "#nowhere hi")), (std::vector<std::string>{kCantTalk}));
  // A line starting with ">" is answered in spite of the muzzle, so command lines must branch off
  // before the muzzle refusal.
  EXPECT_EQ(Lines(Send(alice, 402, "#c >cls")),
            (std::vector<std::string>{"403 #c Server \"cls\"は不明なコマンドです。\">help\"でコマンド一覧が見れます。"}));
  EXPECT_TRUE(Drain(bob).empty());
  EXPECT_EQ(Lines(Send(alice, 401, "#c")), (std::vector<std::string>{"401 #c"}));
}

TEST_F(TalkTest, CommandLineAnswersOnlyTheWriter) {
  EXPECT_EQ(Lines(Send(alice, 402, "#c >cls")),
            (std::vector<std::string>{"403 #c Server \"cls\"は不明なコマンドです。\">help\"でコマンド一覧が見れます。"}));
  // ">606 bob 2" runs 606 for alice, a User, whose refusal comes back in the channel.
  EXPECT_EQ(Lines(Send(alice, 402, "#c >606 bob 2")), (std::vector<std::string>{"403 #c Server アクセス拒否"}));
  // Neither the unknown command nor the refused one may leave a trace with the other member.
  EXPECT_TRUE(Lines(Drain(bob)).empty());
  // An emote has no command path.
  Send(alice, 824, "#c >me");
  EXPECT_EQ(Lines(Drain(bob)), (std::vector<std::string>{"824 #c alice \">me\""}));
}

// Tags go first and the cut to 10 comes after. "<b>bold</b> and <B>not</B>" loses its lower-case
// tags, and the first 10 characters of the rest are "bold and <". The emote is quoted before the
// cut, so the opening quote takes one place, nine digits follow and the closing quote is lost.
TEST_F(TalkTest, TagsAreRemovedAndLinesCut) {
  s().settings.channels.max_chat_message = 10;
  Send(alice, 402, "#c <b>bold</b> and <B>not</B>");
  Send(alice, 824, "#c <red>0123456789");
  // With the filter off the tags stay and count towards the limit: "<b>kept</b" is exactly 10
  // characters.
  s().settings.channels.block_cqex_chat = false;
  Send(alice, 402, "#c <b>kept</b>");
  EXPECT_EQ(Lines(Drain(bob)), (std::vector<std::string>{"403 #c alice bold and <", "824 #c alice \"012345678",
                                                        "403 #c alice <b>kept</b"}));
}

TEST_F(TalkTest, AnyLineKeepsEveryMembersFraming) {
  // Raised well above 8000 so that the long line arrives whole.
  s().settings.channels.max_chat_message = 100000;
  const std::string big(8000, 'x');
  // Holds quotes, a tab, a multibyte character, two bytes that are not valid UTF-8, and a "<tag>"
  // that the tag filter leaves alone. All of it must come out byte for byte.
  const std::string odd = "\"quoted\" <tag> \xE3\x81\x82 \xFF\xFE \t end";
  Send(alice, 402, "#c " + big);
  Send(alice, 402, "#c " + odd);
  Send(alice, 824, "#c " + odd);
  // A plain line sent last shows that the stream is still in step: a wrong length in an earlier
  // packet would garble this one.
  Send(alice, 402, "#c after");
  EXPECT_EQ(Lines(Drain(bob)), (std::vector<std::string>{"403 #c alice " + big, "403 #c alice " + odd,
                                                        "824 #c alice \"" + odd + "\"", "403 #c alice after"}));
}

TEST_F(TalkTest, LinesOutsideAChannelGoNowhere) {
  Chatter& carol = Add("carol");
  EXPECT_TRUE(Send(carol, 402, "#c not a member").empty());
  EXPECT_TRUE(Send(carol, 824, "#c not a member").empty());
  EXPECT_TRUE(Send(alice, 402, "#none hello").empty());
  // An empty payload is the one case here that is answered. It fails on its argument count, while
  // lines to a channel the sender is not in are dropped without a word.
  EXPECT_EQ(Errors(Send(alice, 402, "")), (std::vector<std::string>{"引数の数がおかしいです"}));
  EXPECT_TRUE(Drain(bob).empty());
}

class FloodTest : public TalkTest {
 protected:
  // What the flooder is sent when muzzled. Comparing the whole reply with it also proves that the
  // line which tipped the balance was not echoed.
  std::vector<std::string> Muzzled() {
    return {"403 #c Server フラッドのため発言禁止になりました"};
  }
};

// Three equal lines pass and the fourth muzzles with no warning before it. Bob gets three lines
// and then a notice naming alice, so the fourth line is swallowed.
TEST_F(FloodTest, FourSameLinesMuzzleAtOnce) {
  for (int i = 0; i < 3; ++i) Send(alice, 402, "#c same");
  EXPECT_EQ(Lines(Send(alice, 402, "#c same")), Muzzled());
  EXPECT_TRUE(alice.user().UserFlags & kUserMuzzled);
  EXPECT_EQ(Lines(Drain(bob)), (std::vector<std::string>{"403 #c alice same", "403 #c alice same", "403 #c alice same",
                                                        "403 #c Server aliceはフラッドのため発言禁止になりました"}));
  EXPECT_EQ(Errors(Send(alice, 402, "#c more")), (std::vector<std::string>{kCantTalk}));
}

TEST_F(FloodTest, ManyLinesWarnOnceThenMuzzle) {
  // The number makes the lines differ, which keeps the rule on equal lines out of this test. One
  // 403 for each means the line came back without a warning.
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(PayloadsOf(Send(alice, 402, "#c line " + std::to_string(i)), 403).size(), 1u);
  // The eleventh passes with the warning.
  EXPECT_EQ(Lines(Send(alice, 402, "#c line 11")),
            (std::vector<std::string>{"403 #c Server 発言が速すぎます。このまま続けると発言禁止になります", "403 #c alice line 11"}));
  EXPECT_TRUE(alice.conn->Has(TLocalUser::kFloodWarned));
  // Ten more lines pass after the warning, 12 to 21, and the eleventh, 22, muzzles.
  for (int i = 12; i <= 21; ++i) Send(alice, 402, "#c line " + std::to_string(i));
  EXPECT_EQ(Lines(Send(alice, 402, "#c line 22")), Muzzled());
  // The muzzle clears the mark, so an earlier warning is not carried over.
  EXPECT_FALSE(alice.conn->Has(TLocalUser::kFloodWarned));
}

TEST_F(FloodTest, WindowModeratorsAndSwitches) {
  // Lines ten seconds apart never add up.
  for (int i = 0; i < 30; ++i) {
    Send(alice, 402, "#c same");
    // Three gaps of 3400 ms make 10.2 seconds, so the first and fourth of any four equal lines in
    // a row are more than ten seconds apart.
    ts().Advance(3400);
  }
  EXPECT_FALSE(alice.user().UserFlags & kUserMuzzled);
  Chatter& mod = Add("mod", 2);
  Join(mod, "#c");
  for (int i = 0; i < 30; ++i) Send(mod, 402, "#c same");
  EXPECT_FALSE(mod.user().UserFlags & kUserMuzzled);
  s().settings.channels.flood_enable = false;
  // These lines must not be counted while the switch is off. If they were, bob would be muzzled
  // early in the next loop, and his "n11" would bring the refusal instead of the muzzle notice.
  for (int i = 0; i < 30; ++i) Send(bob, 402, "#c same");
  EXPECT_FALSE(bob.user().UserFlags & kUserMuzzled);
  // Without warnings the first excess muzzles.
  s().settings.channels.flood_enable = true;
  s().settings.channels.flood_warning = false;
  for (int i = 1; i <= 10; ++i) Send(bob, 402, "#c n" + std::to_string(i));
  EXPECT_EQ(Lines(Send(bob, 402, "#c n11")), Muzzled());
}

TEST_F(FloodTest, EmotesCountToo) {
  for (int i = 0; i < 3; ++i) Send(alice, 824, "#c jumps");
  EXPECT_EQ(Lines(Send(alice, 824, "#c jumps")), Muzzled());
}

// Reading needs membership. Setting needs the channel's topic mode for a plain member, or level 2
// from anywhere. The new topic goes to the members as 410, and mod, who is outside the channel,
// hears of it as a 404 notice.
TEST_F(TalkTest, TopicIsReadBySetByRightAndAnnounced) {
  Chatter& mod = Add("mod", 2);
  DrainAll();
  EXPECT_EQ(Lines(Send(alice, 410, "#c")), (std::vector<std::string>{"410 #c ようこそ#cチャンネルへ！"}));
  EXPECT_EQ(Errors(Send(alice, 410, "#c mine now")), (std::vector<std::string>{kDenied}));
  Channel("#c")->Modes |= kChannelTopic;
  // Double quotes in a topic are turned into backquotes, and this is the form sent to members and
  // staff alike.
  EXPECT_EQ(Lines(Send(alice, 410, "#c say \"hi\"")), (std::vector<std::string>{"410 #c say `hi`"}));
  EXPECT_EQ(Lines(Drain(bob)), (std::vector<std::string>{"410 #c say `hi`"}));
  EXPECT_EQ(Lines(Drain(mod)),
            (std::vector<std::string>{"404 Userのaliceがチャンネル#cのトピックを変更しました: say `hi`"}));
  // The same topic again changes nothing (the staff still hear of the attempt).
  EXPECT_TRUE(Send(alice, 410, "#c say \"hi\"").empty());
  EXPECT_TRUE(Drain(bob).empty());
  // A moderator who is not a member may set it; a plain non-member may not even read it.
  Send(mod, 410, "#c from outside");
  EXPECT_EQ(Lines(Drain(bob)), (std::vector<std::string>{"410 #c from outside"}));
  Chatter& carol = Add("carol");
  EXPECT_TRUE(Send(carol, 410, "#c").empty());
  EXPECT_TRUE(Send(carol, 410, "#c mine").empty());
  DrainAll();
  EXPECT_TRUE(Send(alice, 410, "#nowhere x").empty());
}

// Alice's 617 leaves out #secret for its private mode and #staff for its level 2, while mod gets
// all three. 827 lists all three to alice as well; the numbers after the name begin with the
// member count, then 1 for the private channel, then the level.
TEST_F(TalkTest, ChannelListsFilterByPrivacyAndLevel) {
  Chatter& mod = Add("mod", 2);
  Join(mod, "#secret");
  Channel("#secret")->Modes |= kChannelPrivate;
  Join(mod, "#staff");
  Channel("#staff")->Level = 2;
  Channel("#staff")->Topic = "";
  EXPECT_EQ(Lines(Send(alice, 617, "")), (std::vector<std::string>{"618 #c 2 ようこそ#cチャンネルへ！", "617 "}));
  EXPECT_EQ(PayloadsOf(Send(mod, 617, ""), 618).size(), 3u);
  EXPECT_EQ(Lines(Send(alice, 827, "")), (std::vector<std::string>{
                                             "828 #c 2 0 1 100 ようこそ#cチャンネルへ！",
                                             "828 #secret 1 1 1 100 ようこそ#secretチャンネルへ！",
                                             "828 #staff 1 0 2 100 \"\"",
                                             "827 ",
                                         }));
  Channel("#c")->Topic = "two words";
  // The topic is quoted when it is empty or has a blank in it, and bare otherwise.
  EXPECT_EQ(PayloadsOf(Send(alice, 827, ""), 828)[0], "#c 2 0 1 100 \"two words\"");
}

TEST_F(TalkTest, MemberListNeedsMembershipBelowModerator) {
  Chatter& ghost = Add("ghost", 2);
  ghost.user().UserFlags |= kUserCloaked;
  Join(ghost, "#c");
  Chatter& carol = Add("carol");
  Chatter& mod = Add("mod", 2);
  DrainAll();
  EXPECT_EQ(Lines(Send(alice, 830, "#c")), (std::vector<std::string>{"825 #c alice 0 4", "825 #c bob 0 4", "830 "}));
  // The cloaked ghost is missing from alice's list but counted here, and mod gets the list without
  // being a member.
  EXPECT_EQ(PayloadsOf(Send(mod, 830, "#c"), 825).size(), 3u);
  EXPECT_EQ(Errors(Send(carol, 830, "#c")), (std::vector<std::string>{kDenied}));
  EXPECT_EQ(Errors(Send(alice, 830, "#none")), (std::vector<std::string>{"そのようなチャンネルはありません"}));
  EXPECT_EQ(Errors(Send(alice, 830, "")), (std::vector<std::string>{"引数の数がおかしいです"}));
}

// The two commands take their arguments in opposite order: 430 the nick first, 10210 the channel
// first. Both reach the invited user as 430.
TEST_F(TalkTest, InvitationRefusalsSwapAndDecline) {
  Chatter& carol = Add("carol");
  struct Case {
    uint32_t code;
    std::string payload;
    Chatter* from;
    std::string error;
  };
  const std::vector<Case> cases = {
      {430, "carol #none", &alice, "そのようなチャンネルはありません"},
      {430, "bob #c", &carol, kDenied},
      {430, "nobody #c", &alice, "そのようなユーザーはいません"},
      {430, "bob #c", &alice, "bobはすでにチャンネル#cにいます"},
      {10210, "#c bob", &alice, "bobはすでにチャンネル#cにいます"},
      {430, "carol", &alice, "引数の数がおかしいです"},
  };
  for (const Case& k : cases) EXPECT_EQ(Errors(Send(*k.from, k.code, k.payload)), (std::vector<std::string>{k.error})) << k.payload;
  // None of the refused invitations may have reached carol.
  EXPECT_TRUE(Drain(carol).empty());
  Send(alice, 10210, "#c carol");
  EXPECT_EQ(PayloadsOf(Drain(carol), 430), (std::vector<std::string>{"alice #c \"ようこそ#cチャンネルへ！\" 0 0"}));
  // Declining drops the invitation: an empty join is then no channel at all.
  Send(carol, 432, "");
  EXPECT_EQ(Errors(Send(carol, 400, "")), (std::vector<std::string>{"チャンネル名が正しくありません"}));
  // Invitations last an hour.
  Send(alice, 430, "carol #c");
  Drain(carol);
  // One millisecond more than an hour.
  ts().Advance(3600001);
  Chatter& dave = Add("dave");
  Send(alice, 430, "dave #c");  // walking the list throws the old entry away
  // Only dave's entry is left, since adding it dropped carol's expired one.
  EXPECT_EQ(s().chat->invitations.size(), 1u);
  EXPECT_EQ(Errors(Send(carol, 400, "")), (std::vector<std::string>{"チャンネル名が正しくありません"}));
  // A join naming "0" also takes the pending invitation, and the 405 names the channel it led to.
  EXPECT_EQ(PayloadsOf(Send(dave, 400, "0"), 405), (std::vector<std::string>{"#c"}));
}

}  // namespace
}  // namespace velkor
