// The daemon's frontend: log lines on its output, the restart request, and the hourly
// save timer of its main thread.
#include "core/headless_frontend.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace velkor {
namespace {

TEST(HeadlessFrontend, PrintsEachLogLineOnItsOwnLine) {
  std::FILE* out = std::tmpfile();
  ASSERT_TRUE(out);
  HeadlessFrontend fe(out);
  fe.ShowLogLine(0, "[12:00:00]: first");
  fe.ShowLogLine(255, "[12:00:01]: second");
  std::rewind(out);
  char buf[128] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, out);
  EXPECT_EQ(std::string(buf, n), "[12:00:00]: first\n[12:00:01]: second\n");
  std::fclose(out);
}

TEST(HeadlessFrontend, RestartIsRememberedAndPassedOn) {
  HeadlessFrontend fe(nullptr);
  int calls = 0;
  fe.on_restart = [&calls] { ++calls; };
  EXPECT_FALSE(fe.restart_requested());
  fe.RequestRestart();
  EXPECT_TRUE(fe.restart_requested());
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(fe.closed());
  fe.CloseWindow();
  EXPECT_TRUE(fe.closed());
}

TEST(SaveTimer, FiresOncePerHourAcrossTheTickWrap) {
  const uint32_t start = 0xFFFFFFFFu - 1000;  // the tick wraps within the first hour
  SaveTimer timer(start);
  EXPECT_FALSE(timer.Due(start + 1));
  EXPECT_FALSE(timer.Due(start + SaveTimer::kPeriod - 1));
  EXPECT_TRUE(timer.Due(start + SaveTimer::kPeriod));
  EXPECT_FALSE(timer.Due(start + SaveTimer::kPeriod + 200));
  // A late check starts the next hour from the moment it fired.
  EXPECT_TRUE(timer.Due(start + 2 * SaveTimer::kPeriod + 5000));
  EXPECT_FALSE(timer.Due(start + 3 * SaveTimer::kPeriod));
  EXPECT_TRUE(timer.Due(start + 3 * SaveTimer::kPeriod + 5000));
}

}  // namespace
}  // namespace velkor
