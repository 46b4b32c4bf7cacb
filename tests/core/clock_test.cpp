/*
 * Checks that a manual clock advances its ticks and seconds together and copes with the 32-bit
 * wrap.
 */
#include "core/clock.h"

#include <gtest/gtest.h>

namespace velkor {
namespace {

TEST(ManualClock, AdvanceMovesTickAndSeconds) {
  ManualClock clock(5000, 100);
  // The half second left over is kept, so the next 500 ms complete second 102.
  clock.Advance(1500);
  EXPECT_EQ(clock.Tick(), 6500u);
  EXPECT_EQ(clock.Unix(), 101u);
  clock.Advance(500);
  EXPECT_EQ(clock.Unix(), 102u);
}

TEST(ManualClock, TickSkipsZeroWhenItWraps) {
  ManualClock clock(0xFFFFFFF0u, 0);
  // The sum would be exactly 0.
  clock.Advance(0x10);
  EXPECT_NE(clock.Tick(), 0u);
  EXPECT_EQ(TickDiff(5, 0xFFFFFFF0u), 0x15u);
}

}  // namespace
}  // namespace velkor
