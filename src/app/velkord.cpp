// velkord: the Velkor server without a window. Log lines go to standard output; SIGINT and
// SIGTERM stop the server in order, SIGHUP saves the data files (as does an hourly timer),
// and the restart command starts a new copy of the program one second after this one has
// shut down.
//
// Unlike the window, it fails fast: a bad command line (exit 2), a program directory that
// cannot be written or that another server holds, or a start that opens no client port
// (exit 1) ends it at once with the reason on standard error.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "app/account_tool.h"
#include "app/daemon_command.h"
#include "app/process_signals.h"
#include "config/config_file.h"
#include "core/clock.h"
#include "core/command_line.h"
#include "core/files.h"
#include "core/headless_frontend.h"
#include "core/program_lock.h"
#include "core/text.h"
#include "net/http_client.h"
#include "net/socket.h"
#include "server/folder_check.h"
#include "server/server.h"
#include "velkor_revision.h"

namespace {

constexpr const char* kVersionText = "velkord " VELKOR_VERSION " (revision " VELKOR_REVISION ")";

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

// The program directory for this process alone: its lock, and a folder new files can be
// made in. False (the reason on standard error) when the server must not start.
bool TakeProgramDirectory(const std::string& dir, velkor::ProgramLock& lock) {
  std::string message;
  if (lock.Take(dir, message) != velkor::ProgramLock::Status::kTaken) {
    std::fprintf(stderr, "velkord: %s\n", message.c_str());
    return false;
  }
  // The lock file may be writable in a folder that is not (another owner's, a read-only
  // mount with an old lock file): every data file is written as a new file and renamed.
  int error = 0;
  if (!velkor::CanCreateFiles(dir, error)) {
    std::fprintf(stderr, "velkord: cannot write to the program directory %s: %s\n", dir.c_str(), std::strerror(error));
    return false;
  }
  return true;
}

// Why no client port is open, or empty when one is.
std::string NoClientPortReason(const velkor::Server& server) {
  const std::string address(velkor::TrimView(server.settings.sockets_interface));
  std::string failures;
  for (const velkor::Listener& l : server.net.user_listeners) {
    if (l.socket >= 0) return {};
    if (l.port == 0) continue;
    failures += (failures.empty() ? "" : "; ") + std::string("port ") + std::to_string(l.port) + ": " +
                velkor::sock::ErrorText(l.error);
  }
  if (failures.empty()) return "[Server] Ports in " + server.ProgramDir + "config names no port number in 1..65535";
  if (!address.empty() && !velkor::sock::IsNumericAddress(address))
    failures += " ([Server] SocketsInterface \"" + address + "\" is not an IPv4 address)";
  return failures;
}

std::string ListeningText(const velkor::Server& server) {
  std::string ports;
  for (const velkor::Listener& l : server.net.user_listeners)
    if (l.socket >= 0) ports += " " + std::to_string(l.port);
  const std::string address(velkor::TrimView(server.settings.sockets_interface));
  return std::string(kVersionText) + ": program directory " + server.ProgramDir + ", client ports" + ports + " on " +
         (address.empty() ? std::string("0.0.0.0") : address);
}

// Replaces this process by a new copy of the program, one second after the old server has
// shut down and released its ports and files. The program directory's lock goes with it.
void Restart(const velkor::CommandLine& cl, velkor::ProgramLock& lock) {
  std::fflush(nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  std::vector<std::string> args = {"velkord"};
  for (const std::string& a : velkor::RestartArguments(cl)) args.push_back(a);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  lock.KeepAcrossExec();
  // The signal mask stays: a stop or save asked for meanwhile waits for the new copy.
  ::execv("/proc/self/exe", argv.data());
  std::perror("velkord: restart failed");
}

enum class RunOutcome { kStopped, kRestart, kNoClientPort };

// Runs one server from start to shutdown.
RunOutcome RunServer(const std::string& dir, const sigset_t& signals) {
  velkor::RealClock clock;
  velkor::HeadlessFrontend frontend(stdout);
  velkor::Server server(dir, clock, frontend);
  frontend.on_restart = [&server] { server.RequestStop(); };
  server.logs.KeepPreviousDebugLog(true);

  LogProcessStart(server);
  server.CreateWindowState();
  // The folder's lock is held (RunDaemon): no other server can be saving there.
  server.RemoveStrayTemporaries();
  server.CreateThread();

  std::atomic<bool> workerDone{false};
  std::string noPort;
  std::thread worker([&] {
    server.Execute([&] {
      noPort = NoClientPortReason(server);
      if (noPort.empty()) server.logs.LogLine(server.settings.colors.clText, ListeningText(server));
      return noPort.empty();
    });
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

  if (!noPort.empty()) {
    // Nothing was served: nothing is saved, so a start that fails changes no file.
    std::fprintf(stderr, "velkord: no client port is open: %s\n", noPort.c_str());
    return RunOutcome::kNoClientPort;
  }
  server.SaveConfiguration();
  std::printf("velkord: stopped; the data files are saved in %s\n", server.ProgramDir.c_str());
  std::fflush(stdout);
  return frontend.restart_requested() || server.RestartRequested ? RunOutcome::kRestart : RunOutcome::kStopped;
}

int RunDaemon(const velkor::CommandLine& cl) {
  // Signals are taken by the main thread only; the worker never sees them.
  sigset_t signals = velkor::BlockStopSignals();

  const std::string dir = velkor::ProgramDirectory(cl);
  velkor::ProgramLock lock;
  if (!TakeProgramDirectory(dir, lock)) return 1;

  switch (RunServer(dir, signals)) {
    case RunOutcome::kStopped:
      return 0;
    case RunOutcome::kNoClientPort:
      return 1;
    case RunOutcome::kRestart:
      break;
  }
  Restart(cl, lock);
  return 1;  // only when the new copy could not be started
}

int CheckConfig(const std::string& dir) {
  velkor::FolderReport report = velkor::CheckProgramDirectory(dir);
  for (const std::string& line : report.lines) std::puts(line.c_str());
  if (report.problems == 0) {
    std::puts("velkord: no problems found");
    return 0;
  }
  std::printf("velkord: %d problem%s found\n", report.problems, report.problems == 1 ? "" : "s");
  return 1;
}

// `velkord --status`: the running server's /status, asked at the [Metrics] address of the
// program directory's config (an address for every interface is asked on this machine).
int PrintStatus(const std::string& dir) {
  const velkor::MetricsSettings m = velkor::ReadMetricsSettings(dir);
  const std::string config = velkor::ConfigPath(dir);
  if (!m.enabled) {
    std::fprintf(stderr, "velkord: the metrics listener is off in %s (Enabled=1 in its [Metrics] section turns it on)\n",
                 config.c_str());
    return 1;
  }
  if (m.port < 1 || m.port > 65535) {
    std::fprintf(stderr, "velkord: [Metrics] Port in %s is not a port: %d\n", config.c_str(), m.port);
    return 1;
  }
  const std::string address = m.address.empty() || m.address == "0.0.0.0" ? "127.0.0.1" : m.address;
  const velkor::HttpFetch f = velkor::HttpGet(address, static_cast<uint16_t>(m.port), "/status", 5000);
  if (f.status != 200) {
    const std::string why = f.status ? "answered " + std::to_string(f.status) : f.error;
    std::fprintf(stderr, "velkord: no status from the metrics listener at %s:%d: %s\n", address.c_str(), m.port,
                 why.c_str());
    return 1;
  }
  std::fputs(f.body.c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using Mode = velkor::DaemonCommand::Mode;
  const velkor::DaemonCommand cmd = velkor::ParseDaemonCommand(argc, argv);
  if (!cmd.error.empty()) {
    std::fprintf(stderr, "velkord: %s\n%s", cmd.error.c_str(), velkor::kDaemonUsageLine);
    return 2;
  }
  switch (cmd.mode) {
    case Mode::kHelp:
      std::fputs(velkor::kDaemonUsage, stdout);
      return 0;
    case Mode::kVersion:
      std::puts(kVersionText);
      return 0;
    case Mode::kCheckConfig:
      return CheckConfig(velkor::ProgramDirectory(cmd.program));
    case Mode::kStatus:
      return PrintStatus(velkor::ProgramDirectory(cmd.program));
    case Mode::kAddUser:
    case Mode::kSetPassword: {
      velkor::AccountEdit edit;
      edit.kind = cmd.mode == Mode::kAddUser ? velkor::AccountEdit::Kind::kAdd : velkor::AccountEdit::Kind::kSetPassword;
      edit.dir = velkor::ProgramDirectory(cmd.program);
      edit.nick = cmd.nick;
      edit.level = cmd.level;
      return velkor::RunAccountEdit(edit, stdin, stdout, stderr);
    }
    case Mode::kRun:
      break;
  }
  return RunDaemon(cmd.program);
}
