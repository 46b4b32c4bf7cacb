// Three servers in a line, alpha - beta - gamma, in one process: one picture of the network
// on every server (servers, users, figures), messages and searches across two links, the
// nickname collision, and what is left when a link goes.
#include <gtest/gtest.h>

#include "chat/chat.h"
#include "config/message_ids.h"
#include "links/link_support.h"
#include "server/server.h"
#include "share/share.h"
#include "support/session.h"
#include "users/login_support.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::LinkNode;
using test::Packet;
using test::PumpUntil;
using test::TestClient;

class LineTest : public test::ServerLine {
 protected:
  std::optional<Packet> ReadUntil(TestClient& c, uint32_t code) { return c.ReadUntil(code, PumpAll(), 600); }
  // The payload of the next `code` that starts with `prefix`.
  std::optional<std::string> ReadLine(TestClient& c, uint32_t code, const std::string& prefix) {
    for (int i = 0; i < 100; ++i) {
      std::optional<Packet> p = ReadUntil(c, code);
      if (!p) return std::nullopt;
      if (p->payload.rfind(prefix, 0) == 0) return p->payload;
    }
    return std::nullopt;
  }
  // The members of the channel as the node holds them, in join order, operators marked "@".
  static std::vector<std::string> Members(LinkNode& n, const std::string& channel) {
    std::vector<std::string> out;
    TChannel* ch = n.s().chat->channels.Find(channel);
    if (!ch) return out;
    for (const TOnlineUser* m : ch->Members) out.push_back((ch->IsOperator(*m) ? "@" : "") + m->Nick);
    return out;
  }
};

TEST_F(LineTest, EveryServerKnowsTheServersAndTheUsersOfTheWholeLine) {
  TestClient ann, cid, bea;
  ASSERT_TRUE(Login(alpha, ann, "Ann"));  // before the links: the state exchange carries her
  ASSERT_TRUE(LinkLine());
  ASSERT_TRUE(Login(gamma, cid, "Cid"));  // after: her login is announced
  ASSERT_TRUE(Login(beta, bea, "Bea"));
  ASSERT_TRUE(Until([&] { return User(alpha, "Cid") && User(gamma, "Ann") && User(alpha, "Bea") && User(gamma, "Bea"); }));

  // gamma is behind beta for alpha, and the other way round.
  TServer* gammaAtAlpha = alpha.Find("gamma.test");
  ASSERT_TRUE(gammaAtAlpha);
  EXPECT_EQ(gammaAtAlpha->Parent, alpha.Find("beta.test"));
  EXPECT_EQ(gammaAtAlpha->Handle, 303);
  EXPECT_EQ(gammaAtAlpha->ConsoleNick, "GammaOp");
  EXPECT_EQ(gamma.Find("alpha.test")->Parent, gamma.Find("beta.test"));
  EXPECT_EQ(LinkCount(alpha.s()), 2);
  EXPECT_EQ(LinkCount(gamma.s()), 2);

  // The users: each at its home server, the consoles at level Console.
  EXPECT_EQ(User(alpha, "Cid")->Server, gammaAtAlpha);
  EXPECT_EQ(User(alpha, "Cid")->Speed, 4);
  EXPECT_EQ(User(gamma, "Ann")->Server, gamma.Find("alpha.test"));
  EXPECT_EQ(User(alpha, "GammaOp")->Level, kLevelConsole);
  EXPECT_EQ(User(gamma, "AlphaOp")->Level, kLevelConsole);
  EXPECT_TRUE(User(alpha, "Ann")->IsLocal());
  for (LinkNode* n : {&alpha, &beta, &gamma}) EXPECT_EQ(n->s().users->OnlineUsers.Count(), 6u) << n->name();

  // The reports name every server; after the minute's 214 the figures add up everywhere.
  std::vector<LinkedServerReport> reports = LinkedServerReports(alpha.s());
  ASSERT_EQ(reports.size(), 2u);
  AdvanceAll(60001);
  Settle();
  for (LinkNode* n : {&alpha, &beta, &gamma}) {
    CountStats(n->s());
    EXPECT_EQ(n->s().totals.users.total_users, 3u) << n->name();
  }
  EXPECT_EQ(alpha.Find("gamma.test")->Users, 1);
}

TEST_F(LineTest, MessagesAndWhoisCrossBothLinks) {
  ASSERT_TRUE(LinkLine());
  TestClient ann, cid;
  ASSERT_TRUE(Login(alpha, ann, "Ann"));
  ASSERT_TRUE(Login(gamma, cid, "Cid"));
  ASSERT_TRUE(Until([&] { return User(alpha, "Cid") && User(gamma, "Ann"); }));

  ann.Send(205, "Cid hello there");
  std::optional<Packet> got = ReadUntil(cid, 205);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->payload, "Ann hello there");
  cid.Send(205, "Ann and back");
  got = ReadUntil(ann, 205);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->payload, "Cid and back");

  // Whois of a remote user is answered here, from the shared picture.
  ann.Send(603, "Cid");
  got = ReadUntil(ann, 604);
  ASSERT_TRUE(got);
  EXPECT_NE(got->payload.find("Remote"), std::string::npos);
}

TEST_F(LineTest, UsersOfBothEndsMeetInAChannelAndSeeItsMembersAndOperators) {
  TestClient ann, cid;
  ASSERT_TRUE(Login(alpha, ann, "Ann"));
  ann.Send(400, "#meet");
  ASSERT_TRUE(ReadUntil(ann, 409));
  alpha.Console(10204, "#meet Ann");
  ASSERT_TRUE(alpha.s().chat->channels.Find("#meet")->Operators.Contains("ann", true));
  // The state exchanges carry the channel with its member and operator to beta, and from
  // beta on to gamma.
  ASSERT_TRUE(LinkLine());
  for (LinkNode* n : {&alpha, &beta, &gamma}) EXPECT_EQ(Members(*n, "#meet"), std::vector<std::string>{"@Ann"}) << n->name();

  ASSERT_TRUE(Login(gamma, cid, "Cid"));
  ASSERT_TRUE(Until([&] { return User(alpha, "Cid"); }));
  cid.Send(400, "#meet");
  std::vector<std::string> listed;
  for (std::optional<Packet> p = ReadUntil(cid, 408); p && p->code == 408; p = cid.Read(PumpAll(), 600))
    listed.push_back(p->payload.substr(0, p->payload.find(' ', 7)));
  EXPECT_EQ(listed, (std::vector<std::string>{"#meet Ann", "#meet Cid"}));
  EXPECT_EQ(ReadLine(ann, 406, "#meet Cid "), "#meet Cid 0 4");
  ASSERT_TRUE(Until([&] { return Members(alpha, "#meet").size() == 2 && Members(beta, "#meet").size() == 2; }));
  for (LinkNode* n : {&alpha, &beta, &gamma})
    EXPECT_EQ(Members(*n, "#meet"), (std::vector<std::string>{"@Ann", "Cid"})) << n->name();

  // They talk across both links.
  cid.Send(402, "#meet hello from gamma");
  EXPECT_EQ(ReadLine(ann, 403, "#meet Cid"), "#meet Cid hello from gamma");
  ann.Send(402, "#meet hello from alpha");
  EXPECT_EQ(ReadLine(cid, 403, "#meet Ann"), "#meet Ann hello from alpha");

  // gamma's operator lists the channel's operators from gamma's picture.
  gamma.Console(400, "#meet");
  gamma.ClearConsole();
  gamma.Console(402, "#meet >oplist");
  EXPECT_TRUE(gamma.Saw("ann"));

  // Cid leaves: every server sees the two operators alone.
  cid.Send(401, "#meet");
  const std::vector<std::string> left = {"@Ann", "@GammaOp"};
  ASSERT_TRUE(Until([&] { return Members(alpha, "#meet") == left && Members(beta, "#meet") == left; }));
  EXPECT_EQ(Members(gamma, "#meet"), left);
}

TEST_F(LineTest, TheAcceptingServersChannelAttributesWinTheStateExchange) {
  auto registered = [](LinkNode& n, const std::string& topic, int32_t limit) {
    auto ch = std::make_unique<TChannel>("#both");
    ch->Topic = topic;
    ch->Limit = limit;
    ch->Modes = kChannelRegistered;
    n.s().chat->channels.Add(std::move(ch));
  };
  registered(alpha, "alpha's topic", 10);
  registered(beta, "beta's topic", 20);
  registered(gamma, "gamma's topic", 30);
  ASSERT_TRUE(LinkLine());  // beta accepts both links
  for (LinkNode* n : {&alpha, &beta, &gamma}) {
    TChannel* ch = n->s().chat->channels.Find("#both");
    ASSERT_TRUE(ch);
    EXPECT_EQ(ch->Topic, "beta's topic") << n->name();
    EXPECT_EQ(ch->Limit, 20) << n->name();
  }
  // Once the exchange is over, beta's word is no longer an override.
  alpha.s().current.cmd = {8008, "#both 1 Later 40 1 1"};
  ProcessServerCommand(alpha.s(), alpha.Find("beta.test"));
  EXPECT_EQ(alpha.s().chat->channels.Find("#both")->Topic, "beta's topic");
}

TEST_F(LineTest, ASearchEndsWhenEveryServerHasAnswered) {
  ASSERT_TRUE(LinkLine());
  TestClient ann;
  ASSERT_TRUE(Login(alpha, ann, "Ann"));
  ann.Send(200, "FILENAME CONTAINS \"song\"");
  ASSERT_TRUE(ReadUntil(ann, 202));
  TLocalUser* c = FindLocalUser(alpha.s(), "Ann");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->PendingSearches, 0);
}

TEST_F(LineTest, ASearchShedByACongestedLinkIsAnsweredForEveryServerBehindIt) {
  TestClient ann;
  ASSERT_TRUE(Login(alpha, ann, "Ann"));
  ASSERT_TRUE(LinkLine(false));
  // alpha's side of the link has had its minute (alpha sends no search over a young link),
  // beta's not: beta neither runs nor passes on the search, and answers for itself and for
  // gamma, who never hears of it.
  alpha.Find("beta.test")->Mark = alpha.s().NowTick - 60001;
  ann.Send(200, "FILENAME CONTAINS \"song\"");
  ASSERT_TRUE(ReadUntil(ann, 202));
  EXPECT_EQ(FindLocalUser(alpha.s(), "Ann")->PendingSearches, 0);
  EXPECT_EQ(beta.s().share->counters.searches_remote, 0u);
  EXPECT_EQ(gamma.s().share->counters.searches_remote, 0u);
}

TEST_F(LineTest, ANicknameOnTwoServersMakesBothUsersLeave) {
  ASSERT_TRUE(LinkAlpha());
  AdvanceAll(60001);
  TestClient a, g;
  ASSERT_TRUE(Login(alpha, a, "Dup"));
  ASSERT_TRUE(Login(gamma, g, "Dup"));  // gamma is not linked yet
  ASSERT_TRUE(Until([&] { return User(beta, "Dup"); }));
  ASSERT_TRUE(LinkGamma());
  ASSERT_TRUE(Until([&] { return !User(alpha, "Dup") && !User(beta, "Dup") && !User(gamma, "Dup"); }));
  // Each hears which server took its name away (beta, where the two records met).
  const std::string kicked = alpha.s().messages.Msg1(msg::KICKMSG2, "beta.test");
  for (TestClient* c : {&a, &g}) {
    std::optional<Packet> p = ReadUntil(*c, 404);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->payload, kicked);
  }
  AdvanceAll(6000);  // the delayed close of a disconnected user
  EXPECT_TRUE(a.WaitClosed(PumpAll()));
  EXPECT_TRUE(g.WaitClosed(PumpAll()));
}

TEST_F(LineTest, DroppingTheMiddleServerTakesTheFarUsersAway) {
  ASSERT_TRUE(LinkLine());
  TestClient ann, cid;
  ASSERT_TRUE(Login(alpha, ann, "Ann"));
  ASSERT_TRUE(Login(gamma, cid, "Cid"));
  ASSERT_TRUE(Until([&] { return User(alpha, "Cid") && User(gamma, "Ann"); }));
  ann.Send(400, "#both");
  cid.Send(400, "#both");
  const std::vector<std::string> both = {"Ann", "Cid"};
  ASSERT_TRUE(Until([&] { return Members(alpha, "#both") == both && Members(gamma, "#both") == both; }));

  beta.ts.Stop();
  ASSERT_TRUE(Until([&] { return LinkCount(alpha.s()) == 0 && LinkCount(gamma.s()) == 0; }));
  EXPECT_EQ(User(alpha, "Cid"), nullptr);
  EXPECT_EQ(User(alpha, "GammaOp"), nullptr);
  EXPECT_EQ(User(alpha, "BetaOp"), nullptr);
  EXPECT_EQ(User(gamma, "Ann"), nullptr);
  EXPECT_EQ(alpha.Find("gamma.test")->State, LinkState::kDisconnected);
  EXPECT_TRUE(User(alpha, "Ann"));
  // The channel keeps only the members of each side.
  EXPECT_EQ(Members(alpha, "#both"), std::vector<std::string>{"Ann"});
  EXPECT_EQ(Members(gamma, "#both"), std::vector<std::string>{"Cid"});
}

TEST_F(LineTest, AFarLinkDroppedIsDroppedEverywhere) {
  ASSERT_TRUE(LinkLine());
  TestClient cid;
  ASSERT_TRUE(Login(gamma, cid, "Cid"));
  ASSERT_TRUE(Until([&] { return User(alpha, "Cid"); }));

  // gamma kills its link: beta tells alpha (8004), which drops gamma with its users.
  gamma.Console(10110, "beta.test");
  gamma.ts.Advance(6000);  // the socket's delayed close
  ASSERT_TRUE(Until([&] { return !alpha.LoggedIn("gamma.test"); }));
  EXPECT_EQ(User(alpha, "Cid"), nullptr);
  EXPECT_EQ(User(alpha, "GammaOp"), nullptr);
  EXPECT_TRUE(alpha.LoggedIn("beta.test"));
  EXPECT_TRUE(User(alpha, "BetaOp"));
  EXPECT_TRUE(alpha.Saw(alpha.s().messages.Msg5(msg::DELINK, "gamma.test",
                                                "Handler_SrvRemoteDisconnect from beta.test")));
}

}  // namespace
}  // namespace velkor
