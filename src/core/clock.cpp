/*
 * Reads the system's clocks for RealClock and steps ManualClock by hand; RealClock takes Tick and
 * Micros from the steady clock, so setting the system time moves only its Unix.
 */
#include "core/clock.h"

#include <chrono>
#include <thread>

namespace velkor {

uint32_t RealClock::Tick() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count();
  // Keeping the low 32 bits makes the tick wrap after about 49.7 days.
  auto tick = static_cast<uint32_t>(ms);
  return tick == 0 ? 1 : tick;
}

uint32_t RealClock::Unix() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

uint64_t RealClock::Micros() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void RealClock::Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void ManualClock::Advance(uint32_t ms) {
  tick_ += ms;
  if (tick_ == 0) tick_ = 1;
  // Two steps of 600 add one second to unix_ and leave 200 here.
  sub_second_ += ms;
  unix_ += sub_second_ / 1000;
  sub_second_ %= 1000;
}

}  // namespace velkor
