// Closing sockets: the delayed close after a drop that lets the last messages arrive,
// delayed sockets out of the poller, every descriptor closed once whatever way a
// connection ends, and a recycled connection object as good as new.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "server/server.h"
#include "net/connections.h"
#include "net/packet.h"
#include "share/share_state.h"
#include "support/session.h"
#include "support/test_client.h"
#include "support/test_server.h"
#include "users/local_user.h"
#include "users/sessions.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::TestClient;
using test::TestServer;

std::set<int> OpenDescriptors() {
  std::set<int> fds;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') fds.insert(std::atoi(e->d_name));
    }
    ::closedir(d);
  }
  return fds;
}

// The descriptors registered with this process's epoll instances.
std::set<int> PolledDescriptors() {
  std::set<int> out;
  for (int fd : OpenDescriptors()) {
    char target[256] = {};
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0 || std::string(target, static_cast<size_t>(n)) != "anon_inode:[eventpoll]") continue;
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
    std::string word;
    while (info >> word) {
      if (word == "tfd:" && (info >> word)) out.insert(std::atoi(word.c_str()));
    }
  }
  return out;
}

TEST(Closing, DisconnectWithoutImmediateCloseDeliversAndClosesFiveSecondsLater) {
  TestServer ts;
  Server& s = ts.server();
  TestClient client;
  TLocalUser* c = test::ConnectAs(ts, client, "leaver");
  ASSERT_TRUE(c);
  int fd = c->Socket;
  c->SendCmd(404, "last words");
  DisconnectUser(s, *c, "", "", "test", false);
  EXPECT_EQ(c->Socket, -1);
  ASSERT_EQ(s.net.PendingCloses.size(), 1u);
  EXPECT_EQ(s.net.PendingCloses[0].socket, fd);
  EXPECT_EQ(PolledDescriptors().count(fd), 0u) << "a delayed socket stays out of the poller";

  std::optional<test::Packet> p = client.ReadUntil(404, ts.pump(), 20);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->payload, "last words");
  client.Send(10123, "");  // bytes on a closing socket are neither read nor answered
  ts.Advance(4900);
  EXPECT_FALSE(client.WaitClosed(ts.pump(), 3));
  ts.Advance(200);
  EXPECT_TRUE(client.WaitClosed(ts.pump(), 5));
  EXPECT_TRUE(s.net.PendingCloses.empty());
}

TEST(Closing, PeerThatHangsUpIsLoggedAsAClosedConnection) {
  TestServer ts;
  TestClient client;
  ASSERT_TRUE(test::ConnectAs(ts, client, "hangup"));
  client.Close();
  ts.Pump(10);
  std::string found;
  for (const std::string& line : ts.frontend().log_lines)
    if (line.find("hangup") != std::string::npos && line.find("socket error") != std::string::npos) found = line;
  // The number stays the "not connected" one; the text says what happened.
  EXPECT_NE(found.find("socket error 107 (connection closed by peer)"), std::string::npos) << found;
}

TEST(Closing, EveryWayAConnectionEndsClosesItsSocketOnce) {
  uint16_t oldPort = test::FreePort();
  TestServer ts("TimeoutLogin=10000\n[OldReport]\nEnabled=1\nPort=" + std::to_string(oldPort) + "\n");
  Server& s = ts.server();
  std::string tooLong = FramePacket(9000, "", false);
  tooLong[0] = static_cast<char>(0xFF);
  tooLong[1] = static_cast<char>(0xFF);

  auto churn = [&] {
    std::vector<std::unique_ptr<TestClient>> clients;
    auto open = [&](uint16_t port) -> TestClient& {
      clients.push_back(std::make_unique<TestClient>());
      EXPECT_TRUE(clients.back()->Connect(port));
      return *clients.back();
    };
    open(ts.port());                                // silent: the login time-out
    open(ts.port()).SendRaw("GET / HTTP/1.0\r\n\r\n");  // the web answer
    open(ts.port()).SendRaw(tooLong);               // a protocol error
    open(ts.port()).SendRaw(std::string("\x05\x00", 2));  // half a header, then gone
    clients.back()->Close();
    open(oldPort);                                  // the old report
    TestClient& user = *clients.emplace_back(std::make_unique<TestClient>());
    TLocalUser* u = test::ConnectAs(ts, user, "churn" + std::to_string(clients.size()));
    ts.Pump(5);
    if (u) DisconnectUser(s, *u, "", "", "test", false);  // the delayed close
    TestClient& kicked = *clients.emplace_back(std::make_unique<TestClient>());
    TLocalUser* k = test::ConnectAs(ts, kicked, "kicked" + std::to_string(clients.size()));
    if (k) DisconnectUser(s, *k, "", "", "test", true);  // the immediate close
    ts.Pump(10);
    ts.Advance(11000);  // past the login time-out and the delayed close
    ts.Pump(5);
    for (auto& c : clients) c->Close();
    ts.Pump(5);
  };

  churn();  // the first round opens what stays open (log files and the like)
  std::set<int> before = OpenDescriptors();
  churn();
  churn();
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(s.net.open_sockets, 0u);
  EXPECT_TRUE(s.net.PendingCloses.empty());
  EXPECT_EQ(s.users->LocalUsers.size(), 1u);  // only the console user
}

TEST(Closing, ResetReturnsAConnectionToItsPristineState) {
  TestServer ts;
  Server& s = ts.server();
  TLocalUser& c = TakeConnection(s);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  c.Socket = fds[0];
  c.ConnectTick = 1;
  c.Hotlist.Append("a");
  c.IgnoreList.Append("b");
  c.SendQueue.Append("c");
  c.BulkQueue.Append("d");
  c.RecvBuffer.assign(512, 'x');
  c.RecvLength = 100;
  c.ClientKind = 3;
  SharedFilesOf(s, c);
  c.TypeCounts.fill(4);
  c.SharedBytes = 5;
  c.SearchTick = 6;
  c.PendingSearches = 7;
  c.SearchesThisMinute = 999;  // a server login in progress
  c.Flags = 0xFF;
  uint32_t generation = c.Generation;
  ts.clock().Advance(1234);
  s.RefreshTime();

  c.Reset();
  EXPECT_EQ(c.Socket, -1);
  ASSERT_EQ(s.net.PendingCloses.size(), 1u);
  EXPECT_EQ(s.net.PendingCloses[0].socket, fds[0]) << "the socket goes to the delayed close";
  EXPECT_EQ(c.ConnectTick, s.NowTick);
  EXPECT_TRUE(c.Hotlist.Empty());
  EXPECT_TRUE(c.IgnoreList.Empty());
  EXPECT_TRUE(c.SendQueue.Empty());
  EXPECT_TRUE(c.BulkQueue.Empty());
  EXPECT_TRUE(c.RecvBuffer.empty());
  EXPECT_EQ(c.RecvLength, 0);
  EXPECT_EQ(c.ClientKind, 25);
  EXPECT_FALSE(c.SharedFiles);
  for (uint16_t n : c.TypeCounts) EXPECT_EQ(n, 0);
  EXPECT_EQ(c.SharedBytes, 0u);
  EXPECT_EQ(c.SearchTick, 0u);
  EXPECT_EQ(c.PendingSearches, 0);
  EXPECT_EQ(c.SearchesThisMinute, 0);
  EXPECT_EQ(c.Flags, 0);
  EXPECT_EQ(c.OnlineUser, nullptr);
  EXPECT_NE(c.Generation, generation);
  EXPECT_FALSE(c.Polled);
  ClosePendingSockets(s, true);
  char byte;
  EXPECT_EQ(::recv(fds[1], &byte, 1, 0), 0) << "closed by the delayed close";
  ::close(fds[1]);
}

}  // namespace
}  // namespace velkor
