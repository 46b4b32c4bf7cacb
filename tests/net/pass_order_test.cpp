// The order of a pass over connections: input before output, and input that arrives while
// a long pass writes is served in it.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "net/connections.h"
#include "server/server.h"
#include "support/session.h"
#include "support/test_client.h"
#include "support/test_server.h"
#include "users/local_user.h"

namespace velkor {
namespace {

using test::TestClient;
using test::TestServer;

struct Clients {
  std::deque<TestClient> clients;
  std::vector<TLocalUser*> conns;
  // `n` connected clients, each with its server-side connection, each read to the end once
  // (so that the server knows there is no input waiting).
  Clients(TestServer& ts, int n) {
    for (int i = 0; i < n; ++i) {
      clients.emplace_back();
      EXPECT_TRUE(clients.back().Connect(ts.port()));
      conns.push_back(test::ServerSideOf(ts, clients.back()));
      EXPECT_NE(conns.back(), nullptr);
      clients.back().Send(10123, "");
      EXPECT_TRUE(clients.back().ReadUntil(10124, ts.pump()));
    }
  }
};

TEST(PassOrder, InputIsServedBeforeOutputOfTheLastPass) {
  TestServer ts;
  Clients c(ts, 2);
  TLocalUser* quiet = c.conns[0];
  bool queuedWhenServed = false;
  int served = 0;
  ts.server().handler_overrides[9000] = [&](Server&) {
    queuedWhenServed = quiet->QueuedBytes() > 0;
    served++;
  };
  quiet->SendCmd(404, "waiting output");  // the quiet one is first on the service list
  c.clients[1].Send(9000, "");
  for (int i = 0; i < 50 && served == 0; ++i) ts.Pump();
  ASSERT_EQ(served, 1);
  EXPECT_TRUE(queuedWhenServed) << "the command waited for the other connection's output";
}

TEST(PassOrder, InputArrivingDuringALongPassOfOutputIsServedInIt) {
  // More connections from one address wait for their login than the default allows.
  TestServer ts("MaxPendingPerAddress=0\n");
  Clients c(ts, 42);
  TestClient& late = c.clients[1];
  std::vector<TLocalUser*> writers(c.conns.begin() + 2, c.conns.end());
  int lateServed = 0;
  size_t unwrittenThen = 0;
  ts.server().handler_overrides[9000] = [&](Server&) { late.Send(9001, ""); };  // arrives mid-pass
  ts.server().handler_overrides[9001] = [&](Server&) {
    lateServed++;
    for (TLocalUser* w : writers) unwrittenThen += w->QueuedBytes() > 0 ? 1 : 0;
  };
  for (TLocalUser* w : writers) w->SendCmd(404, "output");
  c.clients[0].Send(9000, "");
  for (int i = 0; i < 50 && lateServed == 0; ++i) ts.Pump();
  EXPECT_EQ(lateServed, 1) << "served in the same pass as the outputs";
  EXPECT_GT(unwrittenThen, 0u) << "before the pass had written every output";
}

}  // namespace
}  // namespace velkor
