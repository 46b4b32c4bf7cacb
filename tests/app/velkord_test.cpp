// The daemon as an operator runs it: a fresh program directory, signals, and an orderly
// shutdown that leaves its files behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/test_client.h"
#include "support/test_server.h"

namespace velkor {
namespace {

using test::TempDir;
using test::TestClient;

// A velkord child process on a free loopback port; killed if a test leaves it running.
class Daemon {
 public:
  explicit Daemon(const TempDir& dir) : port_(test::FreePort()) {
    dir.Write("config", "[Server]\nVersion=2.3.0\nPorts=" + std::to_string(port_) +
                            "\nSocketsInterface=127.0.0.1\nReportHost=127.0.0.1\n");
    pid_ = ::fork();
    if (pid_ == 0) {
      std::string out = dir.File("stdout.txt");
      FILE* f = std::freopen(out.c_str(), "w", stdout);
      (void)f;
      ::execl(VELKORD_PATH, "velkord", "-dir", dir.path().c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Daemon() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  uint16_t port() const { return port_; }
  void Signal(int sig) { ::kill(pid_, sig); }
  // Waits up to 20 seconds for the process to end; its exit status or -1.
  int Wait() {
    for (int i = 0; i < 400; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  // Connects once the daemon listens (it starts asynchronously).
  bool Connect(TestClient& c) {
    for (int i = 0; i < 200; ++i) {
      if (c.Connect(port_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  uint16_t port_;
  pid_t pid_ = -1;
};

void Idle() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 250; ++i) {
    if (done()) return true;
    Idle();
  }
  return false;
}

TEST(Velkord, ServesStopsInOrderAndSavesOnSignals) {
  TempDir dir;
  Daemon d(dir);
  TestClient c;
  ASSERT_TRUE(d.Connect(c));
  c.Send(10123, "");
  std::optional<test::Packet> p = c.Read(Idle, 250);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->code, 10124u);
  EXPECT_EQ(p->payload, "0 0 0 0 0");

  EXPECT_TRUE(dir.Exists("english.lng"));
  EXPECT_TRUE(dir.Exists("velkor.msg"));
  EXPECT_NE(dir.Read("startup.log").find("thread::execute: starting loop"), std::string::npos);

  d.Signal(SIGHUP);  // the save step
  EXPECT_TRUE(WaitFor([&] { return dir.Read("stdout.txt").find("Saving data files") != std::string::npos; }))
      << dir.Read("stdout.txt");

  d.Signal(SIGTERM);
  EXPECT_EQ(d.Wait(), 0);
  std::string debug = dir.Read("debug.log");
  EXPECT_NE(debug.find("ShutDown - start debug"), std::string::npos);
  EXPECT_NE(debug.find("ShutDown - ok"), std::string::npos);
  EXPECT_LT(debug.find("ShutDown - start debug"), debug.find("ShutDown - ok"));
  EXPECT_TRUE(dir.Exists("config"));
  EXPECT_TRUE(c.WaitClosed(Idle, 50));
}

TEST(Velkord, IdleDaemonSavesOnSighupAndStopsOnSigint) {
  TempDir dir;
  Daemon d(dir);
  ASSERT_TRUE(WaitFor([&] { return dir.Read("startup.log").find("thread::execute: starting loop") != std::string::npos; }));
  d.Signal(SIGHUP);  // nobody connected: the save step still runs
  EXPECT_TRUE(WaitFor([&] { return dir.Read("stdout.txt").find("Saving data files") != std::string::npos; }))
      << dir.Read("stdout.txt");
  d.Signal(SIGINT);
  EXPECT_EQ(d.Wait(), 0);

  std::string startup = dir.Read("startup.log");
  EXPECT_EQ(startup.rfind("velkor: Starting app\r\n", 0), 0u) << startup;
  std::vector<std::string> order = {"velkor: InitCommandLine", "mainform::create: RUNNING !!!!!",
                                    "thread::create: inherited Create(false);", "thread::execute: starting loop",
                                    "thread::execute: ShutDown", "thread::execute: SyncClose",
                                    "thread::execute: end;"};
  size_t at = 0;
  for (const std::string& line : order) {
    size_t found = startup.find(line + "\r\n", at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << startup;
    at = found;
  }
  std::string out = dir.Read("stdout.txt");
  EXPECT_EQ(out.find("ShutDown - "), std::string::npos);  // the steps go to debug.log only
  EXPECT_NE(dir.Read("debug.log").find("ShutDown - ok\r\n"), std::string::npos);
}

TEST(Velkord, HelpAndVersionExitAtOnce) {
  for (const char* flag : {"--help", "--version"}) {
    std::string cmd = std::string(VELKORD_PATH) + " " + flag + " > /dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << flag;
  }
}

}  // namespace
}  // namespace velkor
