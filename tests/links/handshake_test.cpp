// Links between servers in one process: coming up with the challenge or the address check,
// the refusals of the login in their order, going down, and relinking.
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/message_ids.h"
#include "links/link_support.h"
#include "net/socket.h"
#include "server/server.h"
#include "support/session.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::FakePeer;
using test::LinkNode;
using test::LoginText;
using test::PumpUntil;
using test::TestClient;

class LinkPairTest : public ::testing::Test {
 protected:
  // Handles and console nicks differ between the nodes, because a login that brings a handle or
  // console already in use is refused.
  LinkNode alpha{"alpha.test", 101, "AlphaOp"};
  LinkNode beta{"beta.test", 202, "BetaOp"};

  // Both sides must agree, since one can count the login as done while the other has yet to read
  // its last packet.
  bool Linked() { return alpha.LoggedIn("beta.test") && beta.LoggedIn("alpha.test"); }
  // A side without an entry for the other counts as down, as does an entry in the disconnected
  // state.
  bool Unlinked() {
    TServer* a = alpha.Find("beta.test");
    TServer* b = beta.Find("alpha.test");
    return (!a || a->State == LinkState::kDisconnected) && (!b || b->State == LinkState::kDisconnected);
  }
  // Steps both nodes in turn until the condition holds, so neither side waits for a peer whose
  // loop stands still.
  bool Pump(const std::function<bool()>& done) { return PumpUntil({&alpha, &beta}, done); }
  // alpha links to beta with its connect command.
  bool Link() {
    alpha.Console(10100, "beta.test");
    return Pump([&] { return Linked(); });
  }
  std::string AlphaText(int id, const MsgArg& a1 = {}, const MsgArg& a2 = {}) {
    return alpha.s().messages.Msg5(id, a1, a2);
  }
};

// Joins the text of the log files in the node's program folder. Directory order is unspecified, so
// the result is good for searching but not for checking which line came first.
std::string ServerLogText(const test::TestServer& ts) {
  std::string all;
  for (const auto& e : std::filesystem::directory_iterator(ts.program_dir())) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (e.path().filename().string().rfind("server-", 0) != 0) continue;
    std::ifstream in(e.path());
    std::stringstream ss;
    ss << in.rdbuf();
    all += ss.str();
  }
  return all;
}

// Follows a password link through its whole life: the connect command, what each side notes about
// the other, the server list a client gets, and the disconnect command with its reason.
TEST_F(LinkPairTest, PasswordLinkComesUpBothListEachOtherAndGoesDown) {
  alpha.Entry(beta);
  beta.Entry(alpha);
  ASSERT_TRUE(Link());
  EXPECT_TRUE(alpha.Saw(AlphaText(msg::LINKSRVLOGGED, "beta.test")));
  EXPECT_TRUE(beta.Saw(beta.s().messages.Msg1(msg::LINKSRVLOGGED2, "alpha.test")));
  // The side that was called marks its entry as Hub; the side that placed the call does not.
  EXPECT_TRUE(beta.Find("alpha.test")->Hub);
  EXPECT_FALSE(alpha.Find("beta.test")->Hub);
  EXPECT_EQ(alpha.Find("beta.test")->Handle, 202);
  EXPECT_EQ(beta.Find("alpha.test")->ConsoleNick, "AlphaOp");
  EXPECT_EQ(LinkCount(alpha.s()), 1);

  // A client on each side lists the other (a fresh connection gets the plain names).
  for (auto [node, other] : {std::pair{&alpha, &beta}, std::pair{&beta, &alpha}}) {
    TestClient c;
    ASSERT_TRUE(test::ConnectAs(node->ts, c, "Lister"));
    c.Send(10112, "");
    std::optional<test::Packet> p = c.ReadUntil(10112, node->ts.pump());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->payload, node->name() + " 0 " + other->name() + " " + std::to_string(other->ts.port()) + " 1");
    // The list ends with a 10112 that has an empty payload, so a reader knows that no more servers
    // follow.
    p = c.ReadUntil(10112, node->ts.pump());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->payload, "");
  }

  // Past the first minute the disconnect tells the peer why.
  alpha.ts.Advance(61000);
  alpha.Console(10101, "beta.test");
  // The side that gives the command is down at once, before any pumping; beta has to read the
  // message first.
  EXPECT_EQ(alpha.Find("beta.test")->State, LinkState::kDisconnected);
  EXPECT_TRUE(alpha.Saw(AlphaText(msg::DELINKREQ, "beta.test", "AlphaOp")));
  ASSERT_TRUE(Pump([&] { return Unlinked(); }));
  EXPECT_TRUE(beta.Saw(beta.s().messages.Msg5(msg::DELINKREQ, "alpha.test", "AlphaOp")));
  EXPECT_EQ(LinkCount(beta.s()), 0);
}

// The second argument 0 chooses the address check instead of the password challenge, for both
// entries.
TEST_F(LinkPairTest, AddressLinkComesUpAndAKillTakesItDown) {
  alpha.Entry(beta, 0);
  beta.Entry(alpha, 0);
  ASSERT_TRUE(Link());  // beta resolves "alpha.test" off its worker and finds the peer's address
  beta.Console(10110, "alpha.test");
  EXPECT_TRUE(beta.Saw(beta.s().messages.Msg5(msg::KILLSERVER, "BetaOp", "alpha.test")));
  // Beta's entry is down at once, but its socket stays open for a while, so alpha cannot notice
  // until the clock has moved past the delay.
  EXPECT_EQ(beta.Find("alpha.test")->State, LinkState::kDisconnected);
  beta.ts.Advance(5001);  // the delayed close of its socket
  // alpha learns of it from its socket.
  ASSERT_TRUE(Pump([&] { return Unlinked(); }));
  EXPECT_TRUE(alpha.Saw(alpha.s().messages.Msg5(msg::DELINK2, "beta.test", sock::kNotConnected,
                                                 sock::ErrorText(sock::kNotConnected), "Receive")));
}

TEST_F(LinkPairTest, NumericNameIsCheckedWithoutTheNameService) {
  // Any call to the resolver fails the test. The empty result alone would not show clearly that a
  // lookup had been made.
  beta.s().links->resolve = [](const std::string&) -> std::vector<std::string> {
    ADD_FAILURE() << "resolved a dotted name";
    return {};
  };
  FakePeer peer(beta);
  // With all servers allowed, beta needs no entry made beforehand. The peer's name is the loopback
  // address it connects from, so the address check can be settled by comparing the two.
  beta.s().settings.allow_link = kAllowLinkAll;
  peer.SendLogin(LoginText("127.0.0.1", 303, "GammaOp"));
  std::optional<test::Packet> p = peer.ReadUntil(8001);
  ASSERT_TRUE(p);
  EXPECT_TRUE(beta.LoggedIn("127.0.0.1"));
}

// The two entries hold different passwords, so alpha's answer to the challenge does not match what
// beta expects.
TEST_F(LinkPairTest, WrongPasswordIsRefusedOnBothSides) {
  alpha.Entry(beta, 1, "secret");
  beta.Entry(alpha, 1, "another");
  alpha.Console(10100, "beta.test");
  // Alpha's message contains the reason that beta sent. The expected reason is taken from alpha's
  // own texts, so this relies on both nodes wording it alike.
  ASSERT_TRUE(Pump([&] { return alpha.Saw(AlphaText(msg::LINKLOGINERR, "beta.test", alpha.s().Msg(msg::LINKINVPASS))); }));
  // The staff of the refusing side are told with code 0.
  EXPECT_TRUE(beta.Saw("0 " + beta.s().messages.Msg1(msg::LINKINVPASS2, "alpha.test")));
  EXPECT_TRUE(Unlinked());
  EXPECT_FALSE(beta.LoggedIn("alpha.test"));
}

TEST_F(LinkPairTest, CompressionOnOneSideOnlyWorks) {
  alpha.s().settings.alias = "Alpha One";
  beta.s().settings.alias = "Beta";
  // The setting governs what a node sends: alpha compresses towards beta, while beta's 0 leaves
  // its own direction plain.
  alpha.Entry(beta).Compression = 3;
  beta.Entry(alpha).Compression = 0;
  // The checks below read the server logs, and these lines are written there only if server
  // commands are logged.
  alpha.s().settings.log.server_commands = true;
  beta.s().settings.log.server_commands = true;
  ASSERT_TRUE(Link());
  // The display names travel in the state exchange, compressed one way and plain the other.
  ASSERT_TRUE(Pump([&] { return beta.Find("alpha.test")->Alias == "Alpha One" && alpha.Find("beta.test")->Alias == "Beta"; }));
  EXPECT_NE(ServerLogText(beta.ts).find("Received compressed data (alpha.test)"), std::string::npos);
  EXPECT_EQ(ServerLogText(alpha.ts).find("Received compressed data"), std::string::npos);
  // Shows that alpha did log what it received, so the missing compression line above means plain
  // data and not a silent log.
  EXPECT_NE(ServerLogText(alpha.ts).find("Received server command [8003]"), std::string::npos);
}

// A nick is unique across the network. The local user takes the name of beta's console before the
// link exists and has to give way when it comes up.
TEST_F(LinkPairTest, PeersConsoleNickDropsALocalUserOfThatName) {
  alpha.Entry(beta);
  beta.Entry(alpha);
  TestClient c;
  ASSERT_TRUE(test::ConnectAs(alpha.ts, c, "BetaOp"));
  ASSERT_TRUE(Link());
  // The name is beta's console's now, known here as beta's user.
  ASSERT_TRUE(PumpUntil({&alpha, &beta}, [&] {
    // The name is looked up afresh in each round, because the local user's record is replaced by
    // one for the remote user and an earlier pointer would not show the change.
    const TOnlineUser* u = alpha.s().users->OnlineUsers.Find("BetaOp");
    return u && !u->IsLocal();
  }));
  EXPECT_EQ(alpha.s().users->OnlineUsers.Find("BetaOp")->Level, kLevelConsole);
}

TEST_F(LinkPairTest, AStoppingServerSaysGoodbye) {
  alpha.Entry(beta);
  beta.Entry(alpha);
  ASSERT_TRUE(Link());
  alpha.ts.Stop();
  // Only beta is stepped, since alpha has stopped; the farewell must already have been sent by
  // then.
  ASSERT_TRUE(PumpUntil({&beta}, [&] { return beta.Find("alpha.test")->State == LinkState::kDisconnected; }));
  EXPECT_TRUE(beta.Saw(beta.s().messages.Msg5(msg::DELINKREQ, "alpha.test", "AlphaOp")));
}

// Links are checked every 30 seconds and the delay is 60000 ms. At 30001 the check finds the delay
// still running; at 60001 it has run out and the attempt starts. After the link drops the count
// begins anew, with checks at 30001 and 60002.
TEST_F(LinkPairTest, RelinkHappensAtItsDelayAndOnlyThen) {
  alpha.Entry(beta).RelinkDelay = 60000;
  beta.Entry(alpha);
  alpha.ts.Advance(30001);  // the first 30-second check: the delay has not run out
  EXPECT_EQ(alpha.Find("beta.test")->State, LinkState::kDisconnected);
  alpha.ts.Advance(30000);
  // Any state but disconnected will do, because the pass that starts the attempt may already have
  // taken it further.
  EXPECT_NE(alpha.Find("beta.test")->State, LinkState::kDisconnected);
  EXPECT_TRUE(alpha.Saw(alpha.s().messages.Msg1(msg::LINKREQ2, "beta.test")));
  ASSERT_TRUE(Pump([&] { return Linked(); }));

  beta.Console(10110, "alpha.test");
  beta.ts.Advance(5001);
  ASSERT_TRUE(Pump([&] { return Unlinked(); }));
  // The request message of the first relink is still in the console record and would satisfy the
  // check below without a second attempt.
  alpha.ClearConsole();
  alpha.ts.Advance(30001);  // half the delay since the link went down
  EXPECT_EQ(alpha.Find("beta.test")->State, LinkState::kDisconnected);
  alpha.ts.Advance(30001);
  EXPECT_TRUE(alpha.Saw(alpha.s().messages.Msg1(msg::LINKREQ2, "beta.test")));
  ASSERT_TRUE(Pump([&] { return Linked(); }));
}

// Gamma's delay of 60000 ms has run out after the second of the three steps, which reach 90003 in
// all, so the setting is what holds the link back. Gamma's own loop is not stepped; an attempt
// would show in alpha's entry.
TEST_F(LinkPairTest, LinkOnly1MakesNoAutomaticLinkWhileLinked) {
  LinkNode gamma{"gamma.test", 303, "GammaOp"};
  alpha.s().settings.autolink_only1 = true;
  alpha.Entry(beta);
  beta.Entry(alpha);
  alpha.Entry(gamma).RelinkDelay = 60000;
  gamma.Entry(alpha);
  ASSERT_TRUE(Link());
  alpha.ts.Advance(30001);
  alpha.ts.Advance(30001);
  alpha.ts.Advance(30001);
  EXPECT_EQ(alpha.Find("gamma.test")->State, LinkState::kDisconnected);
}

TEST_F(LinkPairTest, LoginThatNeverCompletesTimesOut) {
  int error = 0;
  uint16_t port = test::FreePort();
  // The system completes connections to a listening socket by itself. Nothing here accepts or
  // answers, so alpha gets a connection but no reply to its login.
  int listener = sock::Listen("127.0.0.1", port, 5, error);
  ASSERT_GE(listener, 0);
  TServer& silent = AddServer(alpha.s(), "silent.test", port);
  // The forced address sends the attempt to the listener on loopback, whatever the entry is
  // called.
  silent.ForcedIP = "127.0.0.1";
  alpha.Console(10100, "silent.test");
  // Connected means only that the socket is up. The login is still open, which is why the setup
  // flag is expected to be set.
  ASSERT_TRUE(PumpUntil({&alpha}, [&] { return silent.State == LinkState::kConnected; }));
  EXPECT_TRUE(alpha.s().net.LinkSetupActive);
  // One millisecond more than a minute, enough for the unfinished login to be given up.
  alpha.ts.Advance(60001);
  EXPECT_EQ(silent.State, LinkState::kDisconnected);
  EXPECT_TRUE(alpha.Saw(alpha.s().messages.Msg1(msg::LINKERRLOGIN, "silent.test")));
  sock::Close(listener);
}

TEST_F(LinkPairTest, FailedResolveAndFailedConnectAreReported) {
  // The top-level domain invalid is reserved and has no addresses, so the lookup fails.
  TServer& nowhere = AddServer(alpha.s(), "nowhere.invalid", 8888);
  alpha.Console(10100, "nowhere.invalid");
  ASSERT_TRUE(PumpUntil({&alpha}, [&] { return nowhere.State == LinkState::kDisconnected; }));
  EXPECT_TRUE(alpha.Saw(alpha.s().messages.Msg1(msg::LINKERRRESOLVE, "nowhere.invalid")));
  // A failed lookup must also end the setup, so the second attempt below starts with none pending.
  EXPECT_FALSE(alpha.s().net.LinkSetupActive);

  // Nothing listens on the free port, so the system refuses the connection and the report carries
  // the text for that error.
  TServer& closed = AddServer(alpha.s(), "closed.test", test::FreePort());
  closed.ForcedIP = "127.0.0.1";
  alpha.Console(10100, "closed.test");
  ASSERT_TRUE(PumpUntil({&alpha}, [&] { return closed.State == LinkState::kDisconnected; }));
  EXPECT_TRUE(alpha.Saw(alpha.s().messages.Msg5(msg::LINKERRCONNECT, "closed.test", sock::ErrorText(ECONNREFUSED))));
}

// The test plays the called server by hand, with a bare listener and one framed packet, because it
// needs an acknowledgement that a real node with its own console nick would not send.
TEST_F(LinkPairTest, ConnectingSideDropsAPeerWhoseConsoleIsOurs) {
  int error = 0;
  uint16_t port = test::FreePort();
  int listener = sock::Listen("127.0.0.1", port, 5, error);
  ASSERT_GE(listener, 0);
  TServer& fake = AddServer(alpha.s(), "fake.test", port);
  fake.ForcedIP = "127.0.0.1";
  alpha.Console(10100, "fake.test");
  int fd = -1;
  ASSERT_TRUE(PumpUntil({&alpha}, [&] {
    // Accept gives a negative result until the connection arrives. Once there is a descriptor it
    // is kept, so later rounds do not try to accept another.
    if (fd < 0) fd = sock::Accept(listener, error);
    return fd >= 0 && fake.State == LinkState::kConnected;
  }));
  // The peer acknowledges the login naming our own operator as its console.
  std::string ack = FrameLinkCommand(8001, "\"Fake 1.0\" 303 AlphaOp admin");
  size_t sent = 0;
  sock::Send(fd, ack.data(), ack.size(), sent, error);
  ASSERT_TRUE(PumpUntil({&alpha}, [&] { return fake.State == LinkState::kDisconnected; }));
  EXPECT_TRUE(alpha.Saw(AlphaText(msg::LINKINVCONSOLE, "fake.test", "AlphaOp")));
  // The console clash has to be found before the link is announced, so the staff must not see the
  // success message.
  EXPECT_FALSE(alpha.Saw(AlphaText(msg::LINKSRVLOGGED, "fake.test")));
  sock::Close(fd);
  sock::Close(listener);
}

// Both entries become due at the same check. After 30001 ms neither is; at 60001 both are, but
// only the first in the list is tried; the second has its turn at 90002.
TEST_F(LinkPairTest, AutomaticLinkTakesOneEntryPerCheck) {
  for (const char* host : {"first.test", "second.test"}) {
    TServer& e = AddServer(alpha.s(), host, test::FreePort());
    e.ForcedIP = "127.0.0.1";
    e.RelinkDelay = 60000;
  }
  alpha.ts.Advance(30001);
  alpha.ts.Advance(30001);
  EXPECT_TRUE(alpha.Saw(alpha.s().messages.Msg1(msg::LINKREQ2, "first.test")));
  EXPECT_FALSE(alpha.Saw(alpha.s().messages.Msg1(msg::LINKREQ2, "second.test")));
  alpha.ts.Advance(30001);
  EXPECT_TRUE(alpha.Saw(alpha.s().messages.Msg1(msg::LINKREQ2, "second.test")));
}

// Beta gets no entry from the test, only a list of allowed names. Having no password for the
// newcomer, it must fall back on the address check, which is why alpha's entry uses 0 as well.
TEST_F(LinkPairTest, AllowedServersNeedNoEntry) {
  beta.s().settings.allow_link = kAllowLinkCustom;
  beta.s().settings.allowed_servers = "alpha.test";
  alpha.Entry(beta, 0);
  ASSERT_TRUE(Link());  // beta made an entry for it, checked by address
  EXPECT_EQ(beta.Find("alpha.test")->AuthType, 0);
}

// ---------------------------------------------------------------- the login's refusals

struct RefusalCase {
  const char* name;
  // Prepares the fresh node before the peer connects, for example with an entry or a link setting.
  std::function<void(LinkNode&)> setup;
  std::string login;
  // The message id the peer must be sent, or -1 where the text is left unchecked and only code 0
  // is required.
  int peerMessage;
  // A function rather than a string, because the texts come from the node's own messages and the
  // node is created only when the case runs.
  std::function<std::string(Server&)> staffText;
};

// Each case runs against a new node, so entries and states from one refusal cannot decide the
// next.
TEST(LinkLoginRefusals, EachIsSentToThePeerAndToTheStaffInItsOrder) {
  const std::string addr = "127.0.0.1";
  auto entry = [](LinkNode& n) { AddServer(n.s(), "gamma.test", 8888).AuthType = 1; };
  // Where LoginText has two more strings, they list the nicks and the handles the peer brings
  // along. In "303 202" the first is the peer's own and 202 is beta's, so that login would make
  // beta appear behind its own link.
  const RefusalCase cases[] = {
      {"bad version", entry, LoginText("gamma.test", 303, "GammaOp", {}, {}, "17"), msg::LINKBADVERSION,
       [&](Server& s) {
         return s.messages.Msg5(msg::LINKBADVERSION2, "gamma.test", addr, "Velkor 2.3.0 (build 103 - 1 November 2002)");
       }},
      {"links off", [](LinkNode& n) { n.s().settings.allow_link = kAllowLinkNone; },
       LoginText("gamma.test", 303, "GammaOp"), msg::LINKNOLINK,
       [&](Server& s) { return s.messages.Msg5(msg::LINKNOLINK2, "gamma.test", addr); }},
      {"not among the allowed",
       [](LinkNode& n) {
         n.s().settings.allow_link = kAllowLinkCustom;
         n.s().settings.allowed_servers = "delta.test";
       },
       LoginText("gamma.test", 303, "GammaOp"), msg::LINKNOLIST1,
       [&](Server& s) { return s.messages.Msg5(msg::LINKNOLIST3, "gamma.test", addr); }},
      {"no entry", [](LinkNode&) {}, LoginText("gamma.test", 303, "GammaOp"), msg::LINKNOLIST,
       [&](Server& s) { return s.messages.Msg5(msg::LINKNOLIST2, "gamma.test", addr); }},
      {"a name no entry can hold", [](LinkNode& n) { n.s().settings.allow_link = kAllowLinkAll; },
       LoginText("gam\"ma.test", 303, "GammaOp"), msg::LINKNOLIST,
       [&](Server& s) { return s.messages.Msg5(msg::LINKNOLIST2, "gam\"ma.test", addr); }},
      {"linked already",
       [](LinkNode& n) {
         TServer& e = AddServer(n.s(), "gamma.test", 8888);
         // The flags are set by hand, without any connection, since the refusal looks at the entry
         // alone.
         e.LoggedIn = true;
         e.State = LinkState::kConnected;
       },
       LoginText("gamma.test", 303, "GammaOp"), msg::LINKLOGGED,
       [&](Server& s) { return s.messages.Msg5(msg::LINKLOGGED2, "gamma.test", addr); }},
      {"no handle", entry, LoginText("gamma.test", 0, "GammaOp"), msg::LINKINVHANDLE,
       [&](Server& s) { return s.messages.Msg5(msg::LINKINVHANDLE2, "gamma.test", addr); }},
      {"our own handle behind it", entry, LoginText("gamma.test", 303, "GammaOp", "GammaOp X", "303 202"), -1,
       [&](Server& s) { return s.messages.Msg5(msg::LINKINVHANDLE2, "gamma.test", addr); }},
      {"our console behind it", entry, LoginText("gamma.test", 303, "GammaOp", "GammaOp BetaOp", "303 304"), -1,
       [&](Server& s) { return s.messages.Msg5(msg::LINKINVCONSOLE3, "gamma.test", addr); }},
      {"its handle in use",
       [](LinkNode& n) {
         AddServer(n.s(), "gamma.test", 8888).AuthType = 1;
         TServer& other = AddServer(n.s(), "delta.test", 8888);
         other.Handle = 303;
         // Delta is still connecting and not logged in, yet its handle already counts as taken.
         other.State = LinkState::kConnecting;
       },
       LoginText("gamma.test", 303, "GammaOp"), -1,
       [&](Server& s) { return s.messages.Msg5(msg::LINKINVHANDLE2, "gamma.test", addr); }},
      {"we are linking to it",
       [](LinkNode& n) { AddServer(n.s(), "gamma.test", 8888).State = LinkState::kConnecting; },
       LoginText("gamma.test", 303, "GammaOp"), msg::LINKLOGGING,
       [&](Server& s) { return s.messages.Msg5(msg::LINKLOGGING2, "gamma.test", addr); }},
  };
  for (const RefusalCase& k : cases) {
    SCOPED_TRACE(k.name);
    LinkNode beta{"beta.test", 202, "BetaOp"};
    k.setup(beta);
    FakePeer peer(beta);
    peer.SendLogin(k.login);
    std::optional<test::Packet> p = peer.Read();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->code, 0u);
    if (k.peerMessage >= 0) {
      // The version message has the server's version as an argument; the other peer messages are
      // fixed texts.
      std::string expected = k.peerMessage == msg::LINKBADVERSION
                                 ? beta.s().messages.Msg1(msg::LINKBADVERSION, "Velkor 2.3.0 (build 103 - 1 November 2002)")
                                 : beta.s().Msg(k.peerMessage);
      EXPECT_EQ(p->payload, expected);
    }
    // These refusals reach the staff with code 404, unlike the wrong password, which is reported
    // with 0.
    EXPECT_TRUE(beta.Saw("404 " + k.staffText(beta.s())));
    beta.ts.Advance(5001);  // the refused connection closes after its last message
    EXPECT_TRUE(peer.client.WaitClosed(beta.ts.pump()));
    EXPECT_TRUE(beta.s().links->link_arena.empty());  // no link was opened
  }
}

// One node serves all three cases, so a refusal must leave gamma's entry free for the next login.
// Handle 202 is beta's own, 404 belongs to the linked delta, and 305 is unused, so in the last
// case only the console nick can clash.
TEST(LinkLoginRefusals, HandlesAndConsolesNameWhoHasThem) {
  LinkNode beta{"beta.test", 202, "BetaOp"};
  AddServer(beta.s(), "gamma.test", 8888).AuthType = 1;
  TServer& linked = AddServer(beta.s(), "delta.test", 8888);
  linked.LoggedIn = true;
  linked.State = LinkState::kConnected;
  linked.Handle = 404;
  struct Case {
    std::string nicks, handles, peer;
  } cases[] = {
      {"GammaOp", "303 202", beta.s().messages.Msg5(msg::LINKINVHANDLE3, "202", "beta.test")},
      {"GammaOp", "303 404", beta.s().messages.Msg5(msg::LINKINVHANDLE3, "404", "delta.test")},
      {"GammaOp BetaOp", "303 305", beta.s().messages.Msg1(msg::LINKINVCONSOLE2, "BetaOp")},
  };
  for (const Case& k : cases) {
    FakePeer peer(beta);
    peer.SendLogin(LoginText("gamma.test", 303, "GammaOp", k.nicks, k.handles));
    std::optional<test::Packet> p = peer.Read();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->code, 0u);
    EXPECT_EQ(p->payload, k.peer);
  }
}

// Covers two servers calling each other at once. A caller that merely gives the name is turned
// away and our attempt goes on; one that has answered the challenge is turned away too, but our
// attempt is dropped.
TEST(LinkLoginRefusals, AnAttemptOfOursIsGivenUpOnlyForAProvedPeer) {
  LinkNode beta{"beta.test", 202, "BetaOp"};
  TServer& gamma = AddServer(beta.s(), "gamma.test", 8888);
  gamma.AuthType = 1;
  gamma.RemotePassword = "secret";
  gamma.State = LinkState::kConnecting;
  {
    FakePeer unproved(beta);
    unproved.SendLogin(LoginText("gamma.test", 303, "GammaOp"));
    std::optional<test::Packet> p = unproved.Read();
    ASSERT_TRUE(p);
    // The refusal is the first packet, ahead of any challenge, because the attempt was already
    // under way when the login came.
    EXPECT_EQ(p->payload, beta.s().Msg(msg::LINKLOGGING));
    EXPECT_EQ(gamma.State, LinkState::kConnecting);  // anybody may claim the name
  }
  // Without this reset the second peer would be refused like the first and never be given a
  // challenge.
  gamma.State = LinkState::kDisconnected;
  FakePeer proved(beta);
  proved.SendLogin(LoginText("gamma.test", 303, "GammaOp"));
  std::optional<test::Packet> challenge = proved.Read();
  ASSERT_TRUE(challenge);
  ASSERT_EQ(challenge->code, 8005u);
  gamma.State = LinkState::kConnecting;  // our own attempt started meanwhile
  // The answer is the upper-case MD5 of the challenge followed directly by the password, so the
  // password itself does not cross the link.
  proved.Send(8006, Md5Upper(challenge->payload + "secret"));
  std::optional<test::Packet> p = proved.Read();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->code, 0u);
  EXPECT_EQ(p->payload, beta.s().Msg(msg::LINKLOGGING));
  EXPECT_EQ(gamma.State, LinkState::kDisconnected);
}

// ---------------------------------------------------------------- nothing before the proof

class UnprovedLoginTest : public ::testing::Test {
 protected:
  // Leaves AuthType to the tests, which choose between the challenge and the address check. Victim
  // is online before any peer calls, so a login listing that nick has somebody to drop.
  void SetUp() override {
    gamma = &AddServer(beta.s(), "gamma.test", 8888);
    gamma->RemotePassword = "secret";
    victim = test::ConnectAs(beta.ts, victimClient, "Victim");
    ASSERT_NE(victim, nullptr);
  }
  // Looks the user up by name, because the pointer from SetUp may no longer be valid once the user
  // has been dropped.
  bool VictimOnline() { return beta.s().users->OnlineUsers.Find("Victim") != nullptr; }

  LinkNode beta{"beta.test", 202, "BetaOp"};
  // Points at the entry inside beta's server list and is still used after a test adds another
  // server, so entries must keep their place when the list grows.
  TServer* gamma = nullptr;
  TestClient victimClient;
  TLocalUser* victim = nullptr;
};

// Both peers bring the nick Victim. The local user may lose it only when the password has been
// proved, or anyone able to connect could drop users by naming them.
TEST_F(UnprovedLoginTest, WrongAnswerKicksNobodyAndTheRightOneDoes) {
  gamma->AuthType = 1;
  FakePeer liar(beta);
  EXPECT_FALSE(liar.Login("gamma.test", 303, "GammaOp", "guessed", "GammaOp Victim"));
  EXPECT_TRUE(VictimOnline());
  EXPECT_FALSE(gamma->LoggedIn);

  // The failed login must leave the entry usable, as this peer logs in under the same server name.
  FakePeer honest(beta);
  EXPECT_TRUE(honest.Login("gamma.test", 303, "GammaOp", "secret", "GammaOp Victim"));
  EXPECT_FALSE(VictimOnline());
  EXPECT_TRUE(gamma->LoggedIn);
}

TEST_F(UnprovedLoginTest, AddressThatDoesNotMatchKicksNobody) {
  gamma->AuthType = 0;
  beta.s().links->resolve = [](const std::string&) { return std::vector<std::string>{"10.20.30.40"}; };
  FakePeer peer(beta);
  peer.SendLogin(LoginText("gamma.test", 303, "GammaOp", "GammaOp Victim"));
  std::optional<test::Packet> p = peer.Read();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->code, 0u);
  EXPECT_EQ(p->payload, beta.s().Msg(msg::LINKINVIP));
  EXPECT_TRUE(beta.Saw(beta.s().messages.Msg5(msg::LINKINVIP2, "gamma.test", "127.0.0.1")));
  EXPECT_TRUE(VictimOnline());
}

TEST_F(UnprovedLoginTest, AddressCheckWaitsAndResumesOnlyForItsConnection) {
  gamma->AuthType = 0;
  // A name service that answers only when the test lets it.
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void Open() {
      // The flag changes under the mutex, so a lookup that has just tested it cannot miss the
      // wake-up.
      std::lock_guard lock(m);
      open = true;
      cv.notify_all();
    }
  };
  // Shared with the resolver, which runs on another thread and may still be using the gate while
  // the test function is being left.
  auto gate = std::make_shared<Gate>();
  struct Opener {
    std::shared_ptr<Gate> g;
    // Opens the gate on any way out, including a failed assertion; otherwise the lookup would wait
    // for ever.
    ~Opener() { g->Open(); }
  } opener{gate};
  beta.s().links->resolve = [gate](const std::string&) {
    std::unique_lock lock(gate->m);
    // The condition also covers a gate opened before the lookup got here, in which case there is
    // no wait at all.
    gate->cv.wait(lock, [&] { return gate->open; });
    return std::vector<std::string>{"127.0.0.1"};
  };
  FakePeer peer(beta);
  peer.SendLogin(LoginText("gamma.test", 303, "GammaOp", "GammaOp Victim"));
  ASSERT_TRUE(PumpUntil({&beta}, [&] { return !beta.s().links->logins.empty(); }));
  // These passes could not return if the lookup blocked the loop's own thread.
  beta.ts.Pump(5);
  EXPECT_FALSE(gamma->LoggedIn);  // the login waits; the loop goes on meanwhile
  // The peer hangs up while its name is looked up: the answer finds nobody to link.
  peer.client.Close();
  // Waits until beta has returned the closed connection to its pool. The answer then arrives for a
  // login whose connection is gone, and must not be applied to whatever uses that object next.
  ASSERT_TRUE(PumpUntil({&beta}, [&] { return beta.s().users->ConnectionPool.size() > 0; }));
  gate->Open();
  // The pending login is removed when the answer comes, although it leads to no link.
  ASSERT_TRUE(PumpUntil({&beta}, [&] { return beta.s().links->logins.empty(); }));
  EXPECT_FALSE(gamma->LoggedIn);
  EXPECT_TRUE(VictimOnline());
}

TEST_F(UnprovedLoginTest, AliasFromAClientConnectionOnlyDuringItsLogin) {
  gamma->AuthType = 1;
  TServer& delta = AddServer(beta.s(), "delta.test", 8888);
  TestClient plain;
  ASSERT_TRUE(plain.Connect(beta.ts.port()));
  plain.Send(8029, "gamma.test Evil");
  // Nothing is sent back for an alias that is ignored, so a few passes give it time to be read
  // before the check.
  beta.ts.Pump(10);
  EXPECT_EQ(gamma->Alias, "");

  FakePeer peer(beta);
  peer.SendLogin(LoginText("gamma.test", 303, "GammaOp"));
  // The challenge shows that the login is under way but not yet proved, which is the stage at
  // which an alias is accepted.
  ASSERT_TRUE(peer.ReadUntil(8005));
  peer.Send(8029, "delta.test Other");  // not its own entry
  peer.Send(8029, "gamma.test \"Gamma Net\"");
  // Packets of one connection are handled in order, so once gamma's alias has arrived the one for
  // delta has been dealt with, and the check below is not too early.
  ASSERT_TRUE(PumpUntil({&beta}, [&] { return gamma->Alias == "Gamma Net"; }));
  EXPECT_EQ(delta.Alias, "");
}

}  // namespace
}  // namespace velkor
