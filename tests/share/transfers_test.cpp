// Transfer negotiation over loopback: two logged-in clients, one asking for a file, one
// holding it, and the server introducing them.
#include "share/transfers.h"

#include <gtest/gtest.h>

#include <string>

#include "server/server.h"
#include "support/session.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/replies.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::ConnectAs;
using test::Packet;
using test::TestClient;
using test::TestServer;

// A function rather than a constant because the nick stands in the middle of the sentence.
std::string kOffline(const std::string& nick) { return "ユーザー" + nick + "はオフラインです"; }
constexpr const char* kBothFirewalled = "両方のユーザーがファイアーウォールの内側にいます。";
constexpr const char* kZeros = "00000000000000000000000000000000";

// Logs in two clients before each test. Tests act through the sockets and also change the server's
// own user records through the connection pointers, which sets up states such as a firewalled user
// without a protocol exchange.
class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alice_conn = ConnectAs(ts, alice, "alice");
    bob_conn = ConnectAs(ts, bob, "bob");
    // A fatal failure in SetUp keeps the test body from running, so the tests can use both
    // pointers without checking them.
    ASSERT_NE(alice_conn, nullptr);
    ASSERT_NE(bob_conn, nullptr);
  }

  TOnlineUser& User(TLocalUser* c) { return *c->OnlineUser; }
  // Addresses travel in the replies as one decimal integer, not in dotted form.
  std::string AddressOf(TLocalUser* c) { return std::to_string(User(c).IP); }

  // The next packet the client receives.
  Packet Next(TestClient& c) {
    // Reading pumps the server as it waits, since both ends run in this thread. With no packet the
    // result is an empty Packet, so the caller's comparisons fail instead of reading an empty
    // optional.
    auto p = c.Read(ts.pump());
    EXPECT_TRUE(p.has_value());
    return p.value_or(Packet{});
  }
  // Strict about order: it checks the very next packet, so an unexpected one in between fails the
  // test instead of being skipped.
  void ExpectNext(TestClient& c, uint32_t code, const std::string& payload) {
    Packet p = Next(c);
    EXPECT_EQ(p.code, code);
    EXPECT_EQ(p.payload, payload);
  }
  void ExpectNothing(TestClient& c) {
    auto p = c.Read(ts.pump(), 8);
    // The packet is dereferenced only when the expectation fails, and then there is one to show.
    EXPECT_FALSE(p.has_value()) << p->code << " " << p->payload;
  }
  bool LogHas(const std::string& text) {
    // Lets the server finish pending work first, so that lines it has yet to log are in the list
    // before the search.
    ts.Pump(3);
    for (const std::string& line : ts.frontend().log_lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  TestServer ts;
  TestClient alice, bob;
  TLocalUser* alice_conn = nullptr;
  TLocalUser* bob_conn = nullptr;
};

TEST_F(TransferTest, DownloadRequestReachesHolderAndAcceptReachesRequester) {
  // The requester names the holder, and in the relayed 607 the server puts the requester's name in
  // that place. The trailing number is the link speed of the user named in the packet: the
  // requester's in 607, the holder's in the 204 below.
  alice.Send(203, "bob \"C:\\Music\\song one.mp3\"");
  ExpectNext(bob, 607, "alice \"C:\\Music\\song one.mp3\" 4");

  bob.Send(608, "alice \"C:\\Music\\song one.mp3\"");
  ExpectNext(alice, 204, "bob " + AddressOf(bob_conn) + " 6699 \"C:\\Music\\song one.mp3\" " + kZeros + " 4");
  // The transfer is counted by now, after the holder's 608. The refused and offline cases below
  // leave this counter at 0.
  EXPECT_EQ(ts.server().net.traffic.transfers_minute, 1u);
  EXPECT_EQ(TransferCount(ts.server()), 1u);
  EXPECT_TRUE(LogHas("alice requests C:\\Music\\song one.mp3 from bob"));
  ExpectNothing(bob);
}

TEST_F(TransferTest, FirewalledDownloadRequestGivesTheUploaderTheRequestersAddress) {
  User(bob_conn).DataPort = 0;  // the holder cannot be reached; the requester can
  // A speed of its own shows whose value ends the 501. The address and port in it are also the
  // requester's, because here the holder has to open the connection.
  User(alice_conn).Speed = 7;
  alice.Send(500, "bob \"song.mp3\"");
  ExpectNext(bob, 501, "alice " + AddressOf(alice_conn) + " 6699 \"song.mp3\" " + kZeros + " 7");
}

TEST_F(TransferTest, RequestsForAnOfflineUserGet609AndTheOfflineNotice) {
  for (uint32_t code : {203u, 500u}) {
    alice.Send(code, "nobody \"song.mp3\"");
    // The order matters to the check: the 609 that fails the request comes first, the readable
    // notice second.
    ExpectNext(alice, 609, "nobody \"song.mp3\"");
    ExpectNext(alice, 404, kOffline("nobody"));
  }
  // The uploader's answers to a user who left get the notice alone.
  for (uint32_t code : {608u, 609u, 619u}) {
    bob.Send(code, "nobody \"song.mp3\"");
    ExpectNext(bob, 404, kOffline("nobody"));
  }
  // The 608 to an absent user must not count as a transfer either.
  EXPECT_EQ(ts.server().net.traffic.transfers_minute, 0u);
}

TEST_F(TransferTest, FirewalledPairIsRefusedAtOnce) {
  User(alice_conn).DataPort = 0;
  User(bob_conn).DataPort = 0;
  for (uint32_t code : {203u, 500u}) {
    alice.Send(code, "bob \"song.mp3\"");
    ExpectNext(alice, 609, "bob \"song.mp3\"");
    ExpectNext(alice, 404, kBothFirewalled);
  }
  // An accept is checked for the firewalled pair as well. The holder gets the notice without a
  // 609, and the requester hears nothing.
  bob.Send(608, "alice \"song.mp3\"");
  ExpectNext(bob, 404, kBothFirewalled);
  ExpectNothing(alice);
  EXPECT_EQ(ts.server().net.traffic.transfers_minute, 0u);
}

TEST_F(TransferTest, ErrorNoticesHonourTheUsersSwitchBut609AlwaysGoesOut) {
  // The flag silences the 404 notice only. The 609 still goes out, since it answers this
  // particular request.
  User(alice_conn).UserFlags |= kUserNoErrors;
  alice.Send(203, "nobody \"song.mp3\"");
  ExpectNext(alice, 609, "nobody \"song.mp3\"");
  ExpectNothing(alice);
}

TEST_F(TransferTest, TooFewArgumentsAreReportedAndNothingElseHappens) {
  // 203 needs a nick and a file name. With one argument missing only the sender is told, and the
  // named user gets no packet.
  alice.Send(203, "bob");
  ExpectNext(alice, 404, "引数の数がおかしいです");
  ExpectNothing(alice);
  ExpectNothing(bob);
}

TEST_F(TransferTest, UploadFailureAndQueueLimitReachTheDownloader) {
  // Text after the file name is passed on unchanged, and only the nick is exchanged for the
  // sender's.
  bob.Send(609, "alice \"song.mp3\" busy now");
  ExpectNext(alice, 609, "bob \"song.mp3\" busy now");
  // 620 has a size between the name and the limit. Bob shares no such file, so the size is 0, and
  // a limit left out, as in the next send, also becomes 0.
  bob.Send(619, "alice \"song.mp3\" 3");
  ExpectNext(alice, 620, "bob \"song.mp3\" 0 3");
  bob.Send(619, "alice \"song.mp3\"");
  ExpectNext(alice, 620, "bob \"song.mp3\" 0 0");
}

TEST_F(TransferTest, QueueLimitCarriesTheSizeOfTheSharedFile) {
  bob.Send(100, "\"C:\\Music\\Queen\\Radio Gaga.mp3\" 0123456789abcdef 4000000 128 44100 343");
  // A successful 100 brings no reply to wait for, so the server is pumped to take in the share
  // before it is looked up by its full path.
  ts.Pump(5);
  bob.Send(619, "alice \"C:\\Music\\Queen\\Radio Gaga.mp3\" 5");
  ExpectNext(alice, 620, "bob \"C:\\Music\\Queen\\Radio Gaga.mp3\" 4000000 5");
}

TEST_F(TransferTest, LinkSpeedQuery) {
  User(bob_conn).Speed = 9;
  // The nick is matched without regard to case, and the answer carries it as the user is
  // registered: "BOB" asks, "bob" comes back.
  alice.Send(600, "BOB");
  ExpectNext(alice, 601, "bob 9");
  alice.Send(600, "nobody");
  ExpectNext(alice, 404, kOffline("nobody"));
}

TEST_F(TransferTest, DataPortErrorAndUserPingArePassedOn) {
  // The target's nick is replaced by the sender's. Without further text the payload is the nick
  // alone, with no trailing space.
  alice.Send(626, "bob");
  ExpectNext(bob, 626, "alice");
  alice.Send(626, "bob cannot connect");
  ExpectNext(bob, 626, "alice cannot connect");
  alice.Send(751, "bob 12345");
  ExpectNext(bob, 751, "alice 12345");
  alice.Send(626, "nobody");
  ExpectNext(alice, 404, kOffline("nobody"));
  // "server" stands for this server and is dropped when no user has that name.
  alice.Send(626, "SERVER");
  alice.Send(751, "server");
  // One check covers both sends: neither the 626 nor the 751 may bring an offline notice.
  ExpectNothing(alice);
}

TEST_F(TransferTest, PongServerMarksTheConnectionOnceThenPassesOn) {
  // ConnectAs leaves the ping unanswered, so the flag starts clear and the first 752 to "server"
  // can be seen setting it.
  ASSERT_FALSE(alice_conn->Has(TLocalUser::kAnsweredPing));
  alice.Send(752, "SERVER");
  ts.Pump(5);
  EXPECT_TRUE(alice_conn->Has(TLocalUser::kAnsweredPing));
  ExpectNothing(alice);
  // A second answer is an ordinary pong for a user named "server": none here, dropped.
  alice.Send(752, "server");
  ExpectNothing(alice);
  alice.Send(752, "bob 777");
  ExpectNext(bob, 752, "alice 777");
}

TEST_F(TransferTest, PongToAUserBeforeTheServerAnswerIsPassedOn) {
  alice.Send(752, "bob 1");
  ExpectNext(bob, 752, "alice 1");
  // Only an answer addressed to "server" counts. A pong to another user leaves the flag clear and
  // is relayed as usual.
  EXPECT_FALSE(alice_conn->Has(TLocalUser::kAnsweredPing));
}

TEST_F(TransferTest, PongsOfANetworkPingBecomeAChannelLineOnEveryPath) {
  Server& s = ts.server();
  const std::string console = s.users->ConsoleUser->Nick();
  // The console's answer to a pingall, passed on by the 752 handler: a channel line that
  // names this server and the time since the ping left.
  const uint32_t sent = s.NowTick;
  // The tick was stored before the clock moves, so the pong appears 1234 ticks old, which the
  // channel line prints as "1.234ms". RefreshTime brings NowTick up to the clock before the
  // command runs.
  ts.clock().Advance(1234);
  s.RefreshTime();
  s.DispatchConsoleCommand(752, "alice pingall #lobby " + std::to_string(sent));
  ExpectNext(alice, 403, "#lobby Server Pong from localhost: 1.234ms.");
  // The same text from somebody who is no server's operator stays a pong.
  bob.Send(752, "alice pingall #lobby " + std::to_string(sent));
  ExpectNext(alice, 752, "bob pingall #lobby " + std::to_string(sent));
  // A pong addressed to the console reaches the window as it came.
  alice.Send(752, console + " pingall #lobby 5");
  ts.Pump(5);
  // Stops here if the window got nothing, because back() on an empty list is undefined.
  ASSERT_FALSE(ts.frontend().console.empty());
  EXPECT_EQ(ts.frontend().console.back(), "752 alice pingall #lobby 5");
  // Delivered directly (as the console's own answers and the links' deliveries are).
  DeliverPong(s, *alice_conn, console + " pingall #ops " + std::to_string(s.NowTick));
  ExpectNext(alice, 403, "#ops Server Pong from localhost: 0ms.");
  // Text without the pingall form stays a plain 752 on this path too.
  DeliverPong(s, *alice_conn, "carol 42");
  ExpectNext(alice, 752, "carol 42");
}

TEST_F(TransferTest, ServerPingAnswersForThisServerAndForNumbers) {
  alice.Send(750, "LocalHost 123");
  // The name matches without regard to case, and the payload is echoed as the client wrote it. A
  // bare number is echoed as well, while an unknown server name gets the notice.
  ExpectNext(alice, 750, "LocalHost 123");
  alice.Send(750, "4711");
  ExpectNext(alice, 750, "4711");
  alice.Send(750, "elsewhere.example 1");
  ExpectNext(alice, 404, "サーバーへのpingに失敗しました: そのようなサーバーはありません");
}

TEST_F(TransferTest, TransferCountersMoveAndNeverGoBelowZero) {
  TOnlineUser& a = User(alice_conn);
  // Traced: 219 and 221 find both counters at 0 and leave them there. Two 218 make Downloads 2 and
  // TotalDownloads 2, the next 219 lowers Downloads to 1 but not the total, and 220 makes Uploads
  // and TotalUploads 1.
  alice.Send(219, "");
  alice.Send(221, "");
  alice.Send(218, "");
  alice.Send(218, "");
  alice.Send(219, "");
  alice.Send(220, "");
  ts.Pump(10);
  EXPECT_EQ(a.Downloads, 1);
  EXPECT_EQ(a.TotalDownloads, 2);
  EXPECT_EQ(a.Uploads, 1);
  EXPECT_EQ(a.TotalUploads, 1);
  EXPECT_TRUE(alice_conn->Has(TLocalUser::kNeedsSync));
}

TEST_F(TransferTest, TotalsStopAtTheirLimitInsteadOfWrapping) {
  TOnlineUser& a = User(alice_conn);
  // 65535 is the largest 16-bit value, so one more step would wrap to 0. Both the total and the
  // current count have to stay where they are.
  a.TotalDownloads = 65535;
  a.Downloads = 65535;
  alice.Send(218, "");
  ts.Pump(5);
  EXPECT_EQ(a.TotalDownloads, 65535);
  EXPECT_EQ(a.Downloads, 65535);
}

TEST(TransferLeechTest, LeechCountersDoNotMove) {
  TestServer ts;
  TestClient c;
  // The last argument sets this login apart from the fixture's. Its 218 and 220 move no counter
  // and so leave nothing to sync.
  TLocalUser* conn = ConnectAs(ts, c, "leechy", 0);
  ASSERT_NE(conn, nullptr);
  c.Send(218, "");
  c.Send(220, "");
  ts.Pump(10);
  EXPECT_EQ(conn->OnlineUser->Downloads, 0);
  EXPECT_EQ(conn->OnlineUser->TotalUploads, 0);
  EXPECT_FALSE(conn->Has(TLocalUser::kNeedsSync));
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

// A real login: the server pings the new client, whose answer marks the connection.
TEST(TransferLoginTest, AnswerToTheLoginPingMarksTheConnection) {
  TestServer ts;
  TestClient c;
  ASSERT_TRUE(c.Connect(ts.port()));
  c.Send(2, "carol pw 6699 \"xnap 1.0\" 4");
  // ReadUntil passes over the other login replies to reach the ping.
  auto ping = c.ReadUntil(751, ts.pump());
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->payload, "server");
  TLocalUser* conn = test::ServerSideOf(ts, c);
  ASSERT_NE(conn, nullptr);
  // Sending the ping does not set the flag, only the client's answer does.
  EXPECT_FALSE(conn->Has(TLocalUser::kAnsweredPing));
  c.Send(752, "server");
  // The 752 has no reply to wait for, so the server is pumped until the flag shows, at most 100
  // times.
  for (int i = 0; i < 100 && !conn->Has(TLocalUser::kAnsweredPing); ++i) ts.Pump();
  EXPECT_TRUE(conn->Has(TLocalUser::kAnsweredPing));
}

}  // namespace
}  // namespace velkor
