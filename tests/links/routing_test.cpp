// Whatever a link says in the name of a server or a user is taken only from the direction
// in which that server or user lies. beta has two raw peers, gamma.test (303) and
// delta.test (404), each with a user of its own, and local users.
#include <gtest/gtest.h>

#include "admin/admin.h"
#include "config/message_ids.h"
#include "links/link_support.h"
#include "server/server.h"
#include "support/session.h"
#include "users/registered.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::FakePeer;
using test::LinkNode;
using test::Packet;
using test::PumpUntil;
using test::TestClient;

// A user record of the server with `home`.
std::string Record(const std::string& nick, int32_t home, int level = 1, const std::string& password = "pw") {
  return nick + " " + password + " \"client 1.0\" " + std::to_string(level) + " 16777343 6699 0 0 0 0 0 0 4 0 " +
         std::to_string(home) + " 0 0";
}

class RoutingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"gamma.test", "delta.test"}) {
      TServer& e = AddServer(beta.s(), name, 8888);
      e.AuthType = 1;
      e.RemotePassword = "secret";
    }
    gamma = std::make_unique<FakePeer>(beta);
    ASSERT_TRUE(gamma->Login("gamma.test", 303, "GammaOp", "secret"));
    delta = std::make_unique<FakePeer>(beta);
    ASSERT_TRUE(delta->Login("delta.test", 404, "DeltaOp", "secret"));
    ASSERT_TRUE(test::ConnectAs(beta.ts, ann, "Ann"));
    ASSERT_TRUE(test::ConnectAs(beta.ts, bob, "Bob"));
    gamma->Send(8013, Record("Gus", 303));
    delta->Send(8013, Record("Dee", 404));
    ASSERT_TRUE(Until([&] { return User("Gus") && User("Dee"); }));
  }
  TOnlineUser* User(const std::string& nick) { return beta.s().users->OnlineUsers.Find(nick); }
  bool Until(const std::function<bool()>& done) { return PumpUntil({&beta}, done); }
  // Sends the command and runs beta until it was handled: a 214 behind it on the same link
  // has arrived.
  void Handled(FakePeer& peer, uint32_t code, const std::string& payload) {
    static int mark = 1000;
    peer.Send(code, payload);
    const int users = ++mark;
    peer.Send(214, std::to_string(users) + " 0 0 0");
    TServer* entry = &peer == gamma.get() ? beta.Find("gamma.test") : beta.Find("delta.test");
    ASSERT_TRUE(Until([&] { return entry->Users == users; }));
  }
  // The 8003s that beta passes on to `peer`, until one starts with `last`.
  std::vector<std::string> BroadcastsThrough(FakePeer& peer, const std::string& last) {
    std::vector<std::string> seen;
    for (int i = 0; i < 200; ++i) {
      std::optional<Packet> p = peer.ReadUntil(8003, 100);
      if (!p) break;
      seen.push_back(p->payload);
      if (p->payload.rfind(last, 0) == 0) break;
    }
    return seen;
  }

  LinkNode beta{"beta.test", 202, "BetaOp"};
  std::unique_ptr<FakePeer> gamma, delta;
  TestClient ann, bob;
};

TEST_F(RoutingTest, ACommandRunsOnlyForAUserBehindTheLinkItCameOn) {
  // Our users, our operator and the other side's user are not gamma's to speak for, plain,
  // wrapped for the network or relayed.
  const char* refused[] = {"Ann Bob as-ann", "BetaOp Bob as-console", "Dee Bob as-dee", "Nobody Bob as-nobody"};
  for (const char* payload : refused) Handled(*gamma, 205, payload);
  Handled(*gamma, 8003, "205 303 Ann Bob wrapped-as-ann");
  Handled(*gamma, 8007, "202 303 205 Ann Bob relayed-as-ann");
  Handled(*gamma, 205, "Gus Bob as-gus");
  std::optional<Packet> got = bob.ReadUntil(205, beta.ts.pump());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->payload, "Gus as-gus");

  // The same from delta for its own user.
  delta->Send(205, "Dee Bob as-dee");
  got = bob.ReadUntil(205, beta.ts.pump());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->payload, "Dee as-dee");
  // Ann never sent anything.
  EXPECT_FALSE(ann.ReadUntil(205, beta.ts.pump(), 20));
}

TEST_F(RoutingTest, ABroadcastOnTheWrongLinkIsNeitherRunNorPassedOn) {
  TServer* gammaEntry = beta.Find("gamma.test");
  Handled(*delta, 8003, "8029 303 gamma.test Spoofed");
  Handled(*delta, 8003, "8029 202 gamma.test AsBeta");
  EXPECT_TRUE(gammaEntry->Alias.empty());
  delta->Send(8003, "8029 404 delta.test Fine");
  std::vector<std::string> seen = BroadcastsThrough(*gamma, "8029 404");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "8029 404 delta.test Fine");
  for (const std::string& p : seen) EXPECT_EQ(p.find("Spoofed"), std::string::npos) << p;
  EXPECT_EQ(beta.Find("delta.test")->Alias, "Fine");
}

TEST_F(RoutingTest, ARelayToUsIsTakenOnlyFromItsSourcesSide) {
  TServer* gammaEntry = beta.Find("gamma.test");
  const char* refused[] = {"202 303 8029 gamma.test FromDelta", "202 999 8029 gamma.test Unknown",
                           "202 0 8029 gamma.test Zero", "202 303 x gamma.test Word"};
  for (const char* payload : refused) Handled(*delta, 8007, payload);
  EXPECT_TRUE(gammaEntry->Alias.empty());
  Handled(*gamma, 8007, "202 303 8029 gamma.test Relayed");
  EXPECT_EQ(gammaEntry->Alias, "Relayed");
}

TEST_F(RoutingTest, UserRecordsAndCountsComeOnlyFromTheHomeServersSide) {
  Handled(*delta, 8013, Record("Spoof", 303));
  Handled(*delta, 8012, Record("Spoof2", 303));
  EXPECT_FALSE(User("Spoof"));
  EXPECT_FALSE(User("Spoof2"));

  // gamma cannot change the counts of delta's user, nor of ours.
  Handled(*gamma, 8017, "Dee 9 9 9 9 9 9 9 9");
  Handled(*gamma, 8017, "Ann 9 9 9 9 9 9 9 9");
  EXPECT_EQ(User("Dee")->SharedCount, 0);
  EXPECT_EQ(User("Ann")->SharedCount, 0);
  Handled(*gamma, 8017, "Gus 1 2 3 4 5 6 7 8");
  EXPECT_EQ(User("Gus")->TotalUploads, 1);
  EXPECT_EQ(User("Gus")->SharedCount, 8);
  EXPECT_EQ(User("Gus")->Speed, 7);

  // An update from the right side changes the user.
  Handled(*gamma, 8013, Record("Gus", 303, 2));
  EXPECT_EQ(User("Gus")->Level, kLevelModerator);
}

TEST_F(RoutingTest, RemoteUserRecordsAreChecked) {
  // Names that could not log in are refused and the sender is told they left.
  struct Case {
    std::string nick;
  } cases[] = {{"NickServ"}, {"bad*nick"}, {"averyveryverylongnickname"}};
  for (const Case& c : cases) {
    gamma->Send(8013, Record(c.nick, 303));
    std::vector<std::string> seen = BroadcastsThrough(*gamma, "8014 ");
    ASSERT_FALSE(seen.empty()) << c.nick;
    EXPECT_EQ(seen.back(), "8014 202 " + c.nick);
    EXPECT_FALSE(User(c.nick)) << c.nick;
  }
  // Console only for the home server's console nickname.
  Handled(*gamma, 8013, Record("Boss", 303, kLevelConsole));
  Handled(*gamma, 8013, Record("GammaOp", 303, kLevelConsole));
  ASSERT_TRUE(User("Boss") && User("GammaOp"));
  EXPECT_EQ(User("Boss")->Level, kLevelElite);
  EXPECT_EQ(User("GammaOp")->Level, kLevelConsole);
  Handled(*gamma, 8013, Record("Boss", 303, kLevelConsole));
  EXPECT_EQ(User("Boss")->Level, kLevelElite);
}

TEST_F(RoutingTest, ARemoteUserLeavingNeverReplacesAnAccountItDoesNotOwn) {
  TRegisteredUser account;
  account.nick = "Reg";
  account.password = "ours";
  account.level = 2;
  ASSERT_TRUE(beta.s().users->RegisteredUsers.Add(account));
  Handled(*gamma, 8013, Record("Reg", 303, 1, "theirs"));
  ASSERT_TRUE(User("Reg"));
  Handled(*gamma, 8014, "Reg");
  EXPECT_FALSE(User("Reg"));
  const TRegisteredUser* kept = beta.s().users->RegisteredUsers.Find("Reg");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->password, "ours");
  EXPECT_EQ(kept->level, 2);
}

TEST_F(RoutingTest, ALinkDropsOnlyServersBehindIt) {
  // gamma names beta's own link to delta, and itself: neither goes.
  Handled(*gamma, 8004, "delta.test");
  Handled(*gamma, 8004, "gamma.test");
  EXPECT_TRUE(beta.LoggedIn("delta.test"));
  EXPECT_TRUE(beta.LoggedIn("gamma.test"));

  // A server behind gamma, and one behind delta.
  Handled(*gamma, 8011, "far.test 8888 18 505 FarOp 303 0 none");
  Handled(*delta, 8011, "other.test 8888 18 606 OtherOp 404 0 none");
  ASSERT_TRUE(beta.LoggedIn("far.test") && beta.LoggedIn("other.test"));
  // A server may join only on the side that announces it.
  Handled(*gamma, 8011, "wrong.test 8888 18 707 WrongOp 404 0 none");
  EXPECT_FALSE(beta.LoggedIn("wrong.test"));
  Handled(*gamma, 8013, Record("Farah", 505));
  ASSERT_TRUE(User("Farah"));

  Handled(*gamma, 8004, "other.test");
  EXPECT_TRUE(beta.LoggedIn("other.test"));
  Handled(*gamma, 8004, "far.test");
  EXPECT_FALSE(beta.LoggedIn("far.test"));
  EXPECT_FALSE(User("Farah"));
  EXPECT_TRUE(User("Gus"));
}

TEST_F(RoutingTest, DeliveriesReachTheirUserWithoutBouncing) {
  const char* dropped[] = {"2x5 Bob Gus bad-code", "205 Nobody Gus no-user", "205"};
  for (const char* payload : dropped) Handled(*gamma, 8100, payload);
  Handled(*gamma, 8100, "205 Bob Gus delivered");
  std::optional<Packet> got = bob.ReadUntil(205, beta.ts.pump());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->payload, "Gus delivered");

  // For Gus from gamma's own side: our picture and gamma's disagree, and it goes nowhere.
  Handled(*gamma, 8100, "205 Gus Dee back-to-gamma");
  // For Gus from delta: on to gamma.
  delta->Send(8100, "205 Gus Dee to-gamma");
  std::optional<Packet> passed = gamma->ReadUntil(8100);
  ASSERT_TRUE(passed);
  EXPECT_EQ(passed->payload, "205 Gus Dee to-gamma");
}

TEST_F(RoutingTest, UserRecordsArePassedOnAndBannedUsersSentAway) {
  // 8012 goes on to the other links after it was taken; 8013 does not, and a record of an
  // unknown home server is not taken.
  Handled(*gamma, 8013, Record("Gil", 303));
  Handled(*gamma, 8012, Record("Gwen", 303));
  Handled(*gamma, 8012, Record("Nohome", 999));
  EXPECT_TRUE(User("Gil") && User("Gwen"));
  EXPECT_FALSE(User("Nohome"));
  std::vector<std::string> seen = BroadcastsThrough(*delta, "8012 202 Gwen ");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "8012 202 " + Record("Gwen", 303));
  for (const std::string& p : seen) {
    EXPECT_EQ(p.find("Gil"), std::string::npos) << p;
    EXPECT_EQ(p.find("Nohome"), std::string::npos) << p;
  }

  // A banned nickname below Moderator: every link hears it left, and of the ban.
  beta.s().admin->BanList.AddBan("BetaOp", "outlaw", 0, "go away", beta.s().NowUnix);
  gamma->Send(8013, Record("Outlaw", 303));
  for (FakePeer* peer : {gamma.get(), delta.get()}) {
    seen = BroadcastsThrough(*peer, "8021 ");
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2], "8014 202 Outlaw");
    EXPECT_EQ(seen.back().rfind("8021 202 outlaw!* BetaOp ", 0), 0u) << seen.back();
  }
  EXPECT_FALSE(User("Outlaw"));
  // A Moderator is not held by the ban.
  Handled(*gamma, 8013, Record("Outlaw", 303, kLevelModerator));
  EXPECT_TRUE(User("Outlaw"));
}

TEST_F(RoutingTest, ADepartureOfALocalNameDropsTheGhostButNeverTheConsole) {
  Handled(*gamma, 8014, "BetaOp");
  EXPECT_TRUE(User("BetaOp"));
  gamma->Send(8014, "Ann");
  std::optional<Packet> told = ann.ReadUntil(404, beta.ts.pump());
  ASSERT_TRUE(told);
  EXPECT_EQ(told->payload, beta.s().messages.Msg1(msg::KICKMSG2, "gamma.test"));
  ASSERT_TRUE(Until([&] { return !User("Ann"); }));
}

TEST_F(RoutingTest, StaffNoticesFromTheNetworkStayHere) {
  const char* ignored[] = {"404 -1 minus-one", "x 5 no-code", "0 5 zero-code", "404 y no-category"};
  for (const char* payload : ignored) Handled(*gamma, 8015, payload);
  Handled(*gamma, 8015, "404 5 from the network");
  EXPECT_TRUE(beta.Saw("from the network"));
  for (const char* text : {"minus-one", "no-code", "zero-code", "no-category"}) EXPECT_FALSE(beta.Saw(text)) << text;
  // Not passed on: delta's next broadcast from beta is the one that follows.
  Handled(*gamma, 8003, "8029 303 gamma.test After");
  std::vector<std::string> seen = BroadcastsThrough(*delta, "8029 303");
  for (const std::string& p : seen) EXPECT_EQ(p.find("from the network"), std::string::npos) << p;
}

}  // namespace
}  // namespace velkor
