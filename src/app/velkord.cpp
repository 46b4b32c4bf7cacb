// velkord: the Velkor server without a window. Log lines go to standard output; SIGINT and
// SIGTERM stop the server in order, SIGHUP saves the data files (as does an hourly timer),
// and the restart command starts a new copy of the program one second after this one has
// shut down.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/command_line.h"
#include "core/headless_frontend.h"
#include "server/server.h"
#include "core/text.h"
#include "net/socket.h"

namespace {

constexpr const char* kUsage =
    "Usage: velkord [-dir FOLDER] [-hide] [-copy] [-new]\n"
    "  -dir FOLDER  program directory holding config and every data file\n"
    "               (default: the program's folder, or ~/.local/share/velkor)\n"
    "  -hide, -copy, -new  accepted for compatibility\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "Signals: SIGINT/SIGTERM shut down in order, SIGHUP saves the data files\n"
    "(they are also saved every hour).\n";

void LogProcessStart(velkor::Server& server) {
  velkor::Logs& logs = server.logs;
  logs.ResetStartupLog();
  logs.LogStartup("velkor: Starting app");
  logs.LogStartup("velkor: Application.Initialize");
  logs.LogStartup("velkor: InitCommandLine");
  logs.LogStartup("velkor: checking multiple instances");
  logs.LogStartup("velkor: ShowWindow(Application.Handle, SW_HIDE);");
  logs.LogStartup("velkor: Application.CreateForm(TVelkorMain, VelkorMain);");
}

// Replaces this process by a new copy of the program, one second after the old server has
// shut down and released its ports and files.
void Restart(const velkor::CommandLine& cl) {
  std::fflush(nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  std::vector<std::string> args = {"velkord"};
  for (const std::string& a : velkor::RestartArguments(cl)) args.push_back(a);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The signal mask stays: a stop or save asked for meanwhile waits for the new copy.
  ::execv("/proc/self/exe", argv.data());
  std::perror("velkord: restart failed");
}

// Runs one server from start to shutdown; true when it asked for a restart.
bool RunServer(const velkor::CommandLine& cl, const sigset_t& signals) {
  velkor::RealClock clock;
  velkor::HeadlessFrontend frontend(stdout);
  velkor::Server server(velkor::ProgramDirectory(cl), clock, frontend);
  frontend.on_restart = [&server] { server.RequestStop(); };

  LogProcessStart(server);
  server.CreateWindowState();
  server.CreateThread();

  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    server.Execute();
    workerDone.store(true);
  });

  // What the window's save timer does: the data files are saved every hour, so that a
  // crash or a power cut loses at most an hour of changes.
  velkor::SaveTimer saveTimer(clock.Tick());
  while (!workerDone.load()) {
    timespec wait{0, 200 * 1000 * 1000};
    int sig = sigtimedwait(&signals, nullptr, &wait);
    if (sig == SIGINT || sig == SIGTERM) {
      server.RequestStop();
    } else if (sig == SIGHUP) {
      server.PostToWorker(velkor::WindowRequest::kSaveAll);
    }
    if (saveTimer.Due(clock.Tick()) && server.Running()) server.PostToWorker(velkor::WindowRequest::kSaveAll);
  }
  worker.join();

  server.SaveConfiguration();
  return frontend.restart_requested() || server.RestartRequested;
}

}  // namespace

int main(int argc, char** argv) {
  velkor::CommandLine cl = velkor::ParseCommandLine(argc, argv);
  if (cl.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (cl.version) {
    std::puts("velkord " VELKOR_VERSION);
    return 0;
  }

  // Signals are taken by the main thread only; the worker never sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  velkor::sock::RaiseOpenFilesLimit();

  if (!RunServer(cl, signals)) return 0;
  Restart(cl);
  return 1;  // only when the new copy could not be started
}
