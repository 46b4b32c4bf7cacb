// Hotlist commands (207, 208, 303) over loopback, and the log-in and log-out notices (209,
// 210) the watchers get through the server's watcher index.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/server.h"
#include "net/connections.h"
#include "net/dispatch.h"
#include "support/peers.h"
#include "users/hotlist.h"
#include "users/local_user.h"
#include "users/login_support.h"
#include "users/online_users.h"
#include "users/replies.h"
#include "users/sessions.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::Peer;
using test::Texts;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Gives the hotlist tests a running server and one logged-in watcher. Commands go through Send,
// which returns the answers as "code payload" strings, and notices caused by somebody else are
// picked up with Received. Tests that need a real log-in, the event watchers are told about, use
// LogIn on a separate client.
class HotlistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The members are built before SetUp runs, so the watcher is already connected here and the
    // setting matters for clients that come later.
    s().settings.max_clones = 0;
    ASSERT_NE(watcher.conn, nullptr);
  }
  Server& s() { return ts.server(); }
  std::vector<std::string> Send(Peer& p, uint32_t code, const std::string& payload) {
    return Texts(peers.Send(p, code, payload));
  }
  std::vector<std::string> Received(Peer& p) { return Texts(peers.Received(p)); }
  // A real login (2) of a new client, its own replies read up to the 214 that ends them.
  void LogIn(test::TestClient& c, const std::string& nick) {
    // A failed ASSERT leaves this helper only, not the test that called it, so a refused log-in is
    // followed by further failures there.
    ASSERT_EQ(test::LoginWith(ts, c, 2, test::LoginPayload(nick))->code, 3u);
    test::ReadThrough(c, ts, 214);
  }

  // The order of these three members matters: peers holds the server, and watcher is made through
  // peers.
  test::TestServer ts;
  test::Peers peers{ts};
  Peer& watcher = peers.Add("watcher");
};

TEST_F(HotlistTest, AddAnswersAndTellsWhetherTheNickIsOnline) {
  Peer& bob = peers.Add("Bob");
  bob.user().Speed = 7;
  // Both answers use the spelling of the request, "bob", although the user is "Bob". The 7 is the
  // speed set on the record above.
  EXPECT_THAT(Send(watcher, 207, "bob"), ElementsAre("301 bob", "209 bob 7"));
  EXPECT_THAT(Send(watcher, 207, "later"), ElementsAre("301 later"));
  EXPECT_THAT(Send(watcher, 208, "quiet"), IsEmpty());
  EXPECT_THAT(Send(watcher, 208, "Bob2"), IsEmpty());
  // The list keeps the newest first, and the nicks added silently by 208 are in it like the
  // others.
  EXPECT_THAT(watcher.conn->Hotlist.ToVector(), ElementsAre("Bob2", "quiet", "later", "bob"));
  // Already there in any spelling: nothing at all.
  EXPECT_THAT(Send(watcher, 207, "BOB"), IsEmpty());
  EXPECT_THAT(Send(watcher, 208, "QUIET"), IsEmpty());
  EXPECT_EQ(watcher.conn->Hotlist.Count(), 4);
}

TEST_F(HotlistTest, InvalidNicksAreRefusedBy207Only) {
  // Empty, with a blank, 20 characters long, two reserved names, a character not allowed, and far
  // too long. 302 must return the whole nick, even all 8000 characters.
  for (const std::string& bad : {std::string(), std::string("two words"), std::string(20, 'n'),
                                 std::string("operserv"), std::string("moderator"), std::string("bad!nick"),
                                 std::string(8000, 'x')}) {
    std::vector<std::string> got = Send(watcher, 207, bad);
    ASSERT_EQ(got.size(), 1u) << bad.substr(0, 30);
    EXPECT_EQ(got[0], "302 " + bad);
    // 208 gives no answer for a bad nick but does not store it either, as the empty list at the
    // end shows.
    EXPECT_THAT(Send(watcher, 208, bad), IsEmpty());
  }
  EXPECT_TRUE(watcher.conn->Hotlist.Empty());
}

// With a limit of 2 the third nick is dropped without an answer. The moderator's third is accepted
// under the same limit.
TEST_F(HotlistTest, FullHotlistRefusesSilentlyExceptForStaff) {
  s().settings.max_hotlist = 2;
  Send(watcher, 207, "one");
  Send(watcher, 207, "two");
  EXPECT_THAT(Send(watcher, 207, "three"), IsEmpty());
  EXPECT_FALSE(watcher.conn->Hotlist.Contains("three"));

  Peer& mod = peers.Add("mod", kLevelModerator);
  Send(mod, 207, "one");
  Send(mod, 207, "two");
  EXPECT_THAT(Send(mod, 207, "three"), ElementsAre("301 three"));

  s().settings.max_hotlist = 0;  // no limit
  EXPECT_THAT(Send(watcher, 207, "three"), ElementsAre("301 three"));
}

// Two watchers store the same nick in different capitals, and each notice carries the watcher's
// own spelling, not the one used at log-in.
TEST_F(HotlistTest, WatchersHearLogInAndLogOutAsTheyStoredTheName) {
  Peer& other = peers.Add("other");
  Send(watcher, 207, "Arrival");
  Send(other, 208, "ARRIVAL");
  test::TestClient arrival;
  LogIn(arrival, "arrival");
  EXPECT_THAT(Received(watcher), ElementsAre("209 Arrival 4"));
  EXPECT_THAT(Received(other), ElementsAre("209 ARRIVAL 4"));

  arrival.Close();
  // The server notices the closed socket only while it runs, so this pumps it until the notice has
  // reached the watcher.
  ASSERT_TRUE(watcher.client.ReadUntil(210, ts.pump()));
  EXPECT_THAT(Received(other), ElementsAre("210 ARRIVAL"));
}

// 303 gives no answer whether the nick was there or not, and finds it in any case. Once the last
// watcher of a nick is gone its entry leaves the index, which is then empty.
TEST_F(HotlistTest, RemovedNicksAreNoLongerReported) {
  Send(watcher, 207, "arrival");
  EXPECT_THAT(Send(watcher, 303, "ARRIVAL"), IsEmpty());
  EXPECT_THAT(Send(watcher, 303, "never"), IsEmpty());
  EXPECT_TRUE(watcher.conn->Hotlist.Empty());
  test::TestClient arrival;
  LogIn(arrival, "arrival");
  EXPECT_THAT(Received(watcher), IsEmpty());
  EXPECT_EQ(s().users->hotlist_watchers.Size(), 0u);
}

// A watcher that left must not be reached through the index, even when its connection object
// is recycled for somebody else.
TEST_F(HotlistTest, AWatcherThatLeftIsForgotten) {
  Send(watcher, 207, "arrival");
  watcher.client.Close();
  // Closing the client is not seen at once, so time moves on a second at a time, at most 20 times,
  // until the user is gone.
  for (int i = 0; i < 20 && s().users->OnlineUsers.Find("watcher"); ++i) ts.Advance(1000);
  ts.Advance(6000);
  EXPECT_EQ(s().users->hotlist_watchers.Size(), 0u);

  // The order matters: reuser logs in first so that it can be given the old connection before
  // "arrival" sets off a notice. A stale entry would then deliver that notice to reuser.
  test::TestClient reuser, arrival;
  LogIn(reuser, "reuser");
  LogIn(arrival, "arrival");
  EXPECT_THAT(test::SentSoFar(ts, reuser), IsEmpty());
}

TEST_F(HotlistTest, CloakedDepartureIsHiddenFromUsersButNotTheLogIn) {
  Peer& mod = peers.Add("mod", kLevelModerator);
  Send(watcher, 207, "ghost");
  Send(mod, 207, "ghost");
  test::TestClient ghost;
  LogIn(ghost, "ghost");
  EXPECT_THAT(Received(watcher), ElementsAre("209 ghost 4"));
  EXPECT_THAT(Received(mod), ElementsAre("209 ghost 4"));
  TOnlineUser* g = s().users->OnlineUsers.Find("ghost");
  ASSERT_NE(g, nullptr);
  // The cloak goes on after the log-in was announced, so both watchers have had 209 and differ
  // only on the departure.
  g->UserFlags |= kUserCloaked;
  DisconnectUser(s(), *g->Local, "", "", "test", false);
  EXPECT_THAT(Received(mod), ElementsAre("210 ghost"));
  EXPECT_THAT(Received(watcher), IsEmpty());
}

// A cloak looks like a log-out to watchers below Moderator, and its end like a log-in.
TEST_F(HotlistTest, CloakingIsALogOutForUsersWatching) {
  Peer& hider = peers.Add("Hider", kLevelModerator);
  Peer& mod = peers.Add("mod", kLevelModerator);
  Send(watcher, 207, "hider");
  Send(mod, 207, "HIDER");
  Send(hider, 652, "1");
  EXPECT_THAT(Received(watcher), ElementsAre("210 hider"));
  Send(hider, 652, "0");
  EXPECT_THAT(Received(watcher), ElementsAre("209 hider 4"));
  // Staff see through the cloak: no hotlist notice either way, only the staff notices.
  for (const std::string& seen : Received(mod)) EXPECT_EQ(seen.substr(0, 4), "404 ") << seen;
}

// A remote user's kick tells every watcher, the operator too, whatever the cloak.
TEST_F(HotlistTest, KickOfARemoteUserTellsAllWatchers) {
  TOnlineUser record;
  record.Nick = "Faraway";
  record.UserFlags = kUserCloaked;
  // The link marks the user as remote but points at no real server object, so the code under test
  // may compare it with null and must not follow it.
  record.Server = reinterpret_cast<TServer*>(&record);  // any non-null link
  TOnlineUser* remote = s().users->OnlineUsers.Add(record);
  ASSERT_NE(remote, nullptr);
  Send(watcher, 207, "faraway");
  ASSERT_TRUE(s().users->ConsoleUser->Hotlist.Push("FarAway"));
  KickUser(s(), remote, "");
  EXPECT_EQ(s().users->OnlineUsers.Find("faraway"), nullptr);
  // The watcher is told although the record is cloaked, unlike at the departure of a cloaked local
  // user.
  EXPECT_THAT(Received(watcher), ElementsAre("210 faraway"));
  // Lets the server run so that the operator's line reaches the console before it is checked.
  ts.Pump(3);
  EXPECT_THAT(ts.frontend().console, testing::Contains("210 FarAway"));
}

// Watchers are told in the order their connections came, however they added the nick.
TEST_F(HotlistTest, WatchersOfANickAreKeptInConnectionOrder) {
  Peer& second = peers.Add("second");
  Peer& third = peers.Add("third");
  Send(third, 207, "x1");
  Send(watcher, 207, "X1");
  ASSERT_TRUE(s().users->ConsoleUser->Hotlist.Push("x1"));
  Send(second, 207, "x1");
  const std::vector<HotlistIndex::Watch>* w = s().users->hotlist_watchers.Find("x1");
  ASSERT_NE(w, nullptr);
  std::vector<TLocalUser*> order;
  for (const HotlistIndex::Watch& one : *w) order.push_back(one.watcher);
  // The nick was added by third, watcher, the operator and second, in that order, yet the operator
  // comes first and the clients follow by connection.
  EXPECT_THAT(order, ElementsAre(s().users->ConsoleUser, watcher.conn, second.conn, third.conn));
  EXPECT_EQ((*w)[1].stored, "X1");
}

TEST_F(HotlistTest, OnlyThePlainClientCommandChangesTheHotlist) {
  // ProcessCommand is called directly with the query kinds used for commands that do not come
  // straight from the client. The command is set again in each round, and none of the rounds may
  // touch the list or give an answer.
  for (uint8_t query : {kQueryOperServ, kQueryChanServ, kQueryChannel, kQueryServerUser}) {
    s().current.cmd = TNapCmd{207, "nick"};
    s().current.user = &watcher.user();
    s().current.connection = watcher.conn;
    ProcessCommand(s(), watcher.conn, query);
  }
  EXPECT_TRUE(watcher.conn->Hotlist.Empty());
  EXPECT_THAT(Received(watcher), IsEmpty());
  // Connected but not logged in, so its command must go unanswered.
  test::TestClient anonymous;
  ASSERT_TRUE(anonymous.Connect(ts.port()));
  EXPECT_THAT(test::RepliesTo(ts, anonymous, 207, "nick"), IsEmpty());
}

TEST_F(HotlistTest, ResetConnectionLeavesTheIndex) {
  TLocalUser& spare = TakeConnection(s());
  // Pushing straight to the list enters the index too, with no command involved. Reset therefore
  // has to take the entry out again, or the index would keep pointing at a connection handed to
  // somebody else.
  ASSERT_TRUE(spare.Hotlist.Push("someone"));
  ASSERT_NE(s().users->hotlist_watchers.Find("SOMEONE"), nullptr);
  spare.Reset();
  EXPECT_EQ(s().users->hotlist_watchers.Find("someone"), nullptr);
  // Puts the connection taken above back into the pool by hand.
  s().users->ConnectionPool.push_back(&spare);
}

}  // namespace
}  // namespace velkor
