// velkor: the Velkor server run from its administration window. The window drives the
// worker's window steps; closing it (or the tray's shut down), SIGTERM, SIGINT and the end of
// the desktop session stop the server in order, SIGHUP saves the data files, and a restart
// starts a new copy of the program one second after this one has shut down.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/process_signals.h"
#include "app/window_program.h"
#include "core/clock.h"
#include "core/command_line.h"
#include "net/socket.h"

namespace {

constexpr const char* kUsage =
    "Usage: velkor [-dir FOLDER] [-hide] [-copy] [-new]\n"
    "  -dir FOLDER  program directory holding config and every data file\n"
    "               (default: the program's folder, or ~/.local/share/velkor)\n"
    "  -hide        start with only the tray icon (the window shows when there is no tray)\n"
    "  -copy, -new  accepted for compatibility\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "Signals: SIGINT/SIGTERM shut down in order, SIGHUP saves the data files.\n";

}  // namespace

int main(int argc, char** argv) {
  velkor::CommandLine cl = velkor::ParseCommandLine(argc, argv);
  if (cl.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (cl.version) {
    std::puts("velkor " VELKOR_VERSION);
    return 0;
  }

  // Before any thread starts (Qt's and the worker), so only the signal descriptor below
  // ever sees them.
  sigset_t signals = velkor::BlockStopSignals();

  bool restart = false;
  {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velkor"));
    QApplication::setDesktopFileName(QStringLiteral("velkor"));
    // The window closes when the worker says so, not when its last window is hidden.
    QApplication::setQuitOnLastWindowClosed(false);

    velkor::RealClock clock;
    velkor::WindowProgram::Options options;
    options.hide = cl.hide;
    velkor::WindowProgram program(velkor::ProgramDirectory(cl), clock, options);

    int fd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&program, fd] {
      signalfd_siginfo info;
      while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGHUP) {
          program.server().PostToWorker(velkor::WindowRequest::kSaveAll);
        } else {
          program.EndSession();
        }
      }
    });

    program.Start();
    restart = program.Run();
    notifier.setEnabled(false);
    if (fd >= 0) ::close(fd);
  }
  if (!restart) return 0;
  // The old server has released its ports and files; the new copy starts a second later.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  if (velkor::StartNewCopy("/proc/self/exe", velkor::RestartArguments(cl)) < 0) {
    std::perror("velkor: restart failed");
    return 1;
  }
  return 0;
}
