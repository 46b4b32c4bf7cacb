// The daemon as an operator runs it, as a process: a fresh program directory, signals, an
// orderly shutdown that leaves its files behind, and every way a start fails fast: a reason
// on standard error, a non-zero exit, and a folder left as it was.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "support/test_client.h"
#include "support/test_server.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TestClient;

// A pause of 20 ms between two looks at a server that runs in another process; the clients'
// waiting calls get it too.
void Idle() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// Looks up to 500 times with 20 ms between, so it gives up after about 10 seconds plus the time
// spent in `done`. The condition is tested before the first pause, so one that holds already costs
// no wait.
bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    Idle();
  }
  return false;
}

// How to start one velkord.
struct Launch {
  // The defaults let most tests name the arguments alone: the built program, an empty standard
  // input and the tests' own user.
  Launch(std::vector<std::string> a, std::string e = VELKORD_PATH, std::string in = {}, bool unpriv = false)
      : args(std::move(a)), exe(std::move(e)), input(std::move(in)), unprivileged(unpriv) {}
  std::vector<std::string> args;  // after the program's name
  std::string exe;
  std::string input;  // standard input
  // Runs as an unprivileged user when the tests run as root (who may write anywhere).
  bool unprivileged;
};

// A velkord child process with its standard streams in files of its own folder; killed if a
// test leaves it running.
class Daemon {
 public:
  // Starts the program and returns without waiting for it. The input file and the argument strings
  // are prepared before the fork, so the child finds both ready; from there on the child's branch
  // ends in execv or _exit and never returns into the test.
  explicit Daemon(Launch launch) {
    streams_.Write("stdin.txt", launch.input);
    std::vector<std::string> args = {"velkord"};
    args.insert(args.end(), launch.args.begin(), launch.args.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      // The streams are opened before the user changes: open descriptors keep working afterwards,
      // while the unprivileged user may have no access to this folder.
      Redirect(STDIN_FILENO, streams_.File("stdin.txt"), O_RDONLY);
      Redirect(STDOUT_FILENO, streams_.File("stdout.txt"), O_WRONLY | O_CREAT | O_TRUNC);
      Redirect(STDERR_FILENO, streams_.File("stderr.txt"), O_WRONLY | O_CREAT | O_TRUNC);
      // The group goes first, since a process that has given up root may no longer change it.
      // Status 126 here and 127 after a failed execv differ from the 0, 1 and 2 the tests expect
      // of velkord. _exit skips the exit handlers and stream buffers copied from the test process.
      if (launch.unprivileged && ::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
      std::vector<char*> argv;
      // execv wants writable char pointers and a null pointer at the end; the strings stay in
      // `args`, which lives until the program is replaced.
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(launch.exe.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~Daemon() {
    // After Wait() has collected the child pid_ is -1, and there is nothing left to kill.
    // Otherwise the kill is followed by a wait, so that no zombie stays behind.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // For use before Wait() has collected the child: pid_ is -1 afterwards, and kill() takes -1 to
  // mean all processes the caller may signal.
  void Signal(int sig) { ::kill(pid_, sig); }
  // Waits up to 20 seconds for the process to end; its exit status or -1.
  int Wait() {
    for (int i = 0; i < 400; ++i) {
      int status = 0;
      // With WNOHANG the call returns 0 while the child still runs, so the loop goes on to its
      // pause.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // The id is free for reuse once collected, so it is forgotten here and the destructor
        // leaves it alone.
        pid_ = -1;
        // An end by a signal gives -1, which no test takes for an orderly exit.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Still running after 400 pauses of 50 ms; pid_ is kept, so the destructor kills it.
    return -1;
  }
  // Read afresh from the file at each call, so a test can watch the output grow while the program
  // runs.
  std::string Stdout() const { return streams_.Read("stdout.txt"); }
  std::string Stderr() const { return streams_.Read("stderr.txt"); }

 private:
  static void Redirect(int target, const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd >= 0) ::dup2(fd, target);
  }

  // Kept apart from the program directory, so that a snapshot of that directory shows no stream
  // files.
  TempDir streams_;
  pid_t pid_ = -1;
};

// `extra` lands in the [Server] section unless it opens a section of its own: "ReconnectDelay=0\n"
// is a server setting, while a text starting with "[Metrics]" begins a new group.
std::string Config(uint16_t port, const std::string& extra = {}) {
  return "[Server]\nVersion=2.3.0\nPorts=" + std::to_string(port) + "\nSocketsInterface=127.0.0.1\nReportHost=127.0.0.1\n" +
         extra;
}

// A running server on `dir` with one free loopback port, ready once it listens.
struct Running {
  // The config must be in place before the process starts, as it tells the server its port. The
  // constructor does not wait for the server, so a test calls Ready() or Connect() before relying
  // on it.
  explicit Running(const TempDir& dir, const std::string& extra = {}) : port(test::FreePort()) {
    dir.Write("config", Config(port, extra));
    daemon = std::make_unique<Daemon>(Launch{{"-dir", dir.path()}});
  }
  bool Ready() {
    // The start line with "client ports" is the sign that the listeners are open.
    return WaitFor([&] { return daemon->Stdout().find("client ports") != std::string::npos; });
  }
  bool Connect(TestClient& c) {
    // Tried again until it succeeds, since connections are refused until the server listens.
    return WaitFor([&] { return c.Connect(port); });
  }
  uint16_t port;
  std::unique_ptr<Daemon> daemon;
};

// Every entry of a folder with its contents.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::ifstream in(e.path(), std::ios::binary);
    out[e.path().filename().string()] = e.is_directory() ? "<folder>" : std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

TEST(Velkord, ServesStopsInOrderAndSavesOnSignals) {
  TempDir dir;
  Running r(dir);
  TestClient c;
  ASSERT_TRUE(r.Connect(c));
  // Sent straight after connecting: the answer comes without a login.
  c.Send(10123, "");
  std::optional<test::Packet> p = c.Read(Idle, 250);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->code, 10124u);
  EXPECT_EQ(p->payload, "0 0 0 0 0");

  // The start says where it runs, on which ports and address, and from which revision.
  ASSERT_TRUE(r.Ready()) << r.daemon->Stdout();
  const std::string start = "]: velkord 2.3.0 (revision ";
  std::string out = r.daemon->Stdout();
  ASSERT_NE(out.find(start), std::string::npos) << out;
  EXPECT_NE(out.find("): program directory " + dir.path() + "/, client ports " + std::to_string(r.port) + " on 127.0.0.1\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(dir.Exists("english.lng"));
  EXPECT_TRUE(dir.Exists("velkor.msg"));
  EXPECT_NE(dir.Read("startup.log").find("thread::execute: starting loop"), std::string::npos);
  // While the server runs, the lock file holds its process id and a line end; the last check of
  // this test finds it empty.
  EXPECT_EQ(dir.Read("velkor.lock"), std::to_string(r.daemon->pid()) + "\n");

  // The signal is handled some time after kill() returns, hence the wait for its line in the log.
  r.daemon->Signal(SIGHUP);  // the save step
  EXPECT_TRUE(WaitFor([&] { return r.daemon->Stdout().find("Saving data files") != std::string::npos; }))
      << r.daemon->Stdout();

  r.daemon->Signal(SIGTERM);
  EXPECT_EQ(r.daemon->Wait(), 0);
  std::string debug = dir.Read("debug.log");
  EXPECT_NE(debug.find("ShutDown - start debug"), std::string::npos);
  EXPECT_NE(debug.find("ShutDown - ok"), std::string::npos);
  // Both lines are known to be there by now; this checks that the start of the shutdown was
  // written before its end.
  EXPECT_LT(debug.find("ShutDown - start debug"), debug.find("ShutDown - ok"));
  EXPECT_TRUE(dir.Exists("config"));
  EXPECT_TRUE(c.WaitClosed(Idle, 50));
  out = r.daemon->Stdout();
  // ends_with, not find: nothing may be printed after the line that says the data is saved.
  EXPECT_TRUE(out.ends_with("velkord: stopped; the data files are saved in " + dir.path() + "/\n")) << out;
  EXPECT_EQ(r.daemon->Stderr(), "");
  EXPECT_EQ(dir.Read("velkor.lock"), "");  // no stale process id
}

TEST(Velkord, IdleDaemonSavesOnSighupStopsOnSigintAndKeepsTheLastDebugLog) {
  TempDir dir;
  {
    // The inner block ends the first run completely before the second start on the same folder.
    Running r(dir);
    ASSERT_TRUE(r.Ready()) << r.daemon->Stdout();
    r.daemon->Signal(SIGHUP);  // nobody connected: the save step still runs
    EXPECT_TRUE(WaitFor([&] { return r.daemon->Stdout().find("Saving data files") != std::string::npos; }))
        << r.daemon->Stdout();
    r.daemon->Signal(SIGINT);
    EXPECT_EQ(r.daemon->Wait(), 0);

    std::string startup = dir.Read("startup.log");
    EXPECT_EQ(startup.rfind("velkor: Starting app\r\n", 0), 0u) << startup;
    std::vector<std::string> order = {"velkor: InitCommandLine", "mainform::create: RUNNING !!!!!",
                                      "thread::create: inherited Create(false);", "thread::execute: starting loop",
                                      "thread::execute: ShutDown", "thread::execute: SyncClose",
                                      "thread::execute: end;"};
    // The search for a line starts where the one before it was found, so the lines must stand in
    // this order; other lines may come between them.
    size_t at = 0;
    for (const std::string& line : order) {
      size_t found = startup.find(line + "\r\n", at);
      ASSERT_NE(found, std::string::npos) << line << "\n" << startup;
      at = found;
    }
    std::string out = r.daemon->Stdout();
    EXPECT_EQ(out.find("ShutDown - "), std::string::npos);  // the steps go to debug.log only
    EXPECT_NE(dir.Read("debug.log").find("ShutDown - ok\r\n"), std::string::npos);
  }
  // The next run starts a new debug.log and keeps the last one's beside it.
  const std::string last = dir.Read("debug.log");
  // Started after `last` was read, because the start itself moves debug.log aside.
  Running again(dir);
  ASSERT_TRUE(again.Ready()) << again.daemon->Stdout();
  EXPECT_EQ(dir.Read("debug.log.1"), last);
  // The last run's shutdown must not appear here: the new log starts empty instead of being
  // appended to.
  EXPECT_EQ(dir.Read("debug.log").find("ShutDown - ok"), std::string::npos);
  again.daemon->Signal(SIGTERM);
  EXPECT_EQ(again.daemon->Wait(), 0);
}

TEST(Velkord, TheStartRemovesTheTemporariesOfASaveCutShortOnceItHoldsTheFolder) {
  TempDir dir;
  // What a kill during a save leaves: the writer's temporary beside the real file.
  dir.Write(".users.velkor-tmp-sYr0tZ", "# VERSION 3\nhalf of a save\n");
  // This name ends in random-looking characters but lacks the ".velkor-tmp-" part, so the clean-up
  // must leave it.
  dir.Write("chmotd.Lounge.abc123", "a data file whose name only looks random");
  Running r(dir);
  ASSERT_TRUE(r.Ready()) << r.daemon->Stdout();
  EXPECT_FALSE(dir.Exists(".users.velkor-tmp-sYr0tZ"));
  EXPECT_EQ(dir.Read("chmotd.Lounge.abc123"), "a data file whose name only looks random");
  EXPECT_NE(r.daemon->Stdout().find("Removed 1 temporary file left by an interrupted save: .users.velkor-tmp-sYr0tZ"),
            std::string::npos)
      << r.daemon->Stdout();
  r.daemon->Signal(SIGTERM);
  EXPECT_EQ(r.daemon->Wait(), 0);
  // The server's own saves, up to the one at the stop, must leave no temporary behind either.
  for (const auto& [name, content] : Snapshot(dir.path())) EXPECT_FALSE(IsTemporaryName(name)) << name;
}

TEST(Velkord, StartsThatOpenNoClientPortEndWithTheReasonAndChangeNoFile) {
  // FreePort gives a number; the socket below then listens on it until the end of the test, so
  // that the server's own attempt meets "Address already in use".
  const uint16_t busy = test::FreePort();
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(busy);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(holder, 1), 0);

  struct Case {
    const char* name;
    std::string ports;
    std::string out;  // a line of standard output (the log)
    std::string err;  // standard error, whole
  };
  const std::string noPort = "velkord: no client port is open: ";
  // Each case runs in a folder of its own, unknown when the table is built, so "<dir>" marks where
  // its path belongs in the message.
  const Case cases[] = {
      {"a port another program holds", std::to_string(busy),
       "]: Cannot listen on port " + std::to_string(busy) + " (Address already in use)\n",
       noPort + "port " + std::to_string(busy) + ": Address already in use\n"},
      {"a port that is no number", "abc",
       "]: config: [Server] Ports=\"abc\" is not a port number in 1..65535 (used instead: no listener)\n",
       noPort + "[Server] Ports in <dir>config names no port number in 1..65535\n"},
      {"a port out of range", "70000",
       "]: config: [Server] Ports=\"70000\" is not a port number in 1..65535 (used instead: no listener)\n",
       noPort + "[Server] Ports in <dir>config names no port number in 1..65535\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // Written by hand because Config() takes a number, and these cases need texts such as "abc".
    dir.Write("config", "[Server]\nVersion=2.3.0\nPorts=" + c.ports + "\nSocketsInterface=127.0.0.1\n");
    Daemon d(Launch{{"-dir", dir.path()}});
    EXPECT_EQ(d.Wait(), 1) << c.name;
    std::string err = c.err;
    // Replaces the five characters of "<dir>" with the folder's path and a slash; the busy port's
    // message has no mark and stays as it is.
    if (size_t at = err.find("<dir>"); at != std::string::npos) err.replace(at, 5, dir.path() + "/");
    EXPECT_EQ(d.Stderr(), err) << c.name;
    EXPECT_NE(d.Stdout().find(c.out), std::string::npos) << c.name << "\n" << d.Stdout();
    // Nothing was served, so nothing is saved: a failed start writes no data file.
    EXPECT_FALSE(dir.Exists("users")) << c.name;
    EXPECT_FALSE(dir.Exists("bans")) << c.name;
    // The start reports a bad port as replaced in memory, but the operator's file must keep the
    // value as typed.
    EXPECT_EQ(dir.Read("config"), "[Server]\nVersion=2.3.0\nPorts=" + c.ports + "\nSocketsInterface=127.0.0.1\n")
        << c.name;
  }
  ::close(holder);
}

// A mistyped option must not start a full server in the program's own folder: run from a
// folder of its own, the program leaves it holding nothing but itself.
TEST(Velkord, BadCommandLinesAreRefusedWithUsageAndStartNothing) {
  TempDir bin;
  const std::string exe = bin.File("velkord");
  fs::copy_file(VELKORD_PATH, exe);
  fs::permissions(exe, fs::perms::owner_all);
  const std::vector<std::string> cases[] = {{"-v"}, {"--bogus"}, {"-dir"}, {"stray"}, {"--add-user", "Boss"}};
  for (const std::vector<std::string>& args : cases) {
    Daemon d(Launch{args, exe});
    // Status 2 stands for a command line that was not understood; a start that fails for another
    // reason ends with 1. A copy that could not be run at all would show as 127.
    EXPECT_EQ(d.Wait(), 2) << args[0];
    const std::string err = d.Stderr();
    // The reason comes first and the usage text after it, on a line of its own.
    EXPECT_EQ(err.rfind("velkord: ", 0), 0u) << err;
    EXPECT_NE(err.find("\nUsage: velkord [-dir FOLDER]"), std::string::npos) << err;
    EXPECT_EQ(d.Stdout(), "") << args[0];
    // The one entry is the copied program. The streams of the run are in the Daemon's own folder
    // and do not count.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(bin.path())) ++entries;
    EXPECT_EQ(entries, 1u) << args[0] << ": the folder was written";
  }
}

TEST(Velkord, AFolderThatCannotBeWrittenIsRefusedUntouched) {
  TempDir top;
  // Execute permission alone lets the unprivileged user pass through to "bin" and "prog" without
  // listing this folder.
  fs::permissions(top.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  // A copy the unprivileged user can run wherever the build folder is.
  fs::create_directory(top.File("bin"));
  const std::string exe = top.File("bin/velkord");
  fs::copy_file(VELKORD_PATH, exe);
  const fs::perms readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(top.File("bin"), readable);
  fs::permissions(exe, readable);
  const std::string dir = top.File("prog");
  struct Case {
    const char* name;
    bool old_lock;  // a writable lock file left from an earlier run
    std::string err;
  };
  // The two messages tell the two refusals apart. Without a lock file the start fails on creating
  // it; with a writable one the lock can be opened, and the refusal has to come from finding that
  // the folder itself takes no new files.
  const Case cases[] = {
      {"no lock file yet", false, "velkord: cannot use the program directory " + dir + ": Permission denied\n"},
      {"a lock file it may write", true, "velkord: cannot write to the program directory " + dir + ": Permission denied\n"},
  };
  for (const Case& c : cases) {
    // Possible for the second case because the first gives the folder its write permission back at
    // its end.
    fs::remove_all(dir);
    fs::create_directory(dir);
    std::ofstream(dir + "/config") << Config(test::FreePort());
    if (c.old_lock) {
      std::ofstream(dir + "/velkor.lock") << "";
      // Read and write for everybody whatever the umask, so the unprivileged user can open the
      // file.
      fs::permissions(dir + "/velkor.lock", fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                                               fs::perms::others_exec));
    }
    // Everybody may list and enter the folder, nobody may write. This does not bind root, which is
    // why the daemon below is started as an unprivileged user.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    const auto before = Snapshot(dir);
    Daemon d(Launch{{"-dir", dir}, exe, {}, true});
    EXPECT_EQ(d.Wait(), 1) << c.name;
    EXPECT_EQ(d.Stderr(), c.err) << c.name;
    EXPECT_EQ(Snapshot(dir), before) << c.name;  // not even startup.log
    // Write permission is needed again to delete the folder's contents, here for the next case and
    // at the end for the clean-up.
    fs::permissions(dir, fs::perms::owner_all);
  }
}

TEST(Velkord, ASecondServerOnTheFolderIsRefusedNamingTheFirst) {
  TempDir dir;
  Running first(dir);
  ASSERT_TRUE(first.Ready()) << first.daemon->Stdout();
  // Taken once the first server is ready, to compare with after the second start has been refused.
  const std::string startup = dir.Read("startup.log");
  // The common part of both messages: the server ends the line right after it, while the account
  // tool adds what to do.
  const std::string inUse = "velkord: the program directory " + dir.path() + " is in use by another server (process " +
                            std::to_string(first.daemon->pid()) + ")";

  Daemon second(Launch{{"-dir", dir.path()}});
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_EQ(second.Stderr(), inUse + "\n");
  EXPECT_EQ(dir.Read("startup.log"), startup);  // the second start touched nothing

  // The accounts are the running server's to write.
  Daemon add(Launch{{"-dir", dir.path(), "--add-user", "Boss", "Admin"}, VELKORD_PATH, "pw\n"});
  EXPECT_EQ(add.Wait(), 1);
  EXPECT_EQ(add.Stderr(), inUse + "; stop it first: it rewrites \"users\" when it stops\n");

  // The refusals must not have disturbed the first server: it still stops in order.
  first.daemon->Signal(SIGTERM);
  EXPECT_EQ(first.daemon->Wait(), 0);
}

// The restart command: the server shuts down in order, and a new copy of the program takes
// its place in the same process, holding the folder throughout.
TEST(Velkord, TheRestartCommandHandsTheFolderToTheNewCopy) {
  TempDir dir;
  // Runs to its end before the server starts, because a server that holds the folder would have
  // the edit refused.
  Daemon add(Launch{{"-dir", dir.path(), "--add-user", "Boss", "Elite"}, VELKORD_PATH, "s3cret\n"});
  ASSERT_EQ(add.Wait(), 0) << add.Stderr();
  Running r(dir);
  // Counts the starts by their "client ports" lines. The new copy inherits the open output file,
  // which is not emptied again, so both starts are in the one text.
  auto starts = [&] {
    size_t n = 0;
    const std::string out = r.daemon->Stdout();
    for (size_t at = out.find("client ports"); at != std::string::npos; at = out.find("client ports", at + 1)) ++n;
    return n;
  };
  {
    TestClient c;
    ASSERT_TRUE(r.Connect(c));
    c.Send(2, "Boss s3cret 6699 \"test client 1.0\" 4");
    std::optional<test::Packet> p;
    // Skips what comes before the outcome of the login: code 3 follows a right password, code 0 a
    // refusal. Silence ends the loop too, with p empty.
    while ((p = c.Read(Idle, 250)) && p->code != 3 && p->code != 0) {
    }
    ASSERT_TRUE(p && p->code == 3u);
    // The restart command; the server closes this connection on its way down.
    c.Send(800, "");
    EXPECT_TRUE(c.WaitClosed(Idle, 250));
  }
  // Two start lines mean that the new copy has opened its ports.
  ASSERT_TRUE(WaitFor([&] { return starts() == 2; })) << r.daemon->Stdout() << r.daemon->Stderr();
  const std::string out = r.daemon->Stdout();
  EXPECT_NE(out.find("velkord: stopped; the data files are saved in"), std::string::npos) << out;
  // The process id has not changed, so the Daemon object can still signal and collect the new
  // copy.
  EXPECT_EQ(dir.Read("velkor.lock"), std::to_string(r.daemon->pid()) + "\n");

  // A start on the same folder shows that the new copy really holds the lock, and does not just
  // leave its id in the file.
  Daemon other(Launch{{"-dir", dir.path()}});
  EXPECT_EQ(other.Wait(), 1);
  EXPECT_NE(other.Stderr().find("(process " + std::to_string(r.daemon->pid()) + ")"), std::string::npos)
      << other.Stderr();
  TestClient again;
  EXPECT_TRUE(r.Connect(again));  // the new copy serves
  r.daemon->Signal(SIGTERM);
  EXPECT_EQ(r.daemon->Wait(), 0);
  EXPECT_EQ(r.daemon->Stderr(), "");
}

TEST(Velkord, TheFirstAdministratorLogsInAndWrongPasswordsAreLogged) {
  TempDir dir;
  Daemon add(Launch{{"-dir", dir.path(), "--add-user", "Boss", "Elite"}, VELKORD_PATH, "s3cret\n"});
  ASSERT_EQ(add.Wait(), 0) << add.Stderr();
  EXPECT_EQ(add.Stdout(), "velkord: Boss is registered at level Elite in " + dir.path() + "/users\n");

  Running r(dir, "ReconnectDelay=0\n");  // a refused address may try again at once
  {
    TestClient c;
    ASSERT_TRUE(r.Connect(c));
    c.Send(2, "Boss wrong 6699 \"test client 1.0\" 4");
    std::optional<test::Packet> p = c.Read(Idle, 250);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->code, 0u);
  }
  // The reply to the client and the log line arrive by different ways, so the log may be a moment
  // behind.
  EXPECT_TRUE(WaitFor([&] {
    return r.daemon->Stdout().find("]: Failed login from 127.0.0.1: wrong password for Boss\n") != std::string::npos;
  })) << r.daemon->Stdout();
  // The typed password must not reach the log. Looking for "wrong" alone would find the message's
  // own "wrong password", so the check takes the password together with the word that followed it
  // in the login line.
  EXPECT_EQ(r.daemon->Stdout().find("wrong 6699"), std::string::npos);

  TestClient c;
  ASSERT_TRUE(r.Connect(c));
  c.Send(2, "Boss s3cret 6699 \"test client 1.0\" 4");
  std::optional<test::Packet> p;
  while ((p = c.Read(Idle, 250)) && p->code != 3 && p->code != 0) {
  }
  ASSERT_TRUE(p);
  EXPECT_EQ(p->code, 3u) << p->payload;
  r.daemon->Signal(SIGTERM);
  EXPECT_EQ(r.daemon->Wait(), 0);
}

TEST(Velkord, CheckConfigReportsAndChangesNothing) {
  struct Case {
    const char* name;
    std::string config;  // empty: none
    int status;
    std::string last;
  };
  // The three problems of the last row are "abc", "70000" and "lots"; 47004 is a valid port and is
  // not counted. Problems found give status 1.
  const Case cases[] = {
      {"a fresh folder", "", 0, "velkord: no problems found\n"},
      {"good values", Config(3456), 0, "velkord: no problems found\n"},
      {"values replaced by defaults", "[Server]\nPorts=47004 abc 70000\nMaxConnections=lots\n", 1,
       "velkord: 3 problems found\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (!c.config.empty()) dir.Write("config", c.config);
    const auto before = Snapshot(dir.path());
    Daemon d(Launch{{"--check-config", "-dir", dir.path()}});
    EXPECT_EQ(d.Wait(), c.status) << c.name;
    const std::string out = d.Stdout();
    EXPECT_EQ(out.rfind("program directory: " + dir.path() + "\n", 0), 0u) << out;
    EXPECT_TRUE(out.ends_with(c.last)) << c.name << "\n" << out;
    // The first row has no config at all, so this also shows that the check does not create one.
    EXPECT_EQ(Snapshot(dir.path()), before) << c.name << ": no default files, no lock";
  }
}

TEST(Velkord, HelpAndVersionExitAtOnce) {
  // No folder is given: both options must answer and end without starting a server.
  Daemon help(Launch{{"--help"}});
  EXPECT_EQ(help.Wait(), 0);
  EXPECT_EQ(help.Stdout().rfind("Usage: velkord", 0), 0u);
  Daemon version(Launch{{"--version"}});
  EXPECT_EQ(version.Wait(), 0);
  const std::string v = version.Stdout();
  EXPECT_EQ(v.rfind("velkord 2.3.0 (revision ", 0), 0u) << v;
  EXPECT_TRUE(v.ends_with(")\n")) << v;
  // An empty revision would pass the two checks above and show up here as "revision )".
  EXPECT_EQ(v.find("revision )"), std::string::npos) << v;
}

// Runs `velkord ARGS...` to its end.
struct Finished {
  int status;
  std::string out, err;
};

// The output is read after the process has ended, so it is complete, and before `d` goes, which
// takes the stream files with it. The status is -1 if the program had to be given up.
Finished RunToEnd(std::vector<std::string> args) {
  Daemon d(Launch{std::move(args)});
  const int status = d.Wait();
  return {status, d.Stdout(), d.Stderr()};
}

TEST(Velkord, StatusPrintsTheRunningServersSummary) {
  TempDir dir;
  const uint16_t metrics = test::FreePort();
  // The extra text opens its own section, so it adds the metrics settings after those of [Server].
  Running r(dir, "[Metrics]\nEnabled=1\nAddress=127.0.0.1\nPort=" + std::to_string(metrics) + "\n");
  TestClient c;
  ASSERT_TRUE(r.Connect(c));
  ASSERT_TRUE(r.Ready()) << r.daemon->Stdout();
  // -1 until the first run below has finished.
  Finished f{-1, {}, {}};
  // The metrics listener opens right after the client ports.
  ASSERT_TRUE(WaitFor([&] { return (f = RunToEnd({"-dir", dir.path(), "--status"})).status == 0; })) << f.err;
  // With exceptions switched off, a text that is no JSON gives a discarded value, which the next
  // line reports together with the text.
  nlohmann::json status = nlohmann::json::parse(f.out, nullptr, false);
  ASSERT_TRUE(status.is_object()) << f.out;
  EXPECT_EQ(status["server"]["version"], "2.3.0");
  // The client has connected but not logged in, so it counts among the connections and not among
  // the users.
  EXPECT_EQ(status["users"]["local"], 0);
  EXPECT_GE(status["connections"]["logging_in"].get<int>(), 1);  // the client above
  EXPECT_EQ(f.err, "");

  r.daemon->Signal(SIGTERM);
  EXPECT_EQ(r.daemon->Wait(), 0);
  // The config still names the listener's address, but nobody answers there any more. The options
  // also stand the other way round this time, and both orders must work.
  f = RunToEnd({"--status", "-dir", dir.path()});
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.out, "");
  EXPECT_NE(f.err.find("velkord: no status from the metrics listener at 127.0.0.1:" + std::to_string(metrics)),
            std::string::npos)
      << f.err;
}

TEST(Velkord, StatusSaysSoWhenTheMetricsListenerIsOff) {
  TempDir dir;
  // The folder has no config, so the defaults apply, and by default the listener is off.
  Finished f = RunToEnd({"--status", "-dir", dir.path()});
  EXPECT_EQ(f.status, 1);
  EXPECT_NE(f.err.find("the metrics listener is off in " + dir.File("config")), std::string::npos) << f.err;
  EXPECT_FALSE(dir.Exists("config"));  // asking changes nothing in the folder
  // Switched on, but with a port that cannot be asked: the message must name the port instead of
  // calling the listener off.
  dir.Write("config", "[Metrics]\nEnabled=1\nPort=0\n");
  f = RunToEnd({"--status", "-dir", dir.path()});
  EXPECT_EQ(f.status, 1);
  EXPECT_NE(f.err.find("is not a port"), std::string::npos) << f.err;
}

}  // namespace
}  // namespace velkor
