// The frontend of the daemon: no window. Synchronize steps run inline on the worker, log
// lines go to standard output, and the restart and close requests are remembered for the
// daemon's main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>

#include "core/frontend.h"

namespace velkor {

// The window's hourly save timer, for the daemon's main thread: Due answers true once per
// period (measured on the wrapping tick) and starts the next period from then.
class SaveTimer {
 public:
  static constexpr uint32_t kPeriod = 3600000;  // one hour, as the window's timer
  explicit SaveTimer(uint32_t startTick, uint32_t period = kPeriod) : last_(startTick), period_(period) {}
  bool Due(uint32_t nowTick) {
    if (nowTick - last_ < period_) return false;
    last_ = nowTick;
    return true;
  }

 private:
  uint32_t last_;
  uint32_t period_;
};

class HeadlessFrontend : public Frontend {
 public:
  // `out` receives the log lines (null: nothing is printed).
  explicit HeadlessFrontend(std::FILE* out = stdout) : out_(out) {}

  // The lines a step printed reach the output together when it ends: SyncLog hands over
  // hundreds of lines at once in a storm of logins, one write each would cost a system call.
  void Synchronize(const std::function<void()>& step) override;
  void ShowLogLine(uint32_t colour, const std::string& line) override;
  void RequestRestart() override;
  void CloseWindow() override { closed_.store(true); }

  // Called when the restart command arrives (the daemon stops the server).
  std::function<void()> on_restart;

  bool restart_requested() const { return restart_.load(); }
  bool closed() const { return closed_.load(); }

 private:
  std::FILE* out_;
  std::mutex out_mutex_;
  std::atomic<int> depth_{0};  // Synchronize steps under way (a step may start another)
  std::atomic<bool> restart_{false};
  std::atomic<bool> closed_{false};
};

}  // namespace velkor
