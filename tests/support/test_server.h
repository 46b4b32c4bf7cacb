// An in-process server for protocol tests: a temporary program directory, a manual clock
// and a frontend that records what the window would show. The test thread steps the
// worker's loop itself.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/frontend.h"
#include "server/server.h"

namespace velkor::test {

// A folder under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& text) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

class RecordingFrontend : public Frontend {
 public:
  void Synchronize(const std::function<void()>& step) override { step(); }
  void ShowLogLine(uint32_t, const std::string& line) override { log_lines.push_back(line); }
  void ShowConsoleCommand(int code, const std::string& payload) override {
    console.push_back(std::to_string(code) + " " + payload);
  }
  void RequestRestart() override { restart = true; }
  void CloseWindow() override { closed = true; }
  void RefreshList(WindowRequest request, const std::string&) override { refreshed_lists.push_back(request); }
  void ShowServerAttributes(const ServerAttributeFields& fields) override { attributes_shown.push_back(fields); }
  bool ServerAttributesDialog(ServerAttributeFields& fields) override {
    if (!attributes_dialog) return false;
    fields = *attributes_dialog;
    return true;
  }

  std::vector<std::string> log_lines;
  std::vector<std::string> console;
  bool restart = false;
  bool closed = false;
  std::vector<WindowRequest> refreshed_lists;
  // The server attributes dialog: what it was opened with, and what the operator left in it.
  std::vector<ServerAttributeFields> attributes_shown;
  std::optional<ServerAttributeFields> attributes_dialog;
};

// A port on 127.0.0.1 that nothing listens on right now.
uint16_t FreePort();

class TestServer {
 public:
  // `configText` is written as the program directory's `config` before the server starts;
  // its Ports default to one free port, which port() returns.
  explicit TestServer(std::string configText = {});
  // Runs in `programDir` (which must outlive the server) instead of a fresh folder: a restart
  // of an earlier server on its data files.
  TestServer(std::string configText, std::string programDir);
  ~TestServer();

  Server& server() { return *server_; }
  ManualClock& clock() { return clock_; }
  RecordingFrontend& frontend() { return frontend_; }
  const TempDir& dir() const { return dir_; }
  // The folder the server runs in: dir(), or the one given to the restart constructor.
  const std::string& program_dir() const { return program_dir_; }
  uint16_t port() const { return port_; }

  // One iteration of the worker loop.
  void Pump();
  void Pump(int iterations);
  // Moves the manual clock and runs one iteration.
  void Advance(uint32_t ms);
  std::function<void()> pump() {
    return [this] { Pump(); };
  }
  // Stops the loop and runs the shutdown.
  void Stop();

 private:
  TempDir dir_;
  std::string program_dir_;
  ManualClock clock_;
  RecordingFrontend frontend_;
  uint16_t port_;
  std::unique_ptr<Server> server_;
  bool stopped_ = false;
};

}  // namespace velkor::test
