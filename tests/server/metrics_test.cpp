// The monitoring listener seen from outside: a scraper's GET /metrics (read by a strict
// reader of the format) and GET /status while scripted clients log in, share, search,
// browse and leave; the requests it refuses and how it drops hostile ones without
// disturbing the clients; and the loop, output and save figures.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "net/connections.h"
#include "server/server.h"
#include "share/share_test_support.h"
#include "support/exposition_parser.h"
#include "support/http_ask.h"
#include "support/session.h"
#include "support/test_client.h"
#include "support/test_server.h"
#include "chat/chat.h"
#include "net/link_port.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::Drain;
using test::Exchange;
using test::Exposition;
using test::TestClient;
using test::TestServer;

using Answer = test::HttpAnswer;

// Every test talks to a running TestServer over real sockets, and the server is driven by the pump
// handed to each waiting call. Scripted clients use the client port, while Scrape and Status send
// HTTP requests through this helper to the monitoring port. Timeouts are reached by advancing the
// server's clock, not by waiting. Since a scrape is itself a request that the server counts, the
// number and order of scrapes in a test are part of what it expects.
std::optional<Answer> Ask(TestServer& ts, uint16_t port, const std::string& request) {
  return test::AskHttp(ts.pump(), port, request);
}

class MetricsTest : public ::testing::Test {
 protected:
  MetricsTest() : port(test::FreePort()), ts("[Metrics]\nEnabled=1\nAddress=127.0.0.1\nPort=" + std::to_string(port) + "\n") {}

  // Uses EXPECT and an early return because ASSERT cannot be used in a function that returns a
  // value. After a failed request the result is empty, and a figure that is absent reads as NaN,
  // so a caller's equality checks fail instead of passing as zero.
  Exposition Scrape() {
    std::optional<Answer> a = Ask(ts, port, "GET /metrics HTTP/1.1\r\nHost: localhost\r\nAccept: */*\r\n\r\n");
    EXPECT_TRUE(a);
    if (!a) return {};
    EXPECT_EQ(a->status, 200);
    EXPECT_NE(a->head.find("Content-Type: text/plain; version=0.0.4"), std::string::npos) << a->head;
    Exposition e = test::ParseExposition(a->body);
    EXPECT_TRUE(e.errors.empty()) << testing::PrintToString(e.errors);
    return e;
  }

  nlohmann::json Status() {
    std::optional<Answer> a = Ask(ts, port, "GET /status HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(a);
    if (!a) return {};
    EXPECT_EQ(a->status, 200);
    EXPECT_NE(a->head.find("Content-Type: application/json"), std::string::npos);
    // With exceptions off, bad JSON gives a discarded value instead of a throw. Neither that nor
    // the null returned above is an object, which is why callers assert is_object() before they
    // look inside.
    return nlohmann::json::parse(a->body, nullptr, false);
  }

  // A real login (command 2), answering the server's ping.
  bool Login(TestClient& c, const std::string& nick) {
    if (!c.Connect(ts.port())) return false;
    // The last argument is the link speed: 4 is accepted here, while the refusal test below sends
    // 11 in the same place.
    c.Send(2, nick + " secret 6699 \"metrics client 1.0\" 4");
    if (!c.ReadUntil(3, ts.pump())) return false;
    c.Send(752, "server");
    Drain(ts, c);
    return true;
  }

  // Must stay declared before ts: members are initialised in declaration order, and the server's
  // config text is built from this number.
  uint16_t port;
  TestServer ts;
};

// Four clients end in different states: two logged in, one refused, one connected but silent. Each
// action is followed by a wait for its effect, so the server has handled it before the figures are
// read.
TEST_F(MetricsTest, CountersFollowClientsThatLogInShareSearchBrowseAndLeave) {
  Server& s = ts.server();
  s.settings.max_searches_pm = 100;
  s.settings.max_clones = 0;  // every client comes from 127.0.0.1
  // The baseline for the figures that have no fixed value, such as bytes and passes. It is also
  // the first of the three /metrics requests counted below.
  const Exposition before = Scrape();
  EXPECT_EQ(before.Get("velkor_users{scope=\"local\"}"), 0);
  EXPECT_EQ(before.Get("velkor_logins_total"), 0);
  EXPECT_EQ(before.Get("velkor_build_info{version=\"2.3.0\",build=\"103\"}"), 1);
  EXPECT_EQ(before.Get("velkor_start_time_seconds"), s.StartTime);
  EXPECT_GT(before.Get("velkor_memory_bytes"), 0);
  EXPECT_EQ(before.types.at("velkor_loop_pass_seconds"), "histogram");

  TestClient sharer, finder, refused, silent;
  ASSERT_TRUE(Login(sharer, "sharer"));
  ASSERT_TRUE(Login(finder, "finder"));
  ASSERT_TRUE(refused.Connect(ts.port()));
  refused.Send(2, "late secret 6699 \"metrics client 1.0\" 11");  // no such link speed
  // Waiting for the error reply makes sure the refusal has happened before the scrape.
  ASSERT_TRUE(refused.ReadUntil(0, ts.pump()));
  ASSERT_TRUE(silent.Connect(ts.port()));
  // A finished connect on the client's side does not mean the server has accepted it. Finding its
  // server side does, and the logging_in figure depends on that.
  ASSERT_NE(test::ServerSideOf(ts, silent), nullptr);
  // The size given here is the one expected back as shared bytes: a single file, so 3456789 in
  // total. An empty exchange means the share drew no reply.
  EXPECT_TRUE(Exchange(ts, sharer, 100, test::FileArgs("C:\\Music\\Beatles\\Yesterday.mp3", 3456789)).empty());
  // The search is in lower case and the file is named "Yesterday.mp3", so the single result also
  // needs a match that ignores case.
  const std::vector<test::Packet> results = Exchange(ts, finder, 200, "FILENAME CONTAINS \"yesterday\" MAX_RESULTS 10");
  ASSERT_EQ(test::PayloadsOf(results, 201).size(), 1u);
  ASSERT_EQ(test::PayloadsOf(Exchange(ts, finder, 211, "sharer"), 212).size(), 1u);
  finder.Send(205, "sharer thanks for the song");
  // Read at the receiver, not the sender: its arrival shows the message was delivered before it is
  // counted.
  ASSERT_TRUE(sharer.ReadUntil(205, ts.pump()));
  finder.Send(400, "#music");
  ASSERT_TRUE(finder.ReadUntil(405, ts.pump()));
  finder.Send(402, "#music hello");
  ASSERT_TRUE(finder.ReadUntil(403, ts.pump()));

  const Exposition during = Scrape();
  // The refused client adds nothing here; it appears only under its refusal reason.
  EXPECT_EQ(during.Get("velkor_logins_total"), 2);
  EXPECT_EQ(during.Get("velkor_login_refusals_total{reason=\"speed\"}"), 1);
  EXPECT_EQ(during.Get("velkor_login_refusals_total{reason=\"password\"}"), 0);
  EXPECT_EQ(during.Get("velkor_users{scope=\"local\"}"), 2);
  EXPECT_EQ(during.Get("velkor_connections{state=\"logged_in\"}"), 2);
  EXPECT_EQ(during.Get("velkor_connections{state=\"logging_in\"}"), 1);  // the silent one
  EXPECT_EQ(during.Get("velkor_shared_files{scope=\"local\"}"), 1);
  EXPECT_EQ(during.Get("velkor_shared_bytes{scope=\"local\"}"), 3456789);
  EXPECT_EQ(during.Get("velkor_searches_total{origin=\"local\"}"), 1);
  EXPECT_EQ(during.Get("velkor_search_results_total{route=\"local\"}"), 1);
  EXPECT_EQ(during.Get("velkor_browses_total{kind=\"list\"}"), 1);
  EXPECT_EQ(during.Get("velkor_private_messages_total"), 1);
  EXPECT_EQ(during.Get("velkor_channel_lines_total"), 1);
  // Byte and pass totals depend on framing and on how often the loop ran, so only their growth is
  // checked.
  EXPECT_GT(during.Get("velkor_received_bytes_total"), before.Get("velkor_received_bytes_total"));
  EXPECT_GT(during.Get("velkor_sent_bytes_total"), before.Get("velkor_sent_bytes_total"));
  EXPECT_GT(during.Get("velkor_loop_passes_total"), before.Get("velkor_loop_passes_total"));
  EXPECT_EQ(during.Get("velkor_metrics_requests_total{path=\"/metrics\"}"), 2);  // this one included

  // /status tells the same from the same counters.
  const nlohmann::json status = Status();
  ASSERT_TRUE(status.is_object());
  EXPECT_EQ(status["users"]["local"], 2);
  EXPECT_EQ(status["connections"]["logged_in"], 2);
  EXPECT_EQ(status["shares"]["local_files"], 1);
  EXPECT_EQ(status["activity"]["logins"], 2);
  // One figure without reasons, unlike /metrics, which splits refusals by reason.
  EXPECT_EQ(status["activity"]["login_refusals"], 1);
  EXPECT_EQ(status["activity"]["searches_local"], 1);
  EXPECT_EQ(status["activity"]["search_results"], 1);
  EXPECT_EQ(status["server"]["version"], "2.3.0");
  EXPECT_EQ(status["links"]["up"], 0);
  EXPECT_GT(status["loop"]["passes"].get<double>(), 0);

  sharer.Close();
  // Driving the server through the other client gives it the chance to notice that the sharer has
  // gone before the next scrape.
  Drain(ts, finder);
  const Exposition after = Scrape();
  EXPECT_EQ(after.Get("velkor_users{scope=\"local\"}"), 1);
  // The user and the files are current figures and fall when the owner leaves, unlike the totals
  // checked next.
  EXPECT_EQ(after.Get("velkor_shared_files{scope=\"local\"}"), 0);
  EXPECT_EQ(after.Get("velkor_logins_total"), 2);  // counters never go back
  // The scrapes before, during and after make 3. The /status request has its own label and does
  // not add to them.
  EXPECT_EQ(after.Get("velkor_metrics_requests_total{path=\"/metrics\"}"), 3);
  EXPECT_EQ(after.Get("velkor_metrics_requests_total{path=\"/status\"}"), 1);
}

TEST_F(MetricsTest, AnswersOnlyItsTwoPathsAndClosesAfterEachAnswer) {
  // Paths match exactly, including case and a trailing slash, and only GET is answered. These five
  // requests are the 5 counted as "other" below, even those that name a real path with another
  // method.
  const char* notFound[] = {"GET / HTTP/1.1\r\n\r\n", "GET /metrics/ HTTP/1.1\r\n\r\n",
                            "POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HEAD /status HTTP/1.1\r\n\r\n",
                            "GET /Metrics HTTP/1.1\r\n\r\n"};
  for (const char* request : notFound) {
    std::optional<Answer> a = Ask(ts, port, request);
    ASSERT_TRUE(a) << request;
    EXPECT_EQ(a->status, 404) << request;
    EXPECT_EQ(a->body, "Not Found\n");
  }
  // A query string does not change which path is meant.
  std::optional<Answer> query = Ask(ts, port, "GET /metrics?name[]=velkor_users HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(query);
  EXPECT_EQ(query->status, 200);

  // The connection closes by itself about two seconds after its answer has gone out.
  TestClient c;
  ASSERT_TRUE(c.Connect(port));
  c.SendRaw("GET /status HTTP/1.1\r\n\r\n");
  std::string got = c.ReadRaw(ts.pump(), 20);
  EXPECT_NE(got.find("\"users\""), std::string::npos);
  // Still open just after the answer, so the close that follows comes from the delay and not from
  // the answer itself.
  EXPECT_FALSE(c.WaitClosed(ts.pump(), 5));
  ts.Advance(2001);
  // The clock moves on 10 ms with each wait, so the close may take a few more passes once the two
  // seconds are over.
  EXPECT_TRUE(c.WaitClosed([this] { ts.Advance(10); }, 20));
  const Exposition e = Scrape();
  EXPECT_EQ(e.Get("velkor_metrics_requests_total{path=\"other\"}"), 5);
  EXPECT_EQ(e.Get("velkor_metrics_connections"), 1);  // only the scrape itself
}

TEST_F(MetricsTest, HostileRequestsAreDroppedWithoutDisturbingClients) {
  TestClient user;
  ASSERT_TRUE(Login(user, "steady"));
  // A round trip on the logged-in client's connection, run after each bad request to show that the
  // server still answers others.
  auto served = [&] {
    user.Send(10123, "");
    std::optional<test::Packet> p = user.ReadUntil(10124, ts.pump(), 50);
    return p.has_value();
  };

  // A header that never ends within the bound.
  TestClient huge;
  ASSERT_TRUE(huge.Connect(port));
  // No blank line ends the header, so the request never becomes complete and its size alone gets
  // it dropped.
  huge.SendRaw("GET /metrics HTTP/1.1\r\nX-Pad: " + std::string(20000, 'a'));
  EXPECT_TRUE(huge.WaitClosed(ts.pump(), 50));
  // Nothing to read after the close: the connection was dropped without an error page.
  EXPECT_EQ(huge.ReadRaw(nullptr, 1), "");
  EXPECT_TRUE(served());

  // Binary junk is dropped at its first bytes.
  TestClient junk;
  ASSERT_TRUE(junk.Connect(port));
  // The length 4 is needed because the bytes contain zeros; without it the string would end at the
  // first one.
  junk.SendRaw(std::string("\x0a\x00\x02\x00", 4) + "nick pass 6699 \"x\" 3");
  EXPECT_TRUE(junk.WaitClosed(ts.pump(), 50));
  EXPECT_TRUE(served());

  // A slow drip: whatever it sends, the request must be whole within five seconds.
  TestClient drip;
  ASSERT_TRUE(drip.Connect(port));
  // Lets the server accept the connection first, so that its five seconds start before the clock
  // is moved.
  ts.Pump(3);
  // Three parts with 1500 ms after each make 4500 ms, still within the limit. The last part ends a
  // header line but not the header, so the request stays unfinished.
  for (const char* part : {"GET /me", "tri", "cs HTTP/1.1\r\nHost: x\r\n"}) {
    drip.SendRaw(part);
    ts.Advance(1500);
    EXPECT_FALSE(drip.WaitClosed(ts.pump(), 3)) << part;
    EXPECT_TRUE(served());
  }
  // Brings the total to 5100 ms, past the limit, but only 2100 ms since the last part was sent. A
  // limit that started again with each part would leave the connection open here.
  ts.Advance(600);
  EXPECT_TRUE(drip.WaitClosed(ts.pump(), 10));
  EXPECT_EQ(drip.ReadRaw(nullptr, 1), "");
  EXPECT_TRUE(served());

  const Exposition e = Scrape();
  // One drop for each reason: every bad request is counted once, under the cause that ended it.
  EXPECT_EQ(e.Get("velkor_metrics_dropped_total{reason=\"too_large\"}"), 1);
  EXPECT_EQ(e.Get("velkor_metrics_dropped_total{reason=\"malformed\"}"), 1);
  EXPECT_EQ(e.Get("velkor_metrics_dropped_total{reason=\"slow\"}"), 1);
  EXPECT_EQ(e.Get("velkor_users{scope=\"local\"}"), 1);
  EXPECT_EQ(e.Get("velkor_login_refusals_total{reason=\"arguments\"}"), 0);  // no packet was ever read
}

TEST_F(MetricsTest, ConnectionsBeyondTheLimitAreClosedAtOnce) {
  // Holds the clients so their sockets stay open; one that went out of scope would free its place.
  std::vector<std::unique_ptr<TestClient>> idle;
  for (uint32_t i = 0; i < MetricsState::kMostConnections; ++i) {
    idle.push_back(std::make_unique<TestClient>());
    ASSERT_TRUE(idle.back()->Connect(port));
  }
  // The connections must be accepted before the extra one arrives, or it might not find the limit
  // reached.
  ts.Pump(5);
  EXPECT_EQ(ts.server().net.metrics.open, MetricsState::kMostConnections);
  TestClient extra;
  ASSERT_TRUE(extra.Connect(port));
  EXPECT_TRUE(extra.WaitClosed(ts.pump(), 20));
  // The idle ones time out; then a scrape is served again.
  ts.Advance(MetricsState::kRequestMs + 1);
  ts.Pump(3);
  // These closes free the places the scrape below needs; while the limit is reached, it would be
  // turned away as the extra client was.
  for (auto& c : idle) EXPECT_TRUE(c->WaitClosed(ts.pump(), 5));
  const Exposition e = Scrape();
  EXPECT_EQ(e.Get("velkor_metrics_dropped_total{reason=\"busy\"}"), 1);
  // Each idle connection counts once as slow, and the extra one only as busy.
  EXPECT_EQ(e.Get("velkor_metrics_dropped_total{reason=\"slow\"}"), MetricsState::kMostConnections);
}

TEST_F(MetricsTest, LoopPassesAreTimedWithoutTheirWaits) {
  Server& s = ts.server();
  // A command whose handling takes 30 ms of the server's clock.
  s.handler_overrides[10123] = [this](Server&) { ts.clock().Advance(30); };
  s.settings.max_cpu_usage = 150;  // every Yield sleeps
  TestClient c;
  ASSERT_TRUE(c.Connect(ts.port()));
  c.Send(10123, "");
  ts.Pump(10);
  ts.Advance(1000);  // time that passes between passes is no pass's
  // Count, buckets and sum are read from one answer, so they describe the same moment although the
  // scrape itself causes more passes.
  const Exposition e = Scrape();
  const double passes = e.Get("velkor_loop_passes_total");
  EXPECT_EQ(e.Get("velkor_loop_pass_seconds_count"), passes);
  // Buckets are cumulative. The 30 ms pass is above 0.025 and within 0.05, so the first bucket
  // lacks exactly that one and the next holds them all.
  EXPECT_EQ(e.Get("velkor_loop_pass_seconds_bucket{le=\"0.025\"}"), passes - 1);
  EXPECT_EQ(e.Get("velkor_loop_pass_seconds_bucket{le=\"0.05\"}"), passes);
  // Exactly the handler's 30 ms: neither the sleeps nor the 1000 ms between passes may be added.
  EXPECT_NEAR(e.Get("velkor_loop_pass_seconds_sum"), 0.030, 1e-9);
  // The sleeps have figures of their own, which shows that they took place although the pass times
  // leave them out.
  EXPECT_GT(e.Get("velkor_yield_sleeps_total"), 0);
  EXPECT_GT(e.Get("velkor_yield_sleep_seconds_total"), 0);
}

TEST_F(MetricsTest, OutputQueuedForAClientIsCountedUntilItIsTakenOrDropped) {
  Server& s = ts.server();
  TestClient reader, stuck;
  // Small receive buffers, set before connecting, make the sockets fill early so that the rest has
  // to queue in the server.
  reader.set_receive_buffer(4096);
  stuck.set_receive_buffer(4096);
  TLocalUser* r = test::ConnectAs(ts, reader, "reader");
  TLocalUser* k = test::ConnectAs(ts, stuck, "stuck");
  ASSERT_TRUE(r && k);
  const std::string line(1000, 'x');
  // 3000 lines of 1000 bytes are about 3 MB for each client, far more than its 4096-byte buffer
  // takes while nobody reads.
  for (int i = 0; i < 3000; ++i) {
    r->SendCmd(404, line);
    k->SendCmd(404, line);
  }
  ts.Pump(3);
  EXPECT_EQ(s.net.output.waiting_connections, 2u);
  // The server-wide total is kept apart from the connections' own queues, so the two must agree
  // after queuing, sending and dropping alike.
  EXPECT_EQ(s.net.output.queued_bytes, r->QueuedBytes() + k->QueuedBytes());
  EXPECT_GT(k->QueuedBytes(), 0u);

  // The reader takes everything; the stuck one takes nothing for too long and is dropped.
  for (int i = 0; i < 400 && r->QueuedBytes() > 0; ++i) reader.ReadRaw(ts.pump(), 1);
  EXPECT_EQ(r->QueuedBytes(), 0u);
  EXPECT_EQ(s.net.output.waiting_connections, 1u);
  // The last use of k: the connection it points to is dropped in the steps below.
  EXPECT_EQ(s.net.output.queued_bytes, k->QueuedBytes());
  // Lowered only now, after the reader has emptied its queue, so that just the stuck client still
  // has output waiting when the timeout is applied.
  s.settings.send_timeout = 1000;
  ts.Advance(30001);  // the 30-second task looks for output that does not move
  ts.Pump(3);
  const Exposition e = Scrape();
  EXPECT_EQ(e.Get("velkor_slow_reader_drops_total"), 1);
  // Nothing of the dropped client's output was taken, so its queued bytes must leave the total
  // together with the connection.
  EXPECT_EQ(e.Get("velkor_send_queue_bytes"), 0);
  EXPECT_EQ(e.Get("velkor_connections_waiting_output"), 0);
  EXPECT_EQ(e.Get("velkor_users{scope=\"local\"}"), 1);
}

// Two saves with the same obstacle show that a failed save is still timed and that failures add
// up.
TEST_F(MetricsTest, SavesAreTimedAndAFileThatCannotBeWrittenIsCounted) {
  Server& s = ts.server();
  // A folder in the way of "users": the file cannot be replaced.
  std::filesystem::create_directories(ts.dir().File("users") + "/in-the-way");
  s.SaveAll();
  s.SaveAll();
  const Exposition e = Scrape();
  EXPECT_EQ(e.Get("velkor_save_seconds_count"), 2);
  EXPECT_EQ(e.Get("velkor_save_failures_total{file=\"users\"}"), 2);
  // A file without failures has no line at all, so it reads as NaN and not as 0.
  EXPECT_TRUE(std::isnan(e.Get("velkor_save_failures_total{file=\"bans\"}")));  // only files that failed
  EXPECT_NE(ts.dir().Read("debug.log").find("Could not save \"users\""), std::string::npos);
  // The total over all files; with 2 already due to "users", no other file failed.
  EXPECT_EQ(Status()["saves"]["failures"], 2);
}

// What the links and chat folders fill in appears as they report it, names escaped.
TEST_F(MetricsTest, FiguresOtherFoldersFillInAppearAsReported) {
  // Stands in for the links with fixed figures: lag in milliseconds, then queued bytes. The second
  // name holds quotes and a backslash, the characters that need escaping in both formats.
  struct TwoLinks : LinkPort {
    int LinkCount(const Server&) const override { return 2; }
    std::vector<LinkFigures> Figures(const Server&) const override {
      return {{"hub.example", 120, 4096}, {"odd \"name\"\\", 5, 0}};
    }
  } links;
  Server& s = ts.server();
  s.net.links = &links;
  // Set directly, without any chat traffic, so the figures must come from these counters.
  s.chat->counters.channel_lines = 7;
  s.chat->counters.private_messages = 3;
  const Exposition e = Scrape();
  EXPECT_EQ(e.Get("velkor_links_up"), 2);
  // Milliseconds become seconds: 120 gives 0.12, and 5 gives 0.005 below.
  EXPECT_EQ(e.Get("velkor_link_lag_seconds{server=\"hub.example\"}"), 0.12);
  EXPECT_EQ(e.Get("velkor_link_queued_bytes{server=\"hub.example\"}"), 4096);
  // In the C++ literal each escape is itself escaped: on the wire each quote and the backslash
  // have one backslash before them.
  EXPECT_EQ(e.Get("velkor_link_lag_seconds{server=\"odd \\\"name\\\"\\\\\"}"), 0.005);
  EXPECT_EQ(e.Get("velkor_channel_lines_total"), 7);
  EXPECT_EQ(e.Get("velkor_private_messages_total"), 3);
  const nlohmann::json status = Status();
  EXPECT_EQ(status["links"]["servers"].size(), 2u);
  // Parsing has undone the JSON escaping, so the name is compared in its original form.
  EXPECT_EQ(status["links"]["servers"][1]["name"], "odd \"name\"\\");
  EXPECT_EQ(status["activity"]["channel_lines"], 7);
  // The server outlives the local links object, so the pointer has to be put back before the test
  // ends. An ASSERT added above could return early and leave it dangling.
  s.net.links = &s.net.no_links;
}

TEST_F(MetricsTest, StatusStaysValidJsonWhateverBytesANameHolds) {
  // The first two escaped bytes are valid UTF-8 and must come through unchanged; the last two are
  // not, and each is replaced separately.
  ts.server().settings.alias = "caf\xc3\xa9 \xff\xfe";
  const nlohmann::json status = Status();
  ASSERT_TRUE(status.is_object());
  EXPECT_EQ(status["server"]["name"], "caf\xc3\xa9 \xef\xbf\xbd\xef\xbf\xbd");  // bad bytes become U+FFFD
}

TEST(MetricsListener, IsOffByDefaultAndLogsAPortItCannotOpen) {
  TestServer off;
  // A negative socket means that no listener is open.
  EXPECT_LT(off.server().net.metrics_port.socket, 0);

  // Something else holds the port.
  const uint16_t port = test::FreePort();
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  // The port must be bound and listening before the second server is constructed, because the
  // server tries to open its listener as it starts.
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  TestServer taken("[Metrics]\nEnabled=1\nAddress=127.0.0.1\nPort=" + std::to_string(port) + "\n");
  ::close(holder);
  EXPECT_LT(taken.server().net.metrics_port.socket, 0);
  bool logged = false;
  // The message must name the address and port, so that the setting to change can be found from
  // the log.
  for (const std::string& line : taken.frontend().log_lines)
    logged = logged || line.find("Metrics listener: cannot listen on 127.0.0.1:" + std::to_string(port)) != std::string::npos;
  EXPECT_TRUE(logged);
  TestClient user;  // the server itself runs on
  // Uses the client port: a monitoring port that fails to open must not keep the server from
  // serving its clients.
  ASSERT_TRUE(user.Connect(taken.port()));
  user.Send(10123, "");
  EXPECT_TRUE(user.ReadUntil(10124, taken.pump()));
}

}  // namespace
}  // namespace velkor
