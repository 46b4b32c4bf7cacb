// Time as the server sees it: a 32-bit millisecond tick that wraps (compare ticks with
// unsigned differences) and seconds since 1970 UTC. Every time-based rule reads the time
// through this interface so that tests can step a manual clock instead of sleeping.
#pragma once

#include <cstdint>

namespace velkor {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds from an arbitrary origin; never 0 (0 marks a connection being dropped).
  virtual uint32_t Tick() = 0;
  // Seconds since 1970 UTC.
  virtual uint32_t Unix() = 0;
  // A deliberate pause of the worker (the cooperative throttle). The manual clock skips it.
  virtual void Sleep(uint32_t ms) = 0;
  // Microseconds from an arbitrary origin, for timing the server's own work (never for
  // rules); the tick's resolution unless the clock has a finer one.
  virtual uint64_t Micros() { return uint64_t{Tick()} * 1000; }
};

// Milliseconds elapsed from `from` to `to` on the wrapping tick.
inline uint32_t TickDiff(uint32_t to, uint32_t from) { return to - from; }

// Monotonic tick and the system's calendar time.
class RealClock final : public Clock {
 public:
  uint32_t Tick() override;
  uint32_t Unix() override;
  void Sleep(uint32_t ms) override;
  uint64_t Micros() override;
};

// A clock that moves only when told to; starts well above 0.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(uint32_t tick = 1000000, uint32_t unix = 1700000000) : tick_(tick), unix_(unix) {}
  uint32_t Tick() override { return tick_; }
  uint32_t Unix() override { return unix_; }
  void Sleep(uint32_t) override {}
  // Moves both the tick and the calendar time forward; the tick skips 0 when it wraps.
  void Advance(uint32_t ms);
  void SetUnix(uint32_t unix) { unix_ = unix; }

 private:
  uint32_t tick_;
  uint32_t unix_;
  uint32_t sub_second_ = 0;
};

}  // namespace velkor
