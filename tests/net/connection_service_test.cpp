// Which connections a pass visits: output queued for a connection other than the one being
// served, a socket that fills up and drains later, and logged-in users held back by the
// bandwidth limiter while new connections are still served.
#include <gtest/gtest.h>

#include "server/server.h"
#include "net/connections.h"
#include "net/packet.h"
#include "support/session.h"
#include "support/test_client.h"
#include "support/test_server.h"
#include "users/local_user.h"

namespace velkor {
namespace {

using test::TestClient;
using test::TestServer;

TLocalUser* g_target = nullptr;
int g_packets_for_target = 0;
int g_dispatched = 0;

// Queues output for another connection than the one whose command is being handled.
void QueueForTarget(Server&) {
  for (int i = 0; i < g_packets_for_target; ++i) g_target->SendCmd(404, std::string(1000, 'a' + i % 26));
}

void CountDispatch(Server&) { ++g_dispatched; }

// Reads from `c` while pumping until `bytes` arrived or the attempts run out.
std::string ReadBytes(TestServer& ts, TestClient& c, size_t bytes, int attempts = 400) {
  std::string got;
  for (int i = 0; i < attempts && got.size() < bytes; ++i) got += c.ReadRaw(ts.pump(), 1);
  return got;
}

TEST(ConnectionService, OutputForAnotherConnectionGoesOutInTheNextPass) {
  TestServer ts;
  ts.server().handler_overrides[9000] = QueueForTarget;
  TestClient quiet, sender;
  ASSERT_TRUE(quiet.Connect(ts.port()));
  g_target = test::ServerSideOf(ts, quiet);
  ASSERT_TRUE(g_target);
  g_packets_for_target = 1;
  ASSERT_TRUE(sender.Connect(ts.port()));
  sender.Send(9000, "");
  // The quiet client never sends a byte, yet its packet arrives.
  std::optional<test::Packet> p = quiet.ReadUntil(404, ts.pump(), 50);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->payload, std::string(1000, 'a'));
}

TEST(ConnectionService, OutputThatFillsTheSocketResumesWhenThePeerReads) {
  TestServer ts("UserSocketsDefault=0\nUserSocketsSend=4096\nUserSocketsRecv=4096\n");
  ts.server().handler_overrides[9000] = QueueForTarget;
  TestClient quiet, sender;
  quiet.set_receive_buffer(2048);
  ASSERT_TRUE(quiet.Connect(ts.port()));
  g_target = test::ServerSideOf(ts, quiet);
  ASSERT_TRUE(g_target);
  g_packets_for_target = 300;  // far more than both socket buffers hold
  ASSERT_TRUE(sender.Connect(ts.port()));
  sender.Send(9000, "");
  for (int i = 0; i < 20 && g_target->QueuedBytes() == 0; ++i) ts.Pump();
  ts.Pump(5);
  ASSERT_GT(g_target->QueuedBytes(), 0u) << "the socket should have filled up";
  // Only the quiet client's reading frees room; the server must notice it by itself.
  std::string expected;
  for (int i = 0; i < g_packets_for_target; ++i) expected += FramePacket(404, std::string(1000, 'a' + i % 26), false);
  std::string got = ReadBytes(ts, quiet, expected.size(), 2000);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "bytes lost, repeated or out of order";
}

TEST(ConnectionService, LimiterHoldsBackLoggedInUsersButServesNewConnections) {
  TestServer ts("MaxBandwidthDown=1000\n");
  Server& s = ts.server();
  s.handler_overrides[9000] = CountDispatch;
  g_dispatched = 0;
  TestClient user;
  TLocalUser* c = test::ConnectAs(ts, user, "reader");
  ASSERT_TRUE(c);
  ts.Advance(3000);
  CheckBandwidthTime(s);
  ASSERT_GE(s.net.bandwidth.allowance_in, 3000u);
  ASSERT_LT(s.net.bandwidth.allowance_in, 4000u);

  // Two packets of 2004 bytes are read (the first leaves room); together they use up the
  // window's allowance, and the third waits.
  for (int expected = 1; expected <= 2; ++expected) {
    user.Send(9000, std::string(2000, 'x'));
    for (int i = 0; i < 50 && g_dispatched < expected; ++i) ts.Pump();
    ASSERT_EQ(g_dispatched, expected);
  }
  user.Send(9000, "more");
  ts.Pump(30);
  EXPECT_EQ(g_dispatched, 2) << "a logged-in user was read beyond the allowance";
  // Held back without asking the poller, which would report the waiting bytes at once.
  EXPECT_FALSE(c->ArmedRead);
  EXPECT_TRUE(s.net.bandwidth.overload);

  // A connection that has not logged in is still read.
  TestClient fresh;
  ASSERT_TRUE(fresh.Connect(ts.port()));
  fresh.Send(10123, "");
  EXPECT_TRUE(fresh.ReadUntil(10124, ts.pump(), 50));
  EXPECT_EQ(g_dispatched, 2);

  // The next window brings a new allowance and the held packet is read.
  ts.clock().Advance(9500);
  for (int i = 0; i < 100 && g_dispatched == 2; ++i) ts.Pump();
  EXPECT_EQ(g_dispatched, 3);
  EXPECT_FALSE(s.net.bandwidth.overload);
}

TEST(ConnectionService, SearchWaitingForLinkedServersEndsAfterItsTimeout) {
  TestServer ts("TimeoutRemoteSearch=90000\n");
  TestClient user;
  TLocalUser* c = test::ConnectAs(ts, user, "searcher");
  ASSERT_TRUE(c);
  c->PendingSearches = 1;
  c->SearchTick = ts.server().NowTick;
  MarkForService(ts.server(), *c);  // as after the search command's visit
  ts.Pump(3);
  ts.Advance(90000);
  EXPECT_FALSE(user.ReadUntil(202, ts.pump(), 3));
  // The client sends nothing: the end of search comes from the time-out alone.
  ts.Advance(10);
  std::optional<test::Packet> end = user.ReadUntil(202, ts.pump(), 10);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->payload, "");
  EXPECT_EQ(c->PendingSearches, 0);
}

}  // namespace
}  // namespace velkor
