// A server with the Qt frontend and the main window, whose loop the test steps itself on the
// window thread with a manual clock: every window step then runs inline, and Deliver hands
// the window what the steps queued for it.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "core/clock.h"
#include "server/server.h"
#include "gui/main_window.h"
#include "gui/qt_frontend.h"
#include "support/test_client.h"
#include "support/test_server.h"

namespace velkor::test {

struct FixtureOptions {
  std::string config;           // more lines of `config` (after [Server] keys)
  std::string extra_ports;      // more client ports after the fixture's own ("p1 p2")
  bool write_config = true;     // false: a first run, without any `config`
  bool tray_available = false;  // whether the desktop has a tray
  // False: only the window's part of the start (a first run, whose default ports would
  // listen beyond loopback); the worker's part and its shutdown are left out.
  bool start_worker = true;
};

inline FixtureOptions WithTray(std::string config = {}) {
  FixtureOptions o;
  o.config = std::move(config);
  o.tray_available = true;
  return o;
}

inline FixtureOptions WithConfig(std::string config) {
  FixtureOptions o;
  o.config = std::move(config);
  return o;
}

class WindowFixture {
 public:
  explicit WindowFixture(FixtureOptions options = {});
  ~WindowFixture();

  Server& server() { return *server_; }
  ManualClock& clock() { return clock_; }
  gui::QtFrontend& frontend() { return frontend_; }
  gui::TVelkorWindow& window() { return *window_; }
  const TempDir& dir() const { return dir_; }
  uint16_t port() const { return port_; }
  // What the window opened with the desktop's handler.
  const QStringList& opened() const { return opened_; }

  // Hands the window what the steps queued.
  static void Deliver() { QCoreApplication::sendPostedEvents(); }
  // One loop iteration, then Deliver.
  void Pump(int iterations = 1);
  void Advance(uint32_t ms);
  std::function<void()> pump() {
    return [this] { Pump(); };
  }
  // Connects `client` and logs it in as `nick` with the login command; true on success.
  bool Login(TestClient& client, const std::string& nick);
  // The worker's end: shutdown and SyncClose.
  void Finish();

 private:
  TempDir dir_;
  uint16_t port_;
  ManualClock clock_;
  gui::QtFrontend frontend_;
  std::unique_ptr<Server> server_;
  std::unique_ptr<gui::TVelkorWindow> window_;
  QStringList opened_;
  bool finished_ = false;
  bool started_ = false;
};

// Processes the window's events until `done` or about `rounds` rounds of 10 ms have passed
// (for tests with a real worker thread).
bool ProcessUntil(const std::function<bool()>& done, int rounds = 1000);

}  // namespace velkor::test
