// The window side of the server. The worker thread calls Synchronize and waits while the
// step runs on the frontend's thread; only code inside such a step may touch both the
// server's state and the frontend. The headless frontend runs steps inline.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/window_protocol.h"

namespace velkor {

class Frontend {
 public:
  virtual ~Frontend() = default;

  // Runs `step` on the frontend's thread while the calling worker waits.
  virtual void Synchronize(const std::function<void()>& step) = 0;

  // Called from inside Synchronize steps:
  // a server log line (WindowRecord::kLogLine), in the given colour;
  virtual void ShowLogLine(uint32_t colour, const std::string& line) = 0;
  // a command addressed to the console user (WindowRecord::kConsoleCommand);
  virtual void ShowConsoleCommand(int code, const std::string& payload) { (void)code; (void)payload; }
  // the window's restart command (WindowRecord::kRestart): stop the server and start a new copy;
  virtual void RequestRestart() = 0;
  // the worker has shut down; close the window (or end the daemon's wait).
  virtual void CloseWindow() = 0;
  // the window's periodic timer, when it does not run by itself; true when it was run.
  virtual bool RunWindowTimerIfDisabled() { return false; }
  // a window request that the window itself carries out: refill one of its lists or open a
  // dialog (the refresh and show requests).
  virtual void RefreshList(WindowRequest request, const std::string& argument) { (void)request; (void)argument; }
  // Any thread, without waiting: play a sound file of the program directory (a friend's login).
  virtual void PlaySound(const std::string& path) { (void)path; }
};

}  // namespace velkor
