// The client ports over loopback: framing in both byte orders, budgets, the web answer,
// time-outs, the side services and hostile byte streams.
#include <gtest/gtest.h>

#include <functional>
#include <sys/socket.h>

#include <random>
#include <string>
#include <vector>

#include "server/server.h"
#include "net/packet.h"
#include "net/socket.h"
#include "support/session.h"
#include "support/test_client.h"
#include "support/test_server.h"
#include "users/local_user.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::Packet;
using test::TestClient;
using test::TestServer;

// A handler that counts its calls in `calls`.
std::function<void(Server&)> Counting(int& calls) {
  return [&calls](Server&) { ++calls; };
}
void ThrowingHandler(Server&) { throw std::runtime_error("boom"); }

TEST(Connections, AnswersPingInTheClientsByteOrder) {
  for (bool big : {false, true}) {
    TestServer ts;
    TestClient c;
    ASSERT_TRUE(c.Connect(ts.port()));
    c.set_big_endian(big);
    if (big) c.Send(7, "probe");  // a login code marks the connection big-endian
    c.Send(10123, "");
    std::optional<Packet> p = c.ReadUntil(10124, ts.pump());
    ASSERT_TRUE(p) << big;
    EXPECT_EQ(p->payload, "0 0 0 0 0");
  }
}

TEST(Connections, LittleEndianLoginStaysLittleEndian) {
  TestServer ts;
  int calls = 0;
  ts.server().handler_overrides[2] = Counting(calls);  // the login itself is not under test
  TestClient c;
  ASSERT_TRUE(c.Connect(ts.port()));
  c.Send(2, "nick pass 6699 \"client 1.0\" 3");  // read big-endian its code would be 512
  c.Send(10123, "");
  ASSERT_TRUE(c.ReadUntil(10124, ts.pump()));
  EXPECT_EQ(calls, 1);
  TLocalUser* conn = nullptr;
  for (TLocalUser* u : ts.server().users->LocalUsers)
    if (u != ts.server().users->ConsoleUser) conn = u;
  ASSERT_TRUE(conn);
  EXPECT_FALSE(conn->Has(TLocalUser::kBigEndian));
}

TEST(Connections, DispatchesPacketSplitOverSeveralReads) {
  TestServer ts;
  int calls = 0;
  ts.server().handler_overrides[9000] = Counting(calls);
  TestClient c;
  ASSERT_TRUE(c.Connect(ts.port()));
  std::string packet = FramePacket(9000, std::string(1000, 'p'), false);
  c.SendRaw(packet.substr(0, 3));
  ts.Pump(3);
  c.SendRaw(packet.substr(3, 500));
  ts.Pump(3);
  EXPECT_EQ(calls, 0);
  c.SendRaw(packet.substr(503));
  for (int i = 0; i < 50 && calls == 0; ++i) ts.Pump();
  EXPECT_EQ(calls, 1);
}

// Ten packets a pass, the rest in the passes after without a byte more: packets already in
// the reader's buffer, and bytes still in the socket (the poller reports bytes once, when
// they arrive, so what the budget left unread must bring the connection back by itself).
TEST(Connections, TenPacketsPerPassTheRestInTheNextPasses) {
  struct Case {
    const char* what;
    size_t payload;
    int packets;
    std::vector<int> handledAfterEachPass;
  };
  const Case cases[] = {
      {"in the buffer", 1, 11, {10, 11}},
      {"far past one read", 200, 30, {10, 20, 30}},
  };
  for (const Case& k : cases) {
    TestServer ts;
    int calls = 0;
    ts.server().handler_overrides[9000] = Counting(calls);
    TestClient c;
    ASSERT_TRUE(c.Connect(ts.port()));
    std::string burst;
    for (int i = 0; i < k.packets; ++i) burst += FramePacket(9000, std::string(k.payload, 'p'), false);
    c.SendRaw(burst);
    for (int i = 0; i < 50 && calls == 0; ++i) ts.Pump();
    for (size_t pass = 0; pass < k.handledAfterEachPass.size(); ++pass) {
      if (pass > 0) ts.Pump();
      EXPECT_EQ(calls, k.handledAfterEachPass[pass]) << k.what << ", pass " << pass;
    }
  }
}

TEST(Connections, WhatIsLeftAfterTheBudgetIsHandledWithoutNewBytes) {
  TestServer ts;
  int calls = 0;
  ts.server().handler_overrides[9000] = Counting(calls);
  std::string tooLong = FramePacket(9001, "", false);
  tooLong[0] = static_cast<char>(8189 & 0xFF);
  tooLong[1] = static_cast<char>(8189 >> 8);
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += FramePacket(9000, "x", false);
  // A header announcing too much waits behind ten packets: refused in the next pass.
  TestClient bad;
  ASSERT_TRUE(bad.Connect(ts.port()));
  bad.SendRaw(ten + tooLong);
  EXPECT_TRUE(bad.WaitClosed(ts.pump(), 10));
  EXPECT_EQ(calls, 10);
  // A browser's request behind ten packets is answered.
  TestClient web;
  ASSERT_TRUE(web.Connect(ts.port()));
  web.SendRaw(ten + "GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(web.ReadRaw(ts.pump(), 10).rfind("HTTP/1.0 200 OK", 0), 0u);
}

TEST(Connections, PayloadLimitIs8188) {
  TestServer ts;
  TestClient ok;
  ASSERT_TRUE(ok.Connect(ts.port()));
  ok.Send(9001, std::string(8188, 'a'));
  ok.Send(10123, "");
  EXPECT_TRUE(ok.ReadUntil(10124, ts.pump()));

  TestClient bad;
  ASSERT_TRUE(bad.Connect(ts.port()));
  std::string header = FramePacket(9001, "", false);
  header[0] = static_cast<char>(8189 & 0xFF);
  header[1] = static_cast<char>(8189 >> 8);
  bad.SendRaw(header);
  EXPECT_TRUE(bad.WaitClosed(ts.pump()));
  // The good connection is still served.
  ok.Send(10123, "");
  EXPECT_TRUE(ok.ReadUntil(10124, ts.pump()));
}

TEST(Connections, BrowserGets403PageAndIsClosedTwoSecondsLater) {
  TestServer ts;
  TestClient c;
  ASSERT_TRUE(c.Connect(ts.port()));
  c.SendRaw("GET / HTTP/1.0\r\n\r\n");
  std::string answer = c.ReadRaw(ts.pump(), 20);
  EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\r\nServer: Apache/1.3.22\r\nConnection: close\r\n", 0), 0u);
  EXPECT_NE(answer.find("<TITLE>403 Forbidden</TITLE>"), std::string::npos);
  EXPECT_NE(answer.find("Port " + std::to_string(ts.port()) + "</ADDRESS>"), std::string::npos);
  ts.clock().Advance(1500);
  EXPECT_FALSE(c.WaitClosed(ts.pump(), 5));
  ts.clock().Advance(600);
  EXPECT_TRUE(c.WaitClosed(ts.pump(), 20));
}

TEST(Connections, BrowserIsRedirectedWhenRedirectUrlIsSet) {
  TestServer ts("RedirectURL=http://example.invalid/\n");
  TestClient c;
  ASSERT_TRUE(c.Connect(ts.port()));
  c.SendRaw("POST /x HTTP/1.0\r\n\r\n");
  std::string answer = c.ReadRaw(ts.pump(), 20);
  EXPECT_EQ(answer,
            "HTTP/1.0 301 Moved Permanently\r\nServer: Apache/1.3.22\r\nConnection: close\r\n"
            "Location: http://example.invalid/\r\n\r\n");
}

TEST(Connections, SilentConnectionIsDroppedAfterTheLoginTimeout) {
  TestServer ts("TimeoutLogin=60000\n");
  TestClient c;
  ASSERT_TRUE(c.Connect(ts.port()));
  ts.Pump(3);
  ts.clock().Advance(59000);
  EXPECT_FALSE(c.WaitClosed(ts.pump(), 5));
  ts.clock().Advance(1500);
  EXPECT_TRUE(c.WaitClosed(ts.pump(), 20));
  EXPECT_EQ(c.ReadRaw(nullptr, 1), "") << "dropped silently";
  // The connection object went back to the pool.
  EXPECT_EQ(ts.server().users->LocalUsers.size(), 1u);  // the console user
}

TEST(Connections, HandlerExceptionIsLoggedAndNextCommandReadNextPass) {
  TestServer ts;
  ts.server().handler_overrides[9002] = ThrowingHandler;
  TestClient c;
  ASSERT_TRUE(c.Connect(ts.port()));
  c.Send(9002, "payload");
  c.Send(10123, "");
  ASSERT_TRUE(c.ReadUntil(10124, ts.pump()));
  std::string debug = ts.dir().Read("debug.log");
  EXPECT_NE(debug.find("Exception in ProcessCommand (id=9002,cmd=\"payload\",query=0,pos=1) : boom"),
            std::string::npos)
      << debug;
}

TEST(Connections, ExceptionReportMasksPasswords) {
  TestServer ts;
  ts.server().handler_overrides[2] = ThrowingHandler;
  TestClient c;
  ASSERT_TRUE(c.Connect(ts.port()));
  c.Send(2, "nick secret 6699 \"client 1.0\" 3");
  c.Send(10123, "");
  ASSERT_TRUE(c.ReadUntil(10124, ts.pump()));
  std::string debug = ts.dir().Read("debug.log");
  EXPECT_EQ(debug.find("secret"), std::string::npos) << debug;
  EXPECT_NE(debug.find("nick ***** 6699"), std::string::npos) << debug;
}

TEST(Connections, RandomByteStreamsNeverStopTheServer) {
  TestServer ts("TimeoutLogin=10000\n");
  // A well-behaved client stays connected throughout and must be served after every round.
  TestClient good;
  ASSERT_TRUE(good.Connect(ts.port()));
  std::mt19937 rng(12345);
  std::string tooLong = FramePacket(9001, "", false);
  tooLong[0] = static_cast<char>(8189 & 0xFF);
  tooLong[1] = static_cast<char>(8189 >> 8);
  for (int round = 0; round < 24; ++round) {
    TestClient noisy;
    ASSERT_TRUE(noisy.Connect(ts.port()));
    std::string junk(1 + rng() % 3000, '\0');
    for (char& ch : junk) ch = static_cast<char>(rng());
    if (round % 4 == 1) junk = FramePacket(2, "nick", true) + junk;  // big-endian, then noise
    if (round % 4 == 2) junk = FramePacket(10123, "", false) + tooLong + junk;
    if (round % 4 == 3) junk = junk.substr(0, 2);  // half a header
    size_t half = rng() % (junk.size() + 1);  // in two pieces, cut anywhere
    noisy.SendRaw(junk.substr(0, half));
    ts.Pump();
    noisy.SendRaw(junk.substr(half));
    if (round % 3 == 0) noisy.Close();  // abrupt disconnect mid-stream
    good.Send(10123, "");
    ASSERT_TRUE(good.ReadUntil(10124, ts.pump(), 50)) << "round " << round;
  }
  // Whatever the noise left behind goes within the login time-out.
  ts.Advance(5000);
  good.Send(10123, "");
  ASSERT_TRUE(good.ReadUntil(10124, ts.pump(), 50));
  ts.Advance(6000);
  ts.Pump(3);
  EXPECT_EQ(ts.server().users->LocalUsers.size(), 1u);  // the console user; the good client timed out too
  EXPECT_TRUE(good.WaitClosed(ts.pump(), 5));
}

TEST(Connections, ClientThatNeverReadsIsDroppedWhenItsQueueGrowsTooLarge) {
  TestServer ts("MaxSendQueue=2000\nUserSocketsDefault=0\nUserSocketsSend=4096\nUserSocketsRecv=4096\n");
  TestClient c;
  c.set_receive_buffer(2048);
  ASSERT_TRUE(c.Connect(ts.port()));
  std::string burst;
  for (int i = 0; i < 50; ++i) burst += FramePacket(10123, "", false);
  bool dropped = false;
  for (int round = 0; round < 1000 && !dropped; ++round) {
    if (!c.SendRaw(burst)) break;
    ts.Pump(5);
    dropped = ts.server().users->LocalUsers.size() == 1;
  }
  EXPECT_TRUE(dropped);
}

TEST(Connections, ClientThatTakesNothingForTooLongIsDropped) {
  TestServer ts("SendTimeout=120000\nUserSocketsDefault=0\nUserSocketsSend=4096\nUserSocketsRecv=4096\n");
  TestClient c;
  c.set_receive_buffer(2048);
  ASSERT_TRUE(c.Connect(ts.port()));
  std::string burst;
  for (int i = 0; i < 50; ++i) burst += FramePacket(10123, "", false);
  // Fill the socket buffers until output waits in the server's queues.
  TLocalUser* conn = nullptr;
  for (int round = 0; round < 1000; ++round) {
    c.SendRaw(burst);
    ts.Pump(5);
    for (TLocalUser* u : ts.server().users->LocalUsers)
      if (u != ts.server().users->ConsoleUser) conn = u;
    if (conn && conn->QueuedBytes() > 0) break;
  }
  ASSERT_TRUE(conn && conn->QueuedBytes() > 0);
  ts.clock().Advance(60000);
  ts.Pump(2);
  EXPECT_EQ(ts.server().users->LocalUsers.size(), 2u);
  ts.clock().Advance(61000);
  ts.Pump(2);
  EXPECT_EQ(ts.server().users->LocalUsers.size(), 1u);
}

// A client with a small receive window that sends pings and never reads their answers:
// once its window is full, what the server still sends waits in the server socket's kernel
// buffer, with the server's own queues empty.
class NeverReadingClient : public ::testing::Test {
 protected:
  static constexpr int kPings = 3000;  // 13 bytes each: far past the window, within the buffer

  // No statistics line (214) every minute: nothing but the pings' answers is sent.
  NeverReadingClient() : ts("SendTimeout=45000\nStats=3600000\n") {}

  // The server side of the (logged-in) client once every answer has left the server's
  // queues.
  TLocalUser* FillKernelBuffers() {
    client.set_receive_buffer(2048);
    TLocalUser* conn = test::ConnectAs(ts, client, "sleeper");
    std::string burst;
    for (int i = 0; i < 100; ++i) burst += FramePacket(10123, "", false);
    for (int sent = 0; sent < kPings; sent += 100) {
      client.SendRaw(burst);
      ts.Pump(3);
    }
    for (int i = 0; i < 200 && conn && (conn->RecvLength > 0 || conn->QueuedBytes() > 0); ++i) ts.Pump();
    return conn;
  }
  bool Connected() { return ts.server().users->LocalUsers.size() == 2; }

  TestServer ts;
  TestClient client;
};

TEST_F(NeverReadingClient, IsDroppedWhileItsOutputWaitsOnlyInTheKernel) {
  TLocalUser* conn = FillKernelBuffers();
  ASSERT_TRUE(conn);
  ASSERT_EQ(conn->QueuedBytes(), 0u);
  ASSERT_GT(sock::UnsentBytes(conn->Socket), 0u) << "the answers should wait in the kernel";
  const uint64_t drops = ts.server().net.counters.slow_reader_drops;
  // The check within the send time-out keeps it; the next one finds nothing taken since.
  ts.Advance(15000);
  ts.Advance(15000);
  EXPECT_TRUE(Connected());
  // Dropped within one check period after the time-out.
  for (int i = 0; i < 4; ++i) ts.Advance(15000);
  EXPECT_FALSE(Connected());
  EXPECT_EQ(ts.server().net.counters.slow_reader_drops, drops + 1);
}

TEST_F(NeverReadingClient, ThatReadsAtLastStaysAndLeavesTheCheck) {
  TLocalUser* conn = FillKernelBuffers();
  ASSERT_TRUE(conn);
  ts.Advance(15000);
  ts.Advance(15000);
  // It reads everything before the time-out: nothing waits anywhere any more.
  int pongs = 0;
  while (pongs < kPings && client.ReadUntil(10124, ts.pump(), 50)) ++pongs;
  EXPECT_EQ(pongs, kPings);
  for (int i = 0; i < 4; ++i) {
    ts.Advance(15000);
    ts.Advance(15000);
  }
  EXPECT_TRUE(Connected());
  // An idle connection costs the check nothing: it is no longer looked at.
  EXPECT_TRUE(ts.server().net.output_watch.empty());
}

// The clock moves an hour in one step (a loop held up, a machine woken): the pass that runs
// the stall check also queues the statistics line for everybody. A client that took all its
// output before the gap has not stalled; the judgement starts again from the gap's end.
TEST(Connections, ALongGapBeforeAStallCheckIsNoStall) {
  TestServer ts;
  TestClient client;
  ASSERT_TRUE(test::ConnectAs(ts, client, "napper"));
  client.Send(10123, "");
  ASSERT_TRUE(client.ReadUntil(10124, ts.pump()));
  ts.Advance(3600001);
  ts.Pump(3);
  EXPECT_EQ(ts.server().net.counters.slow_reader_drops, 0u);
  EXPECT_EQ(ts.server().users->LocalUsers.size(), 2u);
}

TEST(Connections, ClientSendBufferIsBoundedByDefault) {
  struct Case {
    std::string config;
    int size;  // the socket's send buffer: set, and so fixed (the kernel doubles the value)
  } cases[] = {
      {"", 2 * 65536},
      {"UserSocketsSendMax=16384\n", 2 * 16384},
      {"UserSocketsDefault=0\nUserSocketsSend=4096\n", 2 * 4096},
  };
  for (const Case& c : cases) {
    TestServer ts(c.config);
    TestClient client;
    ASSERT_TRUE(client.Connect(ts.port()));
    TLocalUser* conn = test::ServerSideOf(ts, client);
    ASSERT_TRUE(conn);
    int size = 0;
    socklen_t len = sizeof size;
    ASSERT_EQ(::getsockopt(conn->Socket, SOL_SOCKET, SO_SNDBUF, &size, &len), 0);
    EXPECT_EQ(size, c.size) << c.config;
  }
}

TEST(Connections, OldAndNewReportsAnswerWhenEnabled) {
  uint16_t oldPort = test::FreePort(), newPort = test::FreePort();
  TestServer ts("Alias=velkor-test\n[OldReport]\nEnabled=1\nPort=" + std::to_string(oldPort) +
                "\n[NewReport]\nEnabled=1\nHideHub=0\nPort=" + std::to_string(newPort) + "\n");
  TestClient o;
  ASSERT_TRUE(o.Connect(oldPort));
  EXPECT_EQ(o.ReadRaw(ts.pump(), 20), "0 0 0.00 0 0");
  TestClient n;
  ASSERT_TRUE(n.Connect(newPort));
  std::string report = n.ReadRaw(ts.pump(), 20);
  EXPECT_EQ(report.rfind("1 0 500 0 0\r\nvelkor-test ", 0), 0u) << report;
}

TEST(Connections, BytesSentToAReportPortAreIgnored) {
  uint16_t oldPort = test::FreePort();
  TestServer ts("[OldReport]\nEnabled=1\nPort=" + std::to_string(oldPort) + "\n");
  TestClient o;
  ASSERT_TRUE(o.Connect(oldPort));
  std::string junk(20000, '\0');  // well within what the socket buffers hold unread
  std::mt19937 rng(3);
  for (char& ch : junk) ch = static_cast<char>(rng());
  o.SendRaw(FramePacket(10123, "", false) + junk);
  EXPECT_EQ(o.ReadRaw(ts.pump(), 10), "0 0 0.00 0 0");
  ts.Advance(2100);
  EXPECT_TRUE(o.WaitClosed(ts.pump(), 10));
  EXPECT_EQ(ts.server().users->LocalUsers.size(), 1u);
}

TEST(Connections, MetaServerPointsToThisServer) {
  uint16_t metaPort = test::FreePort();
  TestServer ts("MetaServer=1\nMetaPort=" + std::to_string(metaPort) + "\n");
  // The test server's report host is a name ("localhost"), which a machine without a hosts
  // file cannot resolve; an address resolves anywhere. It is resolved off the worker
  // thread: wait until it is known.
  ts.server().net.report_host_resolver.Start("127.0.0.1");
  for (int i = 0; i < 200 && ts.server().net.report_host_resolver.FirstAddress().empty(); ++i) ts.Pump();
  TestClient m;
  ASSERT_TRUE(m.Connect(metaPort));
  EXPECT_EQ(m.ReadRaw(ts.pump(), 20), "127.0.0.1:" + std::to_string(ts.port()) + "\r");
}

}  // namespace
}  // namespace velkor
