// The bandwidth limiter on the manual clock: the 10-second window and its rollover, the
// allowance in 64 bits, the overload flag, the call counter, server links, and the
// writer stopping at the upload allowance.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "server/server.h"
#include "net/connections.h"
#include "support/session.h"
#include "support/test_server.h"
#include "users/local_user.h"
#include "users/users.h"

namespace velkor {
namespace {

using test::TestServer;

class Bandwidth : public ::testing::Test {
 protected:
  Bandwidth() : s(ts.server()) {}

  // Moves the clock without running the loop (which evaluates the window itself).
  void Elapse(uint32_t ms) {
    ts.clock().Advance(ms);
    s.RefreshTime();
  }
  void StartWindow() {
    s.net.bandwidth = BandwidthWindow{};
    s.net.bandwidth.start = s.NowTick;
  }

  TestServer ts;
  Server& s;
};

TEST_F(Bandwidth, AllowanceGrowsWithTheWindowIn64Bits) {
  s.settings.max_bandwidth_down = 1000000;  // 1 MB/s: 9 s of it overflow 32 bits in ms
  s.settings.max_bandwidth_up = 3000;
  StartWindow();
  Elapse(9000);
  CheckBandwidthTime(s);
  EXPECT_EQ(s.net.bandwidth.allowance_in, 9000000u);
  EXPECT_EQ(s.net.bandwidth.allowance_out, 27000u);
  EXPECT_FALSE(s.net.bandwidth.overload);
}

TEST_F(Bandwidth, OverloadAtTwoThirdsOfTheAllowance) {
  struct Case {
    uint64_t bytesIn, bytesOut;
    bool overload;
  } cases[] = {{600, 0, false}, {666, 0, false}, {667, 0, true}, {0, 1333, false}, {0, 1334, true}};
  s.settings.max_bandwidth_down = 1000;
  s.settings.max_bandwidth_up = 2000;
  for (const Case& k : cases) {
    StartWindow();
    s.net.bandwidth.bytes_in = k.bytesIn;
    s.net.bandwidth.bytes_out = k.bytesOut;
    Elapse(1000);  // allowances 1000 in, 2000 out
    CheckBandwidthTime(s);
    EXPECT_EQ(s.net.bandwidth.overload, k.overload) << k.bytesIn << " " << k.bytesOut;
  }
}

TEST_F(Bandwidth, WindowRollsOverEveryTenSeconds) {
  s.settings.max_bandwidth_down = 1000;
  StartWindow();
  uint32_t start = s.NowTick;
  s.net.bandwidth.bytes_in = 50000;
  Elapse(10000);
  CheckBandwidthTime(s);
  EXPECT_EQ(s.net.bandwidth.start, start) << "exactly 10 s is still the same window";
  EXPECT_TRUE(s.net.bandwidth.overload);
  Elapse(1);
  CheckBandwidthTime(s);
  EXPECT_EQ(s.net.bandwidth.start, start + 10000);
  EXPECT_EQ(s.net.bandwidth.bytes_in, 0u);
  EXPECT_EQ(s.net.bandwidth.allowance_in, 0u);
  EXPECT_FALSE(s.net.bandwidth.overload);
  // After a long quiet spell the window starts afresh instead of catching up step by step.
  Elapse(35000);
  CheckBandwidthTime(s);
  EXPECT_EQ(s.net.bandwidth.start, s.NowTick);
}

TEST_F(Bandwidth, EveryTwentiethCheckEvaluatesTheWindow) {
  s.settings.max_bandwidth_down = 1000;
  StartWindow();
  Elapse(2000);
  s.net.bandwidth.calls = 0;
  for (int i = 0; i < 19; ++i) EXPECT_FALSE(MayRead(s, false)) << i;  // no allowance yet
  EXPECT_EQ(s.net.bandwidth.allowance_in, 0u);
  EXPECT_TRUE(MayRead(s, false));  // the 20th call evaluated the window first
  EXPECT_EQ(s.net.bandwidth.allowance_in, 2000u);
  EXPECT_EQ(s.net.bandwidth.calls, 0);
}

TEST_F(Bandwidth, ServerLinksAreLimitedOnlyWhenAskedTo) {
  s.settings.max_bandwidth_down = 1000;
  s.settings.max_bandwidth_up = 1000;
  StartWindow();
  s.net.bandwidth.bytes_in = s.net.bandwidth.bytes_out = 10;
  s.settings.limit_servers_bandwidth = false;
  EXPECT_TRUE(MayRead(s, true));
  EXPECT_TRUE(MayWrite(s, true));
  EXPECT_FALSE(MayRead(s, false));
  s.settings.limit_servers_bandwidth = true;
  EXPECT_FALSE(MayRead(s, true));
  EXPECT_FALSE(MayWrite(s, true));
  s.settings.max_bandwidth_down = s.settings.max_bandwidth_up = 0;  // no limit at all
  EXPECT_TRUE(MayRead(s, false));
  EXPECT_TRUE(MayWrite(s, true));
}

TEST_F(Bandwidth, WriterStopsAtTheUploadAllowance) {
  s.settings.max_bandwidth_up = 1000;
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
  TLocalUser& c = TakeConnection(s);
  c.Socket = fds[0];
  c.ConnectTick = s.NowTick;
  s.users->LocalUsers.push_back(&c);
  s.net.open_sockets++;
  ASSERT_TRUE(test::ForceLogin(ts, c, "uploader"));
  StartWindow();
  Elapse(3000);
  CheckBandwidthTime(s);
  ASSERT_EQ(s.net.bandwidth.allowance_out, 3000u);
  for (int i = 0; i < 10; ++i) c.SendCmd(404, std::string(996, 'u'));  // 1000 bytes framed
  Flush(s, c, true);
  // Sent while below the allowance: three packets, not the whole queue.
  EXPECT_EQ(s.net.bandwidth.bytes_out, 3000u);
  EXPECT_EQ(c.SendQueue.Count(), 7);
  char buf[16384];
  EXPECT_EQ(::recv(fds[1], buf, sizeof buf, 0), 3000);
  ::close(fds[1]);
}

}  // namespace
}  // namespace velkor
