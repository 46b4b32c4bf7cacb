// Joining and leaving channels: the messages of a join and a part in their order, who sees
// a cloaked member, operator notices, every refusal of a join, and channels that go when
// their last member leaves.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chat/chat_test_support.h"
#include "net/dispatch.h"
#include "users/replies.h"
#include "users/sessions.h"

namespace velkor {
namespace {

using test::Chatter;
using test::Lines;
using test::PayloadsOf;

// Level, banned address and banned nick all answer with this one text, so the refused user cannot
// tell which applied.
const std::string kDenied = "アクセス拒否";

class JoinTest : public test::ChannelTest {};

TEST_F(JoinTest, JoinerGetsTheChannelAndMembersGetTheJoiner) {
  Chatter& bob = Add("bob");
  Chatter& alice = Add("alice");
  Join(bob, "rock");
  // Send returns what alice received, so bob's copy has to be drained separately below.
  std::vector<test::Packet> got = Send(alice, 400, "rock");
  // The order matters to the client: the join itself, one 408 for each member with the joiner
  // last, the end of the list, the topic, then the message of the day. Of the default text's seven
  // lines the five starting with ";" are left out, and the quotes around >help become backquotes.
  EXPECT_EQ(Lines(got), (std::vector<std::string>{
                            "405 rock",
                            "408 rock bob 0 4",
                            "408 rock alice 0 4",
                            "409 rock",
                            "410 rock ようこそrockチャンネルへ！",
                            "824 rock Server \"rockチャンネルへようこそ！\"",
                            "824 rock Server \"`>help`で内部コマンドの一覧が見れます。\"",
                        }));
  // A member already inside gets the single 406 and none of the list, topic or welcome lines.
  EXPECT_EQ(Lines(Drain(bob)), (std::vector<std::string>{"406 rock alice 0 4"}));
  EXPECT_TRUE(alice.user().UserFlags & kUserChatting);
  // Each name in the list is followed by a space, the last one too.
  EXPECT_EQ(ChannelListOf(s(), alice.user()), "rock ");
}

TEST_F(JoinTest, MotdLinesAreSubstitutedQuotedAndEmptyLinesAreEmptyEmotes) {
  Chatter& alice = Add("alice");
  Join(alice, "#m");
  TChannel* ch = Channel("#m");
  ASSERT_NE(ch, nullptr);
  // Clears the default text, so that only the four lines below are in play.
  ch->Motd.Clear();
  ch->Motd.Append("hello $user$ on $server$");
  ch->Motd.Append("");
  ch->Motd.Append(";hidden");
  ch->Motd.Append("say \"x\"");
  Chatter& bob = Add("bob");
  std::vector<std::string> motd = PayloadsOf(Send(bob, 400, "#m"), 824);
  // Four lines give three emotes: the ";" line is skipped, while the empty line is still sent, as
  // "". The quotes inside the last line turn into backquotes, since the emote text itself stands
  // between quotes.
  EXPECT_EQ(motd, (std::vector<std::string>{"#m Server \"hello bob on localhost\"", "#m Server \"\"",
                                            "#m Server \"say `x`\""}));
}

TEST_F(JoinTest, CloakedMemberIsSeenOnlyFromModeratorUp) {
  Chatter& plain = Add("plain");
  Chatter& mod = Add("mod", 2);
  Join(plain, "#c");
  Join(mod, "#c");
  DrainAll();
  Chatter& ghost = Add("ghost", 2);
  // Set before the join, so that the join is already a hidden one.
  ghost.user().UserFlags |= kUserCloaked;
  Join(ghost, "#c");
  // The plain member gets no 406 for the ghost, while the moderator beside it does.
  EXPECT_TRUE(PayloadsOf(Drain(plain), 406).empty());
  EXPECT_EQ(PayloadsOf(Drain(mod), 406), (std::vector<std::string>{"#c ghost 0 4"}));
  // Later joiners: a plain user's member list leaves the cloaked member out.
  Chatter& late = Add("late");
  EXPECT_EQ(PayloadsOf(Join(late, "#c"), 408), (std::vector<std::string>{"#c plain 0 4", "#c mod 0 4", "#c late 0 4"}));
  Chatter& lateMod = Add("latemod", 3);
  // The five are plain, mod, ghost, late and latemod herself: from Moderator up the cloaked member
  // is listed.
  EXPECT_EQ(PayloadsOf(Join(lateMod, "#c"), 408).size(), 5u);
  // Its part is hidden the same way.
  DrainAll();
  // The queues were emptied just before, as the two later joins had sent 406 lines to the members.
  Send(ghost, 401, "#c");
  EXPECT_TRUE(PayloadsOf(Drain(plain), 407).empty());
  EXPECT_EQ(PayloadsOf(Drain(mod), 407), (std::vector<std::string>{"#c ghost 0 4"}));
}

TEST_F(JoinTest, OperatorsAreToldOfEachOther) {
  Chatter& carol = Add("carol");
  Chatter& mod = Add("mod", 2);
  Join(carol, "#ops");
  // Listed only after her join, so carol has had no operator notice so far.
  Channel("#ops")->Operators.Append("carol");
  // mod is on no list: level 2 is enough for a channel of level 1.
  std::vector<test::Packet> modJoin = Send(mod, 400, "#ops");
  EXPECT_EQ(PayloadsOf(modJoin, 403), (std::vector<std::string>{"#ops Server あなたはチャンネル#opsのオペレーターです (localhost)"}));
  // The notice also goes to operators already inside, with the newcomer's nick in place of "you".
  EXPECT_EQ(PayloadsOf(Drain(carol), 403), (std::vector<std::string>{"#ops Server modはチャンネル#opsのオペレーターです (localhost)"}));
  // mod stays inside, so the channel and its operator list survive until carol returns. This time
  // she is an operator by the list, and the notices run the other way.
  Send(carol, 401, "#ops");
  DrainAll();
  std::vector<test::Packet> carolJoin = Send(carol, 400, "#ops");
  EXPECT_EQ(PayloadsOf(carolJoin, 403), (std::vector<std::string>{"#ops Server あなたはチャンネル#opsのオペレーターです (localhost)"}));
  EXPECT_EQ(PayloadsOf(Drain(mod), 403), (std::vector<std::string>{"#ops Server carolはチャンネル#opsのオペレーターです (localhost)"}));
  // With ShowOperators off only operators below Moderator are announced.
  s().settings.channels.show_operators = false;
  Send(mod, 401, "#ops");
  DrainAll();
  // mod is an operator by level, so with the setting off neither the joiner nor carol hears of it.
  EXPECT_TRUE(PayloadsOf(Send(mod, 400, "#ops"), 403).empty());
  EXPECT_TRUE(PayloadsOf(Drain(carol), 403).empty());
}

TEST_F(JoinTest, ModeratedChannelSaysSoOnJoin) {
  Chatter& alice = Add("alice");
  Join(alice, "#quiet");
  // Set after alice's join, so the notice is tested on bob, the first to enter while the channel
  // is moderated.
  Channel("#quiet")->Modes |= kChannelModerated;
  Chatter& bob = Add("bob");
  EXPECT_EQ(PayloadsOf(Send(bob, 400, "#quiet"), 403), (std::vector<std::string>{"#quiet Server チャンネル#quietは発言が制限されています"}));
}

TEST_F(JoinTest, RefusalsOfAJoin) {
  // One refused join: payload is the name asked for, setup arranges the reason, and error is the
  // text expected after "404 ". A null setup means that the name alone is the reason.
  struct Case {
    const char* what;
    std::string payload;
    std::function<void(test::ChannelScene&, Chatter&)> setup;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"invalid name", "a#b", nullptr, "チャンネル名が正しくありません"},
      {"lone #", "#", nullptr, "チャンネル名が正しくありません"},
      {"too long", std::string(33, 'x'), nullptr, "チャンネル名が正しくありません"},
      {"muzzled", "#open", [](test::ChannelScene&, Chatter& c) { c.user().UserFlags |= kUserMuzzled; },
       "あなたは発言禁止なので発言できません"},
      {"level", "#open", [](test::ChannelScene& t, Chatter&) { t.Channel("#open")->Level = 3; }, kDenied},
      {"banned address", "#open", [](test::ChannelScene& t, Chatter&) { t.Channel("#open")->Bans.Push("*!127.0.0.*"); }, kDenied},
      {"banned nick", "#open", [](test::ChannelScene& t, Chatter&) { t.Channel("#open")->Bans.Push("joiner"); }, kDenied},
      {"full", "#open", [](test::ChannelScene& t, Chatter&) { t.Channel("#open")->Limit = 1; }, "チャンネルは満員です"},
      {"in too many", "#open",
       [](test::ChannelScene& t, Chatter& c) {
         // With a bound of 2 the two joins fill it exactly, so #open would be the third channel.
         t.s().settings.channels.max_channels = 2;
         t.Join(c, "#one");
         t.Join(c, "#two");
       },
       "これ以上チャンネルに入れません"},
      {"in too many, new channel", "#brandnew",
       [](test::ChannelScene& t, Chatter& c) {
         // The same bound applies when the join would create the channel, and its answer is the
         // same.
         t.s().settings.channels.max_channels = 1;
         t.Join(c, "#one");
       },
       "これ以上チャンネルに入れません"},
      {"table full", "#brandnew", [](test::ChannelScene& t, Chatter&) { t.s().settings.channels.max_channels_total = 1; },
       "これ以上チャンネルに入れません"},
      {"no creation", "#brandnew", [](test::ChannelScene& t, Chatter&) { t.s().settings.channels.allow_create_channels = false; },
       "チャンネルを作成する権限がありません"},
  };
  for (const Case& k : cases) {
    // Each case gets its own server, so a changed setting, ban or level cannot leak into the next
    // one.
    test::ChannelScene t;
    Chatter& owner = t.Add("owner");
    // The owner makes #open exist with one member and one channel in the table. That is what makes
    // Limit = 1 mean full, and max_channels_total = 1 leave no room for another.
    t.Join(owner, "#open");
    Chatter& joiner = t.Add("joiner");
    if (k.setup) k.setup(t, joiner);
    // Setup may have joined channels; their packets must go, so that only the refused join's
    // answer is left.
    t.DrainAll();
    std::vector<test::Packet> got = t.Send(joiner, 400, k.payload);
    // The whole output is compared: a refusal is one 404 and nothing of a join before or after it.
    EXPECT_EQ(Lines(got), (std::vector<std::string>{"404 " + k.error})) << k.what;
  }
}

TEST_F(JoinTest, OperatorsAndModeratorsPassTheLimits) {
  s().settings.channels.max_channels = 1;
  Chatter& owner = Add("owner");
  Join(owner, "#full");
  TChannel* ch = Channel("#full");
  // The owner alone already fills the channel.
  ch->Limit = 1;
  ch->Operators.Append("opuser");
  Chatter& opUser = Add("opuser");
  // Gets in past the full channel because the operator list names this user; the account has an
  // ordinary level.
  Join(opUser, "#full");
  Chatter& mod = Add("mod", 2);
  Join(mod, "#full");
  // With max_channels at 1 this is already mod's second channel, and #third makes it three.
  Join(mod, "#second");
  Join(mod, "#third");
  EXPECT_EQ(ch->Members.size(), 3u);
  // A moderator is banned from nothing and may enter a channel of its own level.
  ch->Bans.Push("mod");
  ch->Level = 2;
  // The owner and opuser are still inside, so the channel is not removed and ch stays valid while
  // mod leaves and comes back.
  Send(mod, 401, "#full");
  Join(mod, "#full");
}

TEST_F(JoinTest, DigitsJoinTheInvitationOrTheChannelOfThatNumber) {
  Chatter& host = Add("host");
  Chatter& guest = Add("guest");
  Join(host, "#party");
  Send(host, 430, "guest #party");
  // An invitation arrives twice, as a readable 404 line and as a 430 with the inviter, the channel
  // and its topic.
  EXPECT_EQ(Lines(Drain(guest)), (std::vector<std::string>{"404 hostがあなたをチャンネル#partyに招待しています",
                                                          "430 host #party \"ようこそ#partyチャンネルへ！\" 0 0"}));
  // An empty name takes the waiting invitation, here to #party.
  EXPECT_EQ(PayloadsOf(Send(guest, 400, ""), 405), (std::vector<std::string>{"#party"}));
  // The invitation was used up: the number is now a channel name.
  EXPECT_EQ(PayloadsOf(Send(guest, 400, "42"), 405), (std::vector<std::string>{"42"}));
}

TEST_F(JoinTest, PartTellsTheLeaverAndTheOthersAndEmptyChannelsGo) {
  Chatter& alice = Add("alice");
  Chatter& bob = Add("bob");
  Join(alice, "#a");
  Join(bob, "#a");
  DrainAll();
  // The channel is found whatever the case, and the reply carries its stored name "#a", not the
  // "#A" that was sent.
  EXPECT_EQ(Lines(Send(alice, 401, "#A")), (std::vector<std::string>{"401 #a"}));
  EXPECT_EQ(Lines(Drain(bob)), (std::vector<std::string>{"407 #a alice 0 4"}));
  // The flag goes because #a was her only channel.
  EXPECT_FALSE(alice.user().UserFlags & kUserChatting);
  EXPECT_TRUE(Lines(Send(alice, 401, "#a")).empty()) << "not a member: no reply";
  EXPECT_TRUE(Lines(Send(alice, 401, "#none")).empty());
  // bob is the last member and the channel is not registered, so his part removes it from the
  // table.
  Send(bob, 401, "#a");
  EXPECT_EQ(Channel("#a"), nullptr);
  // A registered channel stays with no members.
  Join(bob, "#kept");
  // Must be set while bob is still inside, or the channel would go with him.
  Channel("#kept")->Modes |= kChannelRegistered;
  Send(bob, 401, "#kept");
  ASSERT_NE(Channel("#kept"), nullptr);
  EXPECT_TRUE(Channel("#kept")->Members.empty());
}

TEST_F(JoinTest, DisconnectLeavesEveryChannel) {
  Chatter& alice = Add("alice");
  Chatter& bob = Add("bob");
  Join(alice, "#one");
  Join(alice, "#two");
  Join(bob, "#two");
  Join(alice, "#three");
  // The three channels cover the three outcomes: #one empties and goes, #two keeps bob, #three
  // empties but stays as registered.
  Channel("#three")->Modes |= kChannelRegistered;
  DrainAll();
  DisconnectUser(s(), *alice.conn, "", "", "test", false);
  EXPECT_EQ(Channel("#one"), nullptr);
  ASSERT_NE(Channel("#two"), nullptr);
  EXPECT_EQ(Channel("#two")->Members.size(), 1u);
  ASSERT_NE(Channel("#three"), nullptr);
  EXPECT_TRUE(Channel("#three")->Members.empty());
  // bob hears of the one channel he shared with her, and not of #one or #three.
  EXPECT_EQ(PayloadsOf(Drain(bob), 407), (std::vector<std::string>{"#two alice 0 4"}));
  EXPECT_EQ(ChannelListOf(s(), bob.user()), "#two ");
}

TEST_F(JoinTest, MembersOfAUsersChannelsAreWalkedWithTheirStanding) {
  Chatter& alice = Add("alice");
  Chatter& bob = Add("bob");
  Chatter& mod = Add("mod", 2);
  Join(alice, "#one");
  Join(bob, "#one");
  Join(alice, "#two");
  Join(mod, "#two");
  Join(bob, "#other");
  Channel("#one")->Operators.Append("bob");
  std::vector<std::string> seen;
  // The callback gets the channel's name, the member and whether that member is its operator.
  ForEachChannelMember(s(), alice.user(), [&](const std::string& channel, TOnlineUser& member, bool op) {
    seen.push_back(channel + " " + member.Nick + (op ? " op" : ""));
  });
  // alice's channels come in the order she joined them and she is listed in each herself; #other
  // is absent because she is not in it. bob is an operator by the list, mod by level.
  EXPECT_EQ(seen, (std::vector<std::string>{"#one alice", "#one bob op", "#two alice", "#two mod op"}));
}

// A user of another server: a record reached through a link, its commands relayed.
class RemoteMemberTest : public test::ChannelTest {
 protected:
  // Puts a user into the online list with no connection behind it. Speed 7 differs from the 4 of
  // the local chatters, so it can be recognised at the end of the 406 and 407 lines.
  TOnlineUser* AddRemote(const std::string& nick, uint8_t level = 1) {
    TOnlineUser record;
    record.Nick = nick;
    record.Level = level;
    record.Speed = 7;
    // Only the address counts: a server that is not null marks the user as remote. No TServer
    // lives there, so code under test must not use it as one.
    record.Server = reinterpret_cast<TServer*>(&link_);
    return s().users->OnlineUsers.Add(record);
  }
  // Runs a command as if a link had relayed it: the user is given directly and the connection is
  // null, so nothing on this path may rely on a connection.
  void RunAs(TOnlineUser* u, uint32_t code, const std::string& payload) {
    s().current.cmd = TNapCmd{static_cast<int32_t>(code), payload};
    s().current.user = u;
    s().current.connection = nullptr;
    ProcessCommand(s(), nullptr, kQueryServerUser);
  }

 private:
  // Raw storage that only lends its address, aligned so that the cast to TServer* is not
  // misaligned.
  alignas(16) unsigned char link_[16] = {};
};

TEST_F(RemoteMemberTest, RemoteJoinTakesTheNameAsItCameAndKickRemovesTheMember) {
  Chatter& alice = Add("alice");
  Join(alice, "#mix");
  TOnlineUser* far = AddRemote("faraway");
  ASSERT_NE(far, nullptr);
  RunAs(far, 400, "#mix");
  // A relayed name is not put through the rules for local names, so the space and the "/.." must
  // stay as they came.
  RunAs(far, 400, "Odd Name/..");
  // alice hears only of #mix, since faraway is alone in the other channel.
  EXPECT_EQ(Lines(Drain(alice)), (std::vector<std::string>{"406 #mix faraway 0 7"}));
  ASSERT_NE(Channel("Odd Name/.."), nullptr);
  RunAs(far, 402, "#mix hello from afar");
  EXPECT_EQ(Lines(Drain(alice)), (std::vector<std::string>{"403 #mix faraway hello from afar"}));
  // The kick takes the user out of both channels. The odd one is left empty and goes, while #mix
  // keeps alice.
  KickUser(s(), far, "");
  EXPECT_EQ(Lines(Drain(alice)), (std::vector<std::string>{"407 #mix faraway 0 7"}));
  EXPECT_EQ(Channel("Odd Name/.."), nullptr);
  EXPECT_EQ(Channel("#mix")->Members.size(), 1u);
}

}  // namespace
}  // namespace velkor
