// Accepting when the process is out of descriptors: the spare descriptor lets the server
// take and close one waiting connection per attempt instead of being woken for ever.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <memory>
#include <vector>

#include "core/server.h"
#include "support/test_client.h"
#include "support/test_server.h"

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
  EXPECT_EQ(ts.server().LocalUsers.size(), 1u);  // none was taken in
  EXPECT_GE(ts.server().net.spare_fd, 0) << "the spare descriptor is back for the next time";

  // With descriptors to spare again, connections are served as usual.
  TestClient later;
  ASSERT_TRUE(later.Connect(ts.port()));
  later.Send(10123, "");
  EXPECT_TRUE(later.ReadUntil(10124, ts.pump(), 50));
}

}  // namespace
}  // namespace velkor
