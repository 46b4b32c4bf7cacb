// Child processes for the load tool's tests: velkor-load itself, run to its end with its
// output collected, and a velkord daemon on a free loopback port to run it against.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/test_client.h"
#include "support/test_server.h"

extern char** environ;

namespace velkor::test {

struct ToolRun {
  int status = -1;     // exit status, -1 when it did not exit by itself
  std::string output;  // standard output and standard error, interleaved as written
};

// Starts velkor-load with `args`, collects what it prints and waits at most `limit` for it
// to end; a tool that hangs is killed and reported. `watch`, when given, sees the output so
// far each time more of it arrives (while the tool runs).
inline ToolRun RunTool(const std::vector<std::string>& args,
                       const std::function<void(const std::string&)>& watch = {},
                       std::chrono::seconds limit = std::chrono::seconds(60)) {
  ToolRun result;
#ifdef VELKOR_LOAD_PATH
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<std::string> argv_s = {VELKOR_LOAD_PATH};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, VELKOR_LOAD_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool eof = false;
  while (!eof) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd pfd{out[0], POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) {
      eof = true;
    } else {
      result.output.append(buf, static_cast<size_t>(n));
      if (watch) watch(result.output);
    }
  }
  close(out[0]);
  if (!eof) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (eof && WIFEXITED(status)) result.status = WEXITSTATUS(status);
#else
  (void)args;
  (void)watch;
  (void)limit;
#endif
  return result;
}

// A velkord child process with the load-test configuration in a fresh program directory,
// listening on a free loopback port; killed when the object goes.
class LoadTestDaemon {
 public:
  // `serverKeys`: more [Server] keys, one per line, each ending with a newline.
  explicit LoadTestDaemon(const std::string& serverKeys = "") : port_(FreePort()) {
    std::ifstream in(std::string(VELKOR_SOURCE_DIR) + "/data/load-test.config", std::ios::binary);
    std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string ports = "Ports=8888\n";
    const size_t at = config.find(ports);
    if (at != std::string::npos) {
      config.replace(at, ports.size(),
                     "Ports=" + std::to_string(port_) + "\nSocketsInterface=127.0.0.1\nReportHost=127.0.0.1\n" + serverKeys);
    }
    dir_.Write("config", config);
    pid_ = fork();
    if (pid_ == 0) {
      const std::string out = dir_.File("stdout.txt");
      if (!std::freopen(out.c_str(), "w", stdout)) _exit(127);
      execl(VELKORD_PATH, "velkord", "-dir", dir_.path().c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~LoadTestDaemon() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  LoadTestDaemon(const LoadTestDaemon&) = delete;
  LoadTestDaemon& operator=(const LoadTestDaemon&) = delete;

  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  const TempDir& dir() const { return dir_; }

  // The daemon starts asynchronously; true once it accepts connections (within 10 s).
  bool WaitListening() const {
    for (int i = 0; i < 200; ++i) {
      TestClient probe;
      if (probe.Connect(port_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  TempDir dir_;
  uint16_t port_;
  pid_t pid_ = -1;
};

}  // namespace velkor::test
