// The window program's parts wired together: one Server, the Qt frontend and the main
// window, and the worker thread that runs the server. `velkor`'s main and the window tests
// both start the program through this class.
//
// Window thread only. The worker thread is started by Start and joined by Run (or by the
// destructor, which first lets a waiting worker go).
#pragma once

#include <sys/types.h>

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/program_lock.h"
#include "server/server.h"
#include "gui/main_window.h"
#include "gui/qt_frontend.h"

namespace velkor {

class WindowProgram {
 public:
  struct Options {
    bool hide = false;  // "-hide": start in the tray
    // Replacements for tests; unset: the desktop's own.
    std::function<bool()> tray_available;
    std::function<void(const QString&)> open_external;
    QString documentation_dir;
  };

  WindowProgram(std::string programDir, Clock& clock, Options options);
  ~WindowProgram();
  WindowProgram(const WindowProgram&) = delete;
  WindowProgram& operator=(const WindowProgram&) = delete;

  // The process start: "startup.log", the window, the server's data and configuration (the
  // window's first-run forms may run here), the worker thread, and the window shown.
  void Start();
  // Runs the event loop until the worker has closed the window, ends the worker and saves
  // the configuration. True when a restart was asked for.
  bool Run();
  // The end of the desktop session, SIGTERM or SIGINT: the orderly shutdown without asking.
  // While the first-run forms are still open, they are cancelled and the server never
  // starts.
  void EndSession();
  // True once the worker thread has ended.
  bool worker_done() const { return worker_done_.load(); }

  Server& server() { return *server_; }
  gui::QtFrontend& frontend() { return frontend_; }
  gui::TVelkorWindow& window() { return *window_; }

 private:
  void JoinWorker();

  Options options_;
  // Held from the start to the end, when it can be had: a server already running on the
  // folder keeps it, and this one then runs as it always did but leaves the folder's
  // temporary files alone (they may be that server's save under way).
  ProgramLock lock_;
  gui::QtFrontend frontend_;
  std::unique_ptr<Server> server_;
  std::unique_ptr<gui::TVelkorWindow> window_;
  std::thread worker_;
  std::atomic<bool> worker_done_{false};
  bool finished_ = false;
  bool ending_before_start_ = false;
};

// Starts `exe` as a new process with `args` (after the program name), detached from this
// one, with no signal blocked; the new process id, or -1.
pid_t StartNewCopy(const std::string& exe, const std::vector<std::string>& args);

// Where the project's documentation is: beside an installed program, else in the source tree.
QString DocumentationDir();

}  // namespace velkor
