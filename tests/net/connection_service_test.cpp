// Which connections a pass visits: output queued for a connection other than the one being
// served, a socket that fills up and drains later, and logged-in users held back by the
// bandwidth limiter while new connections are still served.
#include <gtest/gtest.h>

#include <functional>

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

// A handler that queues `count` packets for another connection (`target`) than the one
// whose command is being handled.
std::function<void(Server&)> QueueFor(TLocalUser*& target, int& count) {
  return [&target, &count](Server&) {
    for (int i = 0; i < count; ++i) target->SendCmd(404, std::string(1000, 'a' + i % 26));
  };
}

// Reads from `c` while pumping until `bytes` arrived or the attempts run out.
std::string ReadBytes(TestServer& ts, TestClient& c, size_t bytes, int attempts = 400) {
  std::string got;
  for (int i = 0; i < attempts && got.size() < bytes; ++i) got += c.ReadRaw(ts.pump(), 1);
  return got;
}

TEST(ConnectionService, OutputForAnotherConnectionGoesOutInTheNextPass) {
  TestServer ts;
  TLocalUser* target = nullptr;
  int packets = 0;
  ts.server().handler_overrides[9000] = QueueFor(target, packets);
  TestClient quiet, sender;
  ASSERT_TRUE(quiet.Connect(ts.port()));
  target = test::ServerSideOf(ts, quiet);
  ASSERT_TRUE(target);
  packets = 1;
  ASSERT_TRUE(sender.Connect(ts.port()));
  sender.Send(9000, "");
  // The quiet client never sends a byte, yet its packet arrives.
  std::optional<test::Packet> p = quiet.ReadUntil(404, ts.pump(), 50);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->payload, std::string(1000, 'a'));
}

TEST(ConnectionService, OutputThatFillsTheSocketResumesWhenThePeerReads) {
  TestServer ts("UserSocketsDefault=0\nUserSocketsSend=4096\nUserSocketsRecv=4096\n");
  TLocalUser* target = nullptr;
  int packets = 0;
  ts.server().handler_overrides[9000] = QueueFor(target, packets);
  TestClient quiet, sender;
  quiet.set_receive_buffer(2048);
  ASSERT_TRUE(quiet.Connect(ts.port()));
  target = test::ServerSideOf(ts, quiet);
  ASSERT_TRUE(target);
  packets = 300;  // far more than both socket buffers hold
  ASSERT_TRUE(sender.Connect(ts.port()));
  sender.Send(9000, "");
  for (int i = 0; i < 20 && target->QueuedBytes() == 0; ++i) ts.Pump();
  ts.Pump(5);
  ASSERT_GT(target->QueuedBytes(), 0u) << "the socket should have filled up";
  // Only the quiet client's reading frees room; the server must notice it by itself.
  std::string expected;
  for (int i = 0; i < packets; ++i) expected += FramePacket(404, std::string(1000, 'a' + i % 26), false);
  std::string got = ReadBytes(ts, quiet, expected.size(), 2000);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "bytes lost, repeated or out of order";
}

TEST(ConnectionService, LimiterHoldsBackLoggedInUsersButServesNewConnections) {
  TestServer ts("MaxBandwidthDown=1000\n");
  Server& s = ts.server();
  int dispatched = 0;
  s.handler_overrides[9000] = [&dispatched](Server&) { ++dispatched; };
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
    for (int i = 0; i < 50 && dispatched < expected; ++i) ts.Pump();
    ASSERT_EQ(dispatched, expected);
  }
  user.Send(9000, "more");
  ts.Pump(30);
  EXPECT_EQ(dispatched, 2) << "a logged-in user was read beyond the allowance";
  // Held back without asking the poller, which would report the waiting bytes at once.
  EXPECT_FALSE(c->ArmedRead);
  EXPECT_TRUE(s.net.bandwidth.overload);

  // A connection that has not logged in is still read.
  TestClient fresh;
  ASSERT_TRUE(fresh.Connect(ts.port()));
  fresh.Send(10123, "");
  EXPECT_TRUE(fresh.ReadUntil(10124, ts.pump(), 50));
  EXPECT_EQ(dispatched, 2);

  // The next window brings a new allowance and the held packet is read.
  ts.clock().Advance(9500);
  for (int i = 0; i < 100 && dispatched == 2; ++i) ts.Pump();
  EXPECT_EQ(dispatched, 3);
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
