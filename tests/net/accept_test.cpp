// Listeners and accepting: side-service ports that are no ports, and accepting when the
// process is out of descriptors (the spare descriptor lets the server take and close one
// waiting connection per attempt instead of being woken for ever).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "server/server.h"
#include "net/socket.h"
#include "support/session.h"
#include "support/test_client.h"
#include "support/test_server.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::TestClient;
using test::TestServer;

int LowestFreeDescriptor() {
  for (int fd = 0;; ++fd)
    if (::fcntl(fd, F_GETFD) < 0) return fd;
}

TEST(Accepting, OutOfDescriptorsShedsWaitingConnections) {
  TestServer ts;
  ts.Pump();
  std::vector<std::unique_ptr<TestClient>> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(std::make_unique<TestClient>());
    ASSERT_TRUE(waiting.back()->Connect(ts.port()));
  }
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(LowestFreeDescriptor());  // no new descriptor fits
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  ts.Pump(6);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

  for (auto& c : waiting) EXPECT_TRUE(c->WaitClosed(ts.pump(), 5)) << "a waiting connection was left hanging";
  EXPECT_EQ(ts.server().users->LocalUsers.size(), 1u);  // none was taken in
  EXPECT_GE(ts.server().net.spare_fd, 0) << "the spare descriptor is back for the next time";

  // With descriptors to spare again, connections are served as usual.
  TestClient later;
  ASSERT_TRUE(later.Connect(ts.port()));
  later.Send(10123, "");
  EXPECT_TRUE(later.ReadUntil(10124, ts.pump(), 50));
}

// `count` clients connect from loopback and the server takes what it takes.
std::vector<std::unique_ptr<TestClient>> ConnectMany(TestServer& ts, int count) {
  std::vector<std::unique_ptr<TestClient>> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(std::make_unique<TestClient>());
    EXPECT_TRUE(out.back()->Connect(ts.port()));
    if (i % 8 == 7) ts.Pump();
  }
  ts.Pump(5);
  return out;
}

size_t Admitted(TestServer& ts) { return ts.server().users->LocalUsers.size() - 1; }  // less the console user

TEST(Accepting, ConnectionsWaitingForLoginAreLimitedPerAddress) {
  struct Case {
    std::string config;
    int connect;
    size_t admitted;
  } cases[] = {
      {"", 34, 32},  // the default
      {"MaxPendingPerAddress=3\n", 5, 3},
      {"MaxPendingPerAddress=0\n", 40, 40},
  };
  for (const Case& c : cases) {
    TestServer ts(c.config);
    auto clients = ConnectMany(ts, c.connect);
    EXPECT_EQ(Admitted(ts), c.admitted) << c.config;
    // A refused connection is closed at once and costs no connection object.
    EXPECT_EQ(ts.server().users->connection_arena.size(), c.admitted + 1) << c.config;
    EXPECT_EQ(ts.server().net.counters.pending_limit_refusals, static_cast<uint64_t>(c.connect) - c.admitted);
    int closed = 0;
    for (auto& client : clients) closed += client->WaitClosed(ts.pump(), 2) ? 1 : 0;
    EXPECT_EQ(closed, c.connect - static_cast<int>(c.admitted)) << c.config;
  }
}

TEST(Accepting, PendingLimitFreesAPlaceOnLoginCloseAndTimeOut) {
  TestServer ts("MaxPendingPerAddress=2\nMaxClones=0\n");
  auto clients = ConnectMany(ts, 2);
  ASSERT_EQ(Admitted(ts), 2u);
  auto admittedAfterOneMore = [&ts, &clients] {
    clients.push_back(std::make_unique<TestClient>());
    EXPECT_TRUE(clients.back()->Connect(ts.port()));
    ts.Pump(5);
    return Admitted(ts);
  };
  EXPECT_EQ(admittedAfterOneMore(), 2u) << "the limit holds";

  // A login frees its place.
  clients[0]->Send(2, "waiter1 pass 6699 \"client 1.0\" 3");
  ASSERT_TRUE(clients[0]->ReadUntil(3, ts.pump()));
  EXPECT_EQ(admittedAfterOneMore(), 3u);

  // So does a connection that goes away before it logs in.
  clients[1]->Close();
  for (int i = 0; i < 20 && Admitted(ts) == 3; ++i) ts.Pump();
  EXPECT_EQ(admittedAfterOneMore(), 3u);

  // And the login time-out.
  ts.Advance(61000);
  ts.Pump(3);
  EXPECT_EQ(Admitted(ts), 1u);  // the logged-in user
  EXPECT_TRUE(ts.server().net.pending_logins.empty()) << "every count went back to nothing";
  EXPECT_EQ(admittedAfterOneMore(), 2u);
}

bool OptionOn(int fd, int level, int name) {
  int value = 0;
  socklen_t len = sizeof value;
  return ::getsockopt(fd, level, name, &value, &len) == 0 && value != 0;
}

// Accepted sockets take keep-alive and no-delay from the listener rather than by calls of
// their own: the kernel must pass them on.
TEST(Accepting, ClientSocketsHaveKeepAliveAndNoDelay) {
  TestServer ts;
  TestClient client;
  ASSERT_TRUE(client.Connect(ts.port()));
  TLocalUser* conn = test::ServerSideOf(ts, client);
  ASSERT_NE(conn, nullptr);
  ASSERT_GE(conn->Socket, 0);
  EXPECT_TRUE(OptionOn(conn->Socket, SOL_SOCKET, SO_KEEPALIVE));
  EXPECT_TRUE(OptionOn(conn->Socket, IPPROTO_TCP, TCP_NODELAY));
}

TEST(Listeners, BindOnlyToTheConfiguredInterface) {
  struct Case {
    const char* address;
    bool opens;
  } cases[] = {{"127.0.0.1", true}, {"", true}, {"0.0.0.0", true}, {"127.0.0.l", false}, {"localhost", false},
               {"300.1.1.1", false}};
  for (const Case& k : cases) {
    int error = 0;
    int fd = sock::Listen(k.address, test::FreePort(), 5, error);
    EXPECT_EQ(fd >= 0, k.opens) << k.address;
    if (fd >= 0) {
      if (std::string(k.address) == "127.0.0.1") {
        EXPECT_EQ(sock::LocalAddress(fd), 0x0100007Fu);
      }
      ::close(fd);
    } else {
      EXPECT_NE(error, 0) << k.address;
    }
  }
}

TEST(Listeners, ASideServicePortThatIsNoPortOpensNothing) {
  uint16_t metaPort = test::FreePort();
  TestServer ts("MetaServer=1\nMetaPort=" + std::to_string(metaPort) +
                "\n[OldReport]\nEnabled=1\nPort=70000\n[NewReport]\nEnabled=1\nPort=-5\n");
  EXPECT_EQ(ts.server().net.old_report.socket, -1);
  EXPECT_EQ(ts.server().net.new_report.socket, -1);
  EXPECT_GE(ts.server().net.meta.socket, 0) << "the others still open";
  std::string debug = ts.dir().Read("debug.log");
  EXPECT_NE(debug.find("Exception in TMainThread::CreateSockets (2) (pos="), std::string::npos) << debug;
  EXPECT_NE(debug.find("Exception in TMainThread::CreateSockets (3) (pos="), std::string::npos) << debug;
}

}  // namespace
}  // namespace velkor
