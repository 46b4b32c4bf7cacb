// Channel administration: channel bans, clearing and dropping, level, limit, kicks, the
// operator and voice lists, operator lines and modes, each with its permissions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/chat_test_support.h"
#include "net/commands.h"
#include "net/connections.h"
#include "net/dispatch.h"

namespace velkor {
namespace {

using test::Chatter;
using test::Lines;
using test::PayloadsOf;

// Expected texts are compared with whole payloads, so a change of wording in the server's messages
// has to be made here as well.
const std::string kDenied = "アクセス拒否";
const std::string kNoChannel = "そのようなチャンネルはありません";
const std::string kBadArgs = "引数の数がおかしいです";

// #c with the plain users alice (a channel operator) and bob, and the moderator mod, who is
// not a member and hears the staff notices.
class AdminTest : public test::ChannelTest {
 protected:
  // The joins come first because #c exists only once somebody is in it, and the next step
  // dereferences it. Writing to Operators directly avoids the notices of 10204, and DrainAll drops
  // the join traffic, so a test reads just what its own commands cause.
  void SetUp() override {
    Join(alice, "#c");
    Join(bob, "#c");
    Channel("#c")->Operators.Append("alice");
    DrainAll();
  }
  // Runs a command as if it came through a service nickname: replies are 205 lines.
  std::vector<test::Packet> ThroughChanServ(Chatter& c, uint32_t code, const std::string& payload) {
    // ProcessCommand takes no command argument: it reads the one stored in current, which must
    // therefore be set first. The last argument is what turns the replies into 205 lines.
    s().current.cmd = TNapCmd{static_cast<int32_t>(code), payload};
    ProcessCommand(s(), c.conn, kQueryChanServ);
    return Drain(c);
  }
  // The command a linked server sends in its own name.
  void FromLinkedServer(uint32_t code, const std::string& payload) {
    // The context is reset so that nothing of an earlier command leaks into this one. The handler
    // is then called directly, without ProcessCommand, and the result of Find is used unchecked,
    // so the code must be a registered one.
    s().current = DispatchContext{};
    s().current.cmd = TNapCmd{static_cast<int32_t>(code), payload};
    s().current.query = kQueryServer;
    s().commands.Find(code)->handler(s());
  }
  // Drains mod's whole queue and keeps the 404 payloads. Packets of other codes are lost, and a
  // second call in the same test returns just what arrived since the first.
  std::vector<std::string> Staff() { return PayloadsOf(Drain(mod), 404); }

  // These initializers run while the fixture is constructed, so the users are already there when
  // SetUp makes them join.
  Chatter& alice = Add("alice");
  Chatter& bob = Add("bob");
  Chatter& mod = Add("mod", 2);
};

TEST_F(AdminTest, ChannelBansAreAddedListedRemovedAndCleared) {
  EXPECT_TRUE(Send(alice, 422, "#c Evil!10.0.*.*").empty());
  EXPECT_TRUE(Send(alice, 422, "#c 192.168.1.1").empty());
  // The first mask was typed as Evil and is stored as evil, so this differently written one counts
  // as a duplicate and leaves the list unchanged.
  EXPECT_EQ(Errors(Send(alice, 422, "#c evil!10.0.*.*")), (std::vector<std::string>{"すでにBanされています"}));
  EXPECT_EQ(Staff(), (std::vector<std::string>{"<alice> evil!10.0.*.*をチャンネル#cから入室禁止にしました",
                                               "<alice> *!192.168.1.1をチャンネル#cから入室禁止にしました"}));
  // The listing does not follow the order of adding: the address ban, added second, comes first. A
  // 420 line with just the channel name ends the list.
  EXPECT_EQ(Lines(Send(alice, 420, "#c")),
            (std::vector<std::string>{"421 #c *!192.168.1.1", "421 #c evil!10.0.*.*", "420 #c"}));
  // Asked through the service, the same list comes as 205 lines without the channel name, and a
  // single dot ends it.
  EXPECT_EQ(Lines(ThroughChanServ(alice, 420, "#c")),
            (std::vector<std::string>{"205 ChanServ *!192.168.1.1", "205 ChanServ evil!10.0.*.*", "205 ChanServ ."}));
  // Members who match stay; the ban is tested on the next join.
  EXPECT_EQ(Channel("#c")->Members.size(), 2u);
  EXPECT_EQ(Errors(Send(alice, 423, "#c nobody!*")),
            (std::vector<std::string>{"チャンネル入室禁止の解除に失敗しました: そのようなBanはありません"}));
  EXPECT_TRUE(Send(alice, 423, "#c EVIL!10.0.*.*").empty());
  EXPECT_EQ(Channel("#c")->Bans.ToVector(), (std::vector<std::string>{"*!192.168.1.1"}));
  EXPECT_TRUE(Send(alice, 424, "#c").empty());
  EXPECT_EQ(Errors(Send(alice, 424, "#c")), (std::vector<std::string>{"Banがありません"}));
  // Staff was read once above, so just the two removals appear, not the bans. The removal notice
  // repeats the mask as alice typed it, EVIL, while the notice of adding showed the stored form.
  // The failed removal and the second clearing told the staff nothing.
  EXPECT_EQ(Staff(), (std::vector<std::string>{"<alice> チャンネル#cのEVIL!10.0.*.*の入室禁止を解除しました",
                                               "<alice> #cチャンネルのBanリストをクリアしました"}));
}

// 8111 takes a nickname and looks up the online user: "Bob" finds bob, and the ban joins that
// user's own nick with the address of the connection. A nick that is offline has no address to
// take, so it is an error.
TEST_F(AdminTest, BanByNickTakesTheUsersAddress) {
  EXPECT_TRUE(Send(alice, 8111, "#c Bob").empty());
  EXPECT_EQ(Channel("#c")->Bans.ToVector(), (std::vector<std::string>{"bob!127.0.0.1"}));
  EXPECT_EQ(Errors(Send(alice, 8111, "#c ghost")), (std::vector<std::string>{"ユーザーghostはオフラインです"}));
}

TEST_F(AdminTest, BanRefusals) {
  struct Case {
    Chatter* who;
    uint32_t code;
    std::string payload, error;
  };
  // bob is a member without operator rights, so his rows test permission; alice has the rights, so
  // hers test the channel name and the arguments.
  const std::vector<Case> cases = {
      {&bob, 422, "#c x!1.2.3.4", kDenied},
      {&bob, 420, "#c", kDenied},
      {&bob, 423, "#c x", kDenied},
      {&bob, 424, "#c", kDenied},
      {&alice, 422, "#none x", "チャンネル入室禁止に失敗しました: そのようなチャンネルはありません"},
      {&alice, 423, "#none x", "チャンネル入室禁止に失敗しました: そのようなチャンネルはありません"},
      {&alice, 420, "#none", kNoChannel},
      {&alice, 422, "#c", kBadArgs},
      // A mask must stay one entry of the list it is stored in.
      {&alice, 422, "#c \"two words\"", kBadArgs},
      {&alice, 422, "#c \"a\"b!*\"", kBadArgs},
  };
  // The code and payload are appended to a failure because many rows share the same error text.
  for (const Case& k : cases)
    EXPECT_EQ(Errors(Send(*k.who, k.code, k.payload)), (std::vector<std::string>{k.error})) << k.code << " " << k.payload;
  // A refused command must leave nothing behind, and the next check relies on the list still being
  // empty.
  EXPECT_TRUE(Channel("#c")->Bans.Empty());
  // A moderator needs no channel rights.
  Send(mod, 422, "#c x");
  // A bare word is taken as a nick, so x becomes x!*, whereas a bare address fills the other half
  // of the mask.
  EXPECT_EQ(Channel("#c")->Bans.ToVector(), (std::vector<std::string>{"x!*"}));
}

// Bans from a linked server are stored without a staff notice, and the same ban arriving twice
// leaves a single entry.
TEST_F(AdminTest, LinkedServerAddsBansSilently) {
  FromLinkedServer(422, "#c far!*");
  FromLinkedServer(422, "#c far!*");
  EXPECT_EQ(Channel("#c")->Bans.ToVector(), (std::vector<std::string>{"far!*"}));
  EXPECT_TRUE(Staff().empty());
}

TEST_F(AdminTest, ClearAndDropEmptyTheChannel) {
  Chatter& boss = Add("boss", 3);
  Join(boss, "#c");
  DrainAll();
  EXPECT_EQ(Errors(Send(alice, 820, "#c")), (std::vector<std::string>{kDenied}));
  Channel("#c")->Level = 3;
  // Equal levels are not enough for clearing: boss has 3 and the channel 3, so it is refused. With
  // the channel at 1 the same command passes.
  EXPECT_EQ(Errors(Send(boss, 820, "#c")), (std::vector<std::string>{kDenied})) << "level must be above";
  Channel("#c")->Level = 1;
  // Without this flag the channel would end when its last member is removed, and the checks after
  // the clearing would find no channel.
  Channel("#c")->Modes |= kChannelRegistered;
  // The words after the channel name are the reason. They go into the staff notice, while the
  // members get a 401 with just the channel name.
  EXPECT_EQ(PayloadsOf(Send(boss, 820, "#c time to go"), 401), (std::vector<std::string>{"#c"}));
  EXPECT_EQ(PayloadsOf(Drain(alice), 401), (std::vector<std::string>{"#c"}));
  EXPECT_EQ(PayloadsOf(Drain(bob), 401), (std::vector<std::string>{"#c"}));
  ASSERT_NE(Channel("#c"), nullptr) << "a registered channel stays";
  EXPECT_TRUE(Channel("#c")->Members.empty());
  EXPECT_EQ(Staff(), (std::vector<std::string>{"<boss> チャンネル#cをクリアしました: time to go"}));
  // A moderator may drop even a channel of level Console; registered or not, it goes.
  Channel("#c")->Level = 5;
  EXPECT_EQ(Errors(Send(mod, 10207, "#c bye")), (std::vector<std::string>{"<mod> チャンネル#cを削除しました: bye"}));
  EXPECT_EQ(Channel("#c"), nullptr);
  EXPECT_EQ(Errors(Send(mod, 10207, "#c")), (std::vector<std::string>{kNoChannel}));
  Join(bob, "#d");
  Channel("#d")->Level = 2;
  EXPECT_EQ(Errors(Send(mod, 10207, "#d")), (std::vector<std::string>{kDenied}));
}

TEST_F(AdminTest, LevelAndLimit) {
  Chatter& boss = Add("boss", 3);
  // The cloak decides whose name the notices show: bob, a plain user, must read Operator, and the
  // moderator must read boss.
  boss.user().UserFlags |= kUserCloaked;
  Join(mod, "#c");
  DrainAll();
  struct Case {
    Chatter* who;
    uint32_t code;
    std::string payload, error;
  };
  // alice is refused although she is a channel operator, because the level needs staff rights. The
  // word admin is answered with a denial and not with the bad-level text, so the name was
  // recognised and the right to set it was missing. For the limit, 1 and 70000 are out of range,
  // and 5x fails because the whole word must be a number.
  const std::vector<Case> refusals = {
      {&alice, 823, "#c 2", kDenied},
      {&mod, 823, "#c wizard", "ユーザーレベルが正しくありません: wizard"},
      {&mod, 823, "#c 6", "ユーザーレベルが正しくありません: 6"},
      {&mod, 823, "#c admin", kDenied},
      {&mod, 826, "#c 1", kBadArgs},
      {&mod, 826, "#c 70000", kBadArgs},
      {&mod, 826, "#c -5", kBadArgs},
      {&mod, 826, "#c 5x", kBadArgs},
      {&mod, 826, "#none 5", kNoChannel},
  };
  for (const Case& k : refusals)
    EXPECT_EQ(Errors(Send(*k.who, k.code, k.payload)), (std::vector<std::string>{k.error})) << k.code << " " << k.payload;
  // The same value sends nothing.
  EXPECT_TRUE(Send(mod, 823, "#c User").empty());
  EXPECT_TRUE(Send(mod, 826, "#c 100").empty());
  Send(boss, 826, "#c 50");
  EXPECT_EQ(Channel("#c")->Limit, 50);
  Send(boss, 823, "#c Moderator");
  EXPECT_EQ(Channel("#c")->Level, 2);
  // Neither queue was drained between the two changes, so both notices are waiting in the order
  // sent. The two earlier commands that repeated the current values left no line here.
  EXPECT_EQ(PayloadsOf(Drain(bob), 403), (std::vector<std::string>{"#c Server <Operator> チャンネル#cの定員を50人に変更しました",
                                                                   "#c Server <Operator> チャンネル#cのレベルをModeratorに変更しました"}));
  EXPECT_EQ(PayloadsOf(Drain(mod), 403), (std::vector<std::string>{"#c Server <boss> チャンネル#cの定員を50人に変更しました",
                                                                   "#c Server <boss> チャンネル#cのレベルをModeratorに変更しました"}));
  // Now the level is the channel's: a User cannot change it, nor a moderator below it.
  Channel("#c")->Level = 3;
  EXPECT_EQ(Errors(Send(mod, 826, "#c 10")), (std::vector<std::string>{kDenied}));
}

TEST_F(AdminTest, KicksFollowTheLevels) {
  Chatter& leech = Add("leech", 0);
  Chatter& carol = Add("carol");
  // Lowered so that leech, whose level is 0, can join.
  Channel("#c")->Level = 0;
  Join(leech, "#c");
  Join(carol, "#c");
  Channel("#c")->Operators.Append("leech");
  Channel("#c")->Operators.Append("carol");
  DrainAll();
  struct Case {
    Chatter* who;
    std::string payload, error;
  };
  const std::vector<Case> refusals = {
      {&bob, "#c carol", kDenied},                         // not an operator
      {&alice, "#c carol", kDenied},                       // a User cannot kick another operator
      {&leech, "#c bob", kDenied},                         // a Leech operator kicks nobody
      {&alice, "#c mod", "そのようなユーザーはいません"},  // not a member
      {&alice, "#c nobody", "そのようなユーザーはいません"},
      {&alice, "#none bob", kNoChannel},
  };
  for (const Case& k : refusals)
    EXPECT_EQ(Errors(Send(*k.who, 829, k.payload)), (std::vector<std::string>{k.error})) << k.payload;
  // Without a reason the notice still ends in a colon and a space, so the expected text has to
  // keep them.
  EXPECT_EQ(PayloadsOf(Send(alice, 829, "#c bob"), 403),
            (std::vector<std::string>{"#c Server <alice> bobをチャンネル#cから追放しました: "}));
  // The kicked user gets the 401 alone; the notice goes to those who remain.
  EXPECT_EQ(Lines(Drain(bob)), (std::vector<std::string>{"401 #c"}));
  EXPECT_EQ(PayloadsOf(Drain(carol), 403), (std::vector<std::string>{"#c Server <alice> bobをチャンネル#cから追放しました: "}));
  // A moderator kicks a User operator; the reason is the third field or the rest.
  Join(mod, "#c");
  DrainAll();
  Send(mod, 829, "#c carol \"for good\"");
  Send(mod, 829, "#c leech you were warned");
  EXPECT_EQ(PayloadsOf(Drain(alice), 403), (std::vector<std::string>{"#c Server <mod> carolをチャンネル#cから追放しました: for good",
                                                                    "#c Server <mod> leechをチャンネル#cから追放しました: you were warned"}));
}

TEST_F(AdminTest, CloakedKickerIsOperatorToPlainMembers) {
  Chatter& boss = Add("boss", 3);
  boss.user().UserFlags |= kUserCloaked;
  Chatter& carol = Add("carol");
  Join(boss, "#c");
  Join(carol, "#c");
  Join(mod, "#c");
  DrainAll();
  // One kick produces two texts, chosen for each receiver by what that member may know of a
  // cloaked user. boss is not on the operator list; the level gives the right.
  Send(boss, 829, "#c bob");
  EXPECT_EQ(PayloadsOf(Drain(carol), 403), (std::vector<std::string>{"#c Server <Operator> bobをチャンネル#cから追放しました: "}));
  EXPECT_EQ(PayloadsOf(Drain(mod), 403), (std::vector<std::string>{"#c Server <boss> bobをチャンネル#cから追放しました: "}));
  // Kicking the last member of a plain channel ends it; the kicker need not be a member.
  Join(bob, "#solo");
  Send(boss, 829, "#solo bob");
  EXPECT_EQ(Channel("#solo"), nullptr);
}

TEST_F(AdminTest, OperatorsAreAddedAndRemoved) {
  Chatter& carol = Add("carol");
  EXPECT_EQ(Errors(Send(alice, 10204, "#c bob")), (std::vector<std::string>{kDenied}));
  // The staff notices reach the requester too: it is a moderator.
  EXPECT_EQ(Errors(Send(mod, 10204, "#c bob Alice bad!nick mod carol")),
            (std::vector<std::string>{"<mod> bobをチャンネル#cのオペレーターにしました",
                                      "Aliceはすでにチャンネル#cのオペレーターです",
                                      "ニックネームが正しくありません: bad!nick",
                                      "modはすでにチャンネル#cのオペレーターです",
                                      "<mod> carolをチャンネル#cのオペレーターにしました",
                                      "あなたはチャンネル#cのオペレーターになりました"}));
  EXPECT_EQ(Channel("#c")->Operators.ToVector(), (std::vector<std::string>{"alice", "bob", "carol"}));
  EXPECT_EQ(PayloadsOf(Drain(bob), 403), (std::vector<std::string>{"#c Server あなたはチャンネル#cのオペレーターになりました"}));
  EXPECT_TRUE(Drain(carol).empty()) << "a non-member target: the requester is told instead";
  EXPECT_EQ(PayloadsOf(Send(mod, 10205, "#c BOB carol dave mod"), 404),
            (std::vector<std::string>{"<mod> BOBをチャンネル#cのオペレーターから外しました",
                                      "<mod> carolをチャンネル#cのオペレーターから外しました",
                                      "daveはチャンネル#cのオペレーターではありません",
                                      "modはチャンネル#cのオペレーターではありません"}));
  // bob is a member and is told in the channel. carol is not, yet the removal is told to carol
  // directly, unlike the adding above.
  EXPECT_EQ(Lines(Drain(bob)), (std::vector<std::string>{"403 #c Server あなたはチャンネル#cのオペレーターではなくなりました"}));
  EXPECT_EQ(Lines(Drain(carol)), (std::vector<std::string>{"404 あなたはチャンネル#cのオペレーターではなくなりました"}));
  EXPECT_EQ(Channel("#c")->Operators.ToVector(), (std::vector<std::string>{"alice"}));
  // Channels of staff level have no operator list: adding refuses, removing empties it.
  Channel("#c")->Level = 2;
  EXPECT_EQ(Errors(Send(mod, 10204, "#c bob")), (std::vector<std::string>{"このチャンネルにはオペレーターを設定できません"}));
  // The refused adding changes nothing, so alice is still listed. The removal below answers with
  // the same refusal but empties the list.
  EXPECT_EQ(Channel("#c")->Operators.Count(), 1);
  EXPECT_EQ(Errors(Send(mod, 10205, "#c bob")), (std::vector<std::string>{"このチャンネルにはオペレーターを設定できません"}));
  EXPECT_TRUE(Channel("#c")->Operators.Empty());
}

// The nick is put on the list directly, since 10204 would answer that a moderator is already an
// operator. Being listed gets it past the "not an operator" reply, and the staff nick is then
// refused.
TEST_F(AdminTest, OperatorDeopOfAStaffNickIsRefused) {
  Channel("#c")->Operators.Append("mod");
  EXPECT_EQ(Errors(Send(mod, 10205, "#c mod")), (std::vector<std::string>{"modをオペレーターから外すことはできません"}));
}

TEST_F(AdminTest, OperatorLinesReachOnlyOperators) {
  Join(mod, "#c");
  DrainAll();
  EXPECT_EQ(Errors(Send(bob, 10208, "#c psst")), (std::vector<std::string>{kDenied}));
  // The two spaces inside the text must survive, so the message is passed on as typed and not
  // rebuilt from separate words. mod receives it through the level, without being on the operator
  // list.
  EXPECT_EQ(Lines(Send(alice, 10208, "#c psst  ops")), (std::vector<std::string>{"403 #c ops/alice psst  ops"}));
  EXPECT_EQ(Lines(Drain(mod)), (std::vector<std::string>{"403 #c ops/alice psst  ops"}));
  EXPECT_TRUE(Drain(bob).empty());
  s().settings.channels.old_op_say = true;
  Send(alice, 10208, "#c old style");
  EXPECT_EQ(Lines(Drain(mod)), (std::vector<std::string>{"404 alice [ops/#c]: old style"}));
}

TEST_F(AdminTest, StaffCreateRegisteredChannelsThatOutliveARestart) {
  EXPECT_EQ(Errors(Send(alice, 8114, "#made")), (std::vector<std::string>{kDenied}));
  EXPECT_EQ(Channel("#made"), nullptr);

  // The staff notice reaches the requester too.
  EXPECT_EQ(Errors(Send(mod, 8114, "#made")), (std::vector<std::string>{"Moderatorのmodがチャンネル#madeを作成しました"}));
  // The new channel has the registered flag and no others, and the requester is not joined to it.
  TChannel* made = Channel("#made");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Modes, kChannelRegistered);
  EXPECT_TRUE(made->Members.empty());
  // An existing channel is left as it is, without a notice.
  EXPECT_TRUE(Send(mod, 8114, "#c").empty());
  // Asking for an existing channel must not turn it into a registered one.
  EXPECT_EQ(Channel("#c")->Modes, 0);
  EXPECT_TRUE(Staff().empty());
  EXPECT_EQ(Errors(Send(mod, 8114, "")), (std::vector<std::string>{kBadArgs}));

  // Setting the maximum to the present count leaves no room, so the next creation is refused
  // whatever number of channels the fixture started with.
  s().settings.channels.max_channels_total = static_cast<int32_t>(s().chat->channels.Count());
  EXPECT_EQ(Errors(Send(mod, 8114, "#full")), (std::vector<std::string>{"これ以上チャンネルに入れません"}));
  EXPECT_EQ(Channel("#full"), nullptr);

  // Stands in for a restart: save, take the channel out of memory, load. The save must have
  // succeeded before the removal, or the load would have nothing to bring back. Afterwards the
  // channel is looked up again by name, because the pointer belongs to the removed one.
  ASSERT_TRUE(SaveChannels(s()));
  s().chat->channels.Remove(made);
  LoadChannels(s());
  ASSERT_NE(Channel("#made"), nullptr);
  EXPECT_TRUE(Channel("#made")->HasMode(kChannelRegistered));
}

TEST_F(AdminTest, OperatorEmotesReachOnlyOperators) {
  Join(mod, "#c");
  DrainAll();
  EXPECT_EQ(Errors(Send(bob, 8118, "#c waves")), (std::vector<std::string>{kDenied}));
  EXPECT_EQ(Errors(Send(alice, 8118, "#nowhere waves")), (std::vector<std::string>{kNoChannel}));
  // The server puts the quotes around an unquoted text, so it travels as one field.
  EXPECT_EQ(Lines(Send(alice, 8118, "#c waves at ops")), (std::vector<std::string>{"824 #c ops/alice \"waves at ops\""}));
  EXPECT_EQ(Lines(Drain(mod)), (std::vector<std::string>{"824 #c ops/alice \"waves at ops\""}));
  EXPECT_TRUE(Drain(bob).empty());
  // A text in quotes already keeps them; the old style sends the same text as 404.
  s().settings.channels.old_op_say = true;
  Send(alice, 8118, "#c \"nods\"");
  EXPECT_EQ(Lines(Drain(mod)), (std::vector<std::string>{"404 #c ops/alice \"nods\""}));
}

TEST_F(AdminTest, ModesAreShownAndChanged) {
  EXPECT_EQ(Errors(Send(alice, 10209, "#c +private")), (std::vector<std::string>{kDenied}));
  EXPECT_EQ(Lines(Send(mod, 10209, "#c")), (std::vector<std::string>{"404 #cチャンネルのモードは <empty>"}));
  // Words are matched without regard to case, and the notice reports the net change: +TOPIC
  // followed by -topic cancels out and is not mentioned. The unknown word is reported first and
  // does not stop the others. The change notice and the mode display use different orders, so the
  // two expected strings differ.
  EXPECT_EQ(Lines(Send(mod, 10209, "#c +TOPIC +registered +private -topic +moderated +loud")),
            (std::vector<std::string>{"404 不明なチャンネルモードです: +loud",
                                      "404 <mod> #cチャンネルのモードを変更しました: +PRIVATE +MODERATED +REGISTERED",
                                      "404 #cチャンネルのモードは +REGISTERED +PRIVATE +MODERATED"}));
  EXPECT_EQ(Channel("#c")->Modes, kChannelRegistered | kChannelPrivate | kChannelModerated);
  // No change: no notice.
  EXPECT_EQ(Lines(Send(mod, 10209, "#c +private -topic")),
            (std::vector<std::string>{"404 #cチャンネルのモードは +REGISTERED +PRIVATE +MODERATED"}));
  // Unknown words are plain replies: a user who switched error notices off still gets them.
  mod.user().UserFlags |= kUserNoErrors;
  EXPECT_EQ(PayloadsOf(Send(mod, 10209, "#c -registered bogus"), 404),
            (std::vector<std::string>{"不明なチャンネルモードです: bogus",
                                      "<mod> #cチャンネルのモードを変更しました: -REGISTERED",
                                      "#cチャンネルのモードは +PRIVATE +MODERATED"}));
}

TEST_F(AdminTest, VoiceInModeratedChannels) {
  Chatter& carol = Add("carol");
  EXPECT_EQ(Errors(Send(alice, 10211, "#c bob")), (std::vector<std::string>{"チャンネル#cは発言制限されていません"}));
  Channel("#c")->Modes |= kChannelModerated;
  EXPECT_EQ(Errors(Send(bob, 10211, "#c bob")), (std::vector<std::string>{kDenied}));
  // Bob is named twice on purpose: the first adds the voice, the last finds it already there. mod
  // may speak through the level and is not put on the list.
  std::vector<test::Packet> got = Send(alice, 10211, "#c Bob mod carol bob");
  EXPECT_EQ(Errors(got), (std::vector<std::string>{"modはすでにチャンネル#cで発言できます", "bobはすでにチャンネル#cで発言できます"}));
  // The notice to alice repeats the name as typed, Bob, while the list below holds bob. The target
  // gets a personal text instead, as a 403 if a member and as a 404 if not.
  EXPECT_EQ(PayloadsOf(got, 403), (std::vector<std::string>{"#c Server aliceがBobに発言権を与えました",
                                                           "#c Server aliceがcarolに発言権を与えました"}));
  EXPECT_EQ(Lines(Drain(bob)), (std::vector<std::string>{"403 #c Server aliceがあなたにチャンネル#cでの発言権を与えました"}));
  EXPECT_EQ(Lines(Drain(carol)), (std::vector<std::string>{"404 aliceがあなたにチャンネル#cでの発言権を与えました"}));
  EXPECT_EQ(Channel("#c")->Voiced.ToVector(), (std::vector<std::string>{"bob", "carol"}));
  // Taking voice needs a moderator who is an operator of the channel.
  EXPECT_EQ(Errors(Send(alice, 10212, "#c bob")), (std::vector<std::string>{kDenied}));
  got = Send(mod, 10212, "#c BOB dave");
  EXPECT_EQ(Errors(got), (std::vector<std::string>{"daveはチャンネル#cで発言権を持っていません"}));
  EXPECT_EQ(Lines(Drain(bob)), (std::vector<std::string>{"403 #c Server チャンネル#cでの発言権がなくなりました"}));
  EXPECT_EQ(PayloadsOf(Drain(alice), 403), (std::vector<std::string>{"#c Server modがBOBの発言権を取り消しました"}));
  // The complement is computed as an int, so the cast brings it back to the width of Modes before
  // the flag is cleared.
  Channel("#c")->Modes &= static_cast<uint8_t>(~kChannelModerated);
  // carol still had a voice from before. Outside a moderated channel the command is refused, but
  // it also empties the leftover list.
  EXPECT_EQ(Errors(Send(mod, 10212, "#c carol")), (std::vector<std::string>{"チャンネル#cは発言制限されていません"}));
  EXPECT_TRUE(Channel("#c")->Voiced.Empty());
}

TEST_F(AdminTest, CloakedVoicerIsShownAsOperator) {
  Channel("#c")->Modes |= kChannelModerated;
  // alice acts by being on the operator list; the cloak changes just the name shown, so bob reads
  // Operator in place of alice.
  alice.user().UserFlags |= kUserCloaked;
  Send(alice, 10211, "#c bob");
  EXPECT_EQ(PayloadsOf(Drain(bob), 403), (std::vector<std::string>{"#c Server Operatorがあなたにチャンネル#cでの発言権を与えました"}));
}

}  // namespace
}  // namespace velkor
