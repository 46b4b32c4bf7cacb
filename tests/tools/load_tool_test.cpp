// velkor-load run end to end against a small stand-in server on loopback.
//
// The stand-in answers just enough of the client protocol for the tool's phases: login 2
// with 3 (then the 751 ping, a 621 version line that is not UTF-8 and the 214 stats a real
// server sends), 214 with stats, 200 with
// two 201 lines naming the query's words and a 202, 211 with two 212 lines and 213, 400
// with 405, 402 with 403 to every member, and 205 by delivery to the addressee. It checks
// every shared file against the default share rules and counts the 752 answers.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../../tools/load/proto.h"
#include "tools/tool_process.h"

namespace velkor {
namespace {

using load::AppendPacket;
using load::NextArg;
using load::Packet;
using load::PacketReader;
using nlohmann::json;
using test::RunTool;
using test::ToolRun;

// Runs the load tool against a server thread inside the test process and checks its exit status,
// its JSON report and its output. FakeNapServer takes FakeOptions that make it refuse logins or
// leave searches unanswered, serves its connections from one poll loop and counts what arrives. A
// test builds its arguments with LoadToolTest::Base, calls RunTool, then Stop, and compares the
// counters with the report from ReadJson. Stop has to come before the counters are read, because
// the serving thread writes them without a lock.
struct FakeOptions {
  bool refuse_logins = false;
  bool answer_searches = true;
};

// One thread runs Loop, which owns the connections and the channels while it lives. Handle never
// writes to a socket: it queues answers in Conn::out, and FlushConn sends them.
class FakeNapServer {
 public:
  explicit FakeNapServer(FakeOptions options) : options_(options) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so that tests running side by side do not collide;
    // getsockname below learns which one it was.
    addr.sin_port = 0;
    const int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 64) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
      return;
    }
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (pipe2(wake_, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2";
    // The thread starts last, since Loop polls the listener and the wake pipe from its first
    // round. When bind or listen fails it never starts, and port() stays 0.
    thread_ = std::thread([this] { Loop(); });
  }
  ~FakeNapServer() { Stop(); }

  // Ends the serving thread; the counters may be read afterwards.
  void Stop() {
    // Tests call Stop themselves and the destructor calls it again. The second call finds no
    // thread to join, no connections and only descriptors of -1, so nothing is closed twice.
    if (thread_.joinable()) {
      const char b = 'x';
      (void)!write(wake_[1], &b, 1);
      thread_.join();
    }
    // The map belongs to the serving thread until the join above.
    for (auto& [fd, conn] : conns_) close(fd);
    conns_.clear();
    for (int fd : {listen_fd_, wake_[0], wake_[1]}) {
      if (fd >= 0) close(fd);
    }
    listen_fd_ = wake_[0] = wake_[1] = -1;
  }

  int port() const { return port_; }

  // The serving thread changes these counters and lists without a lock; the join in Stop makes its
  // last writes visible to the test.
  int logins = 0;
  int pongs = 0;
  int valid_files = 0;
  // Holds the path and fields of each rejected file, so that a failing test can show one.
  std::vector<std::string> invalid_files;
  int searches = 0;
  int browses = 0;
  int channel_lines = 0;
  int private_messages = 0;
  // Also serves as the check for duplicate logins and as the user count in the 214 answers. Names
  // stay in it after a disconnect.
  std::set<std::string> nicks;

 private:
  // State of one client: reader keeps a packet that has come only in part, and out the bytes the
  // socket has not taken yet.
  struct Conn {
    PacketReader reader;
    std::string out;
    std::string nick;
    bool close_after = false;
  };

  void Loop() {
    while (true) {
      // Rebuilt each round, because connections come and go and their interest in POLLOUT changes.
      // Slots 0 and 1 are fixed, so clients start at index 2.
      std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
      // POLLOUT is asked for only while output is queued; an idle socket is nearly always writable
      // and would make poll return at once, round after round.
      for (auto& [fd, conn] : conns_) fds.push_back({fd, static_cast<short>(POLLIN | (conn.out.empty() ? 0 : POLLOUT)), 0});
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      // Any event on the wake pipe ends the thread; the byte is never read, as Stop closes the
      // pipe.
      if (fds[0].revents) return;
      if (fds[1].revents & POLLIN) {
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // The subscript alone creates the empty Conn. The client is polled from the next round on.
        if (fd >= 0) conns_[fd];
      }
      for (size_t i = 2; i < fds.size(); ++i) {
        const int fd = fds[i].fd;
        auto it = conns_.find(fd);
        if (it == conns_.end()) continue;
        bool drop = false;
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
          char buf[16384];
          const ssize_t n = recv(fd, buf, sizeof buf, 0);
          // 0 is the client's orderly close and a negative result an error; both end the
          // connection.
          if (n <= 0) {
            drop = true;
          } else {
            it->second.reader.Append(buf, static_cast<size_t>(n));
            Packet p;
            while (it->second.reader.Next(p)) Handle(fd, it->second, p);
          }
        }
        // Every connection is flushed, not just this one, because a 402 or 205 from one client
        // queues output for others.
        for (auto& [ofd, conn] : conns_) FlushConn(ofd, conn);
        // A refused client is closed only once its error packet has left; until then POLLOUT
        // brings the loop back here.
        if (drop || (it->second.close_after && it->second.out.empty())) {
          close(fd);
          // The kernel reuses descriptor numbers. One left in a channel would send that channel's
          // lines to whichever client gets the number next.
          for (auto& [name, members] : channels_) members.erase(fd);
          conns_.erase(it);
        }
      }
    }
  }

  // Sends until the queue is empty or the non-blocking socket takes no more, and keeps the rest
  // for a later round. MSG_NOSIGNAL turns a write to a closed connection into an error instead of
  // a SIGPIPE that would end the test process.
  static void FlushConn(int fd, Conn& c) {
    while (!c.out.empty()) {
      const ssize_t n = send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      c.out.erase(0, static_cast<size_t>(n));
    }
  }

  // Sorts one shared file into valid_files or invalid_files. The count of five fields is tested
  // first, as the second step indexes f[0] to f[4], and the minimum path length comes before the
  // suffix is cut.
  void CheckFile(const std::string& path, std::string_view fields) {
    // md5 size bitrate frequency duration; the rules a server applies by default.
    const auto f = load::SplitArgs(fields);
    bool ok = f.size() == 5 && path.size() >= 8 && path.size() > 4 && path.substr(path.size() - 4) == ".mp3";
    if (ok) {
      ok = f[0].size() == 32 && std::stoull(std::string(f[1])) >= 1048576 && f[2] == "128" && f[3] == "44100" &&
           std::stoi(std::string(f[4])) >= 10;
    }
    if (ok) {
      ++valid_files;
    } else {
      invalid_files.push_back(path + " " + std::string(fields));
    }
  }

  // Handles one packet by its code and queues the answers. NextArg shortens rest step by step,
  // while p.payload stays whole for the answers that repeat it. Codes without a case are ignored.
  void Handle(int fd, Conn& c, const Packet& p) {
    std::string_view rest = p.payload;
    switch (p.code) {
      case 2: {
        const std::string nick(NextArg(rest));
        const auto args = load::SplitArgs(rest);
        // The insert stands last so that a nick is entered only when all else is right; it fails
        // for a nick already taken. The client name holds a blank, so it counts as one argument
        // only when it came in quotes.
        if (options_.refuse_logins || args.size() != 4 || args[2] != "velkor-load 1.0" || !nicks.insert(nick).second) {
          AppendPacket(c.out, 0, "ログインできません");
          c.close_after = true;
          return;
        }
        ++logins;
        c.nick = nick;
        AppendPacket(c.out, 3, "anon@fake");
        AppendPacket(c.out, 751, "server");
        AppendPacket(c.out, 621, "VERSION FakeNap 0.1 caf\xe9");
        AppendPacket(c.out, 214, std::to_string(nicks.size()) + " 0 0");
        return;
      }
      case 752:
        // Only an answer that repeats the text of the 751 ping counts.
        if (p.payload == "server") ++pongs;
        return;
      case 100: {
        const std::string path(NextArg(rest));
        CheckFile(path, rest);
        return;
      }
      case 870: {
        // The directory comes once, then each file as a name and five fields. A packet that ends
        // early yields fewer fields, which CheckFile rejects.
        const std::string dir(NextArg(rest));
        while (!rest.empty()) {
          const std::string name(NextArg(rest));
          std::string fields;
          // Joined by single blanks, the fields look like the rest of a 100 packet, so one check
          // does for both commands.
          for (int k = 0; k < 5 && !rest.empty(); ++k) fields += (k ? " " : "") + std::string(NextArg(rest));
          CheckFile(dir + name, fields);
        }
        return;
      }
      case 214:
        AppendPacket(c.out, 214, std::to_string(nicks.size()) + " " + std::to_string(valid_files) + " 0");
        return;
      case 200: {
        ++searches;
        // The search is counted before this return, so a test can tell an unanswered search from
        // one never sent.
        if (!options_.answer_searches) return;
        // The words are what stands between the first two quotes of the query.
        const size_t open = p.payload.find('"');
        const size_t close = p.payload.find('"', open + 1);
        const std::string words = p.payload.substr(open + 1, close - open - 1);
        for (int k = 1; k <= 2; ++k) {
          AppendPacket(c.out, 201,
                       "\"C:\\Music\\fake\\0" + std::to_string(k) + " " + words +
                           ".mp3\" 00000000000000000000000000000000 3000000 128 44100 187 someone 0 8");
        }
        AppendPacket(c.out, 202, "");
        return;
      }
      case 211:
        ++browses;
        for (int k = 1; k <= 2; ++k) {
          AppendPacket(c.out, 212,
                       p.payload + " \"C:\\Music\\x\\0" + std::to_string(k) +
                           " song.mp3\" 00000000000000000000000000000000 3000000 128 44100 187");
        }
        AppendPacket(c.out, 213, p.payload + " 0");
        return;
      case 400:
        channels_[p.payload].insert(fd);
        AppendPacket(c.out, 405, p.payload);
        return;
      case 402: {
        ++channel_lines;
        const std::string channel(NextArg(rest));
        // The sender is a member too and gets its own line back, though the report counts only the
        // lines that reach others.
        for (int member : channels_[channel]) {
          AppendPacket(conns_[member].out, 403, channel + " " + c.nick + " " + std::string(rest));
        }
        return;
      }
      case 205: {
        ++private_messages;
        const std::string target(NextArg(rest));
        // A message to a nick that is not connected is counted and then dropped without an answer.
        for (auto& [ofd, other] : conns_) {
          if (other.nick == target) AppendPacket(other.out, 205, c.nick + " " + std::string(rest));
        }
        return;
      }
      default:
        return;
    }
  }

  FakeOptions options_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::map<int, Conn> conns_;
  // Members are kept by descriptor, in a set, so joining twice does not double the lines.
  std::map<std::string, std::set<int>> channels_;
  std::thread thread_;
};

// Gives each test a folder of its own for the report, and skips the test when the tool was not
// built.
class LoadToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef VELKOR_LOAD_PATH
    GTEST_SKIP() << "velkor-load is not built";
#endif
    // Parameterized test names hold a "/", which must not make a nested folder.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& ch : name) {
      if (ch == '/') ch = '_';
    }
    // The process id and the test name keep parallel runs out of each other's folders.
    dir_ = std::filesystem::temp_directory_path() / ("velkor-load-test-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // dir_ is still empty when SetUp skipped the test. The error_code overload does not throw, so
    // a failed cleanup does not fail the test.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  std::string JsonPath() const { return (dir_ / "report.json").string(); }

  // The report, or null when it is missing or not JSON. Not const: a missing member then
  // reads as null instead of asserting.
  json ReadJson() const {
    std::ifstream in(JsonPath());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With exceptions off, a parse error gives a discarded value, which becomes a test failure and
    // null below instead of ending the test here.
    json v = json::parse(text, nullptr, false);
    EXPECT_FALSE(v.is_discarded()) << "not JSON: " << text;
    return v.is_discarded() ? json() : v;
  }

  // The options shared by the tests that run a scenario; each appends its own after them.
  std::vector<std::string> Base(int port) const {
    return {"--host", "127.0.0.1", "--port", std::to_string(port), "--json", JsonPath(), "--settle", "20",
            "--phase-timeout", "30"};
  }

  std::filesystem::path dir_;
};

// The parameter is the code of the share command as text, passed on to --share-with.
class LoadToolShareTest : public LoadToolTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LoadToolShareTest, TinyScenarioRunsEveryPhaseWithoutErrors) {
  FakeNapServer server({});
  auto args = Base(server.port());
  const std::vector<std::string> scenario = {
      "--clients", "3", "--files", "5", "--share-with", GetParam(), "--searchers", "2", "--searches", "3",
      "--browsers", "1", "--browses", "2", "--chatters", "3", "--channels", "1", "--chat-lines", "6",
      "--chat-rate", "1000", "--messages", "4", "--message-rate", "1000", "--server-pid", std::to_string(getpid())};
  args.insert(args.end(), scenario.begin(), scenario.end());
  const ToolRun run = RunTool(args);
  server.Stop();
  ASSERT_EQ(run.status, 0) << run.output;

  json doc = ReadJson();
  json& phases = doc["phases"];
  // The expected figures follow from the scenario: 3 clients with 5 files each share 15, 2
  // searchers with 3 searches each get 2 hits per search, so 12, and 2 browses list 2 files each,
  // so 4.
  struct Expected {
    const char* name;
    double ops;
    double items;
  };
  // Chat lines reach the two other members of the channel; each private message its addressee.
  for (const Expected& e : {Expected{"connect", 3, 0}, Expected{"login", 3, 0}, Expected{"share", 3, 15},
                            Expected{"search", 6, 12}, Expected{"browse", 2, 4}, Expected{"join", 3, 0},
                            Expected{"chat", 6, 12}, Expected{"message", 4, 4}}) {
    SCOPED_TRACE(e.name);
    json& p = phases[e.name];
    ASSERT_TRUE(p.is_object()) << run.output;
    EXPECT_EQ(p["ops"], e.ops);
    EXPECT_EQ(p["errors"], 0);
    EXPECT_EQ(p["items"], e.items);
    EXPECT_TRUE(p.contains("ops_per_sec"));
    EXPECT_LE(p["p50_ms"], p["p99_ms"]);
    // The server runs as a thread of this process, so the pid passed above samples the test
    // itself.
    EXPECT_GT(p["server"]["rss_after_kb"], 0);
  }
  EXPECT_EQ(doc["errors"], 0);
  EXPECT_EQ(doc["scenario"]["share_with"], std::atoi(GetParam()));
  // Chat and messages go at a set rate, so their latency counts from the intended sends;
  // the searches of this scenario have no interval and are a closed loop.
  for (const char* name : {"chat", "message"}) {
    EXPECT_EQ(phases[name]["paced"], true) << name;
    EXPECT_EQ(phases[name]["latency_from"], "intended send") << name;
    EXPECT_EQ(phases[name]["intended_per_sec"], 1000) << name;
    EXPECT_TRUE(phases[name]["service"].is_object()) << name;
  }
  EXPECT_EQ(phases["search"]["paced"], false);
  EXPECT_EQ(phases["search"]["latency_from"], "send");
  EXPECT_TRUE(phases["search"]["intended_per_sec"].is_null());
  // Six searches on loopback take well under one second.
  EXPECT_EQ(phases["search"]["short"], true);
  // The version line came in Latin-1; the report holds it as valid UTF-8.
  EXPECT_EQ(doc["server_version"], "VERSION FakeNap 0.1 caf\xef\xbf\xbd");
  EXPECT_TRUE(std::regex_match(doc["started_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << doc["started_at"];
  EXPECT_FALSE(doc["revision"].get<std::string>().empty());
  EXPECT_GE(doc["tool_cpu_s"], 0);
  EXPECT_NE(run.output.find("server: VERSION FakeNap 0.1"), std::string::npos) << run.output;

  EXPECT_EQ(server.logins, 3);
  EXPECT_EQ(server.pongs, 3);
  EXPECT_EQ(server.valid_files, 15);
  // front() is evaluated only when the check fails, and then the list has an entry.
  EXPECT_TRUE(server.invalid_files.empty()) << server.invalid_files.front();
  EXPECT_EQ(server.searches, 6);
  EXPECT_EQ(server.browses, 2);
  EXPECT_EQ(server.channel_lines, 6);
  EXPECT_EQ(server.private_messages, 4);
  for (const auto& nick : server.nicks) EXPECT_LE(nick.size(), 19u) << nick;
  EXPECT_NE(run.output.find("search"), std::string::npos) << "no table in: " << run.output;
}

// Test names may hold only letters, digits and underscores; these become With870 and With100.
INSTANTIATE_TEST_SUITE_P(ShareCommands, LoadToolShareTest, ::testing::Values("870", "100"),
                         [](const auto& info) { return std::string("With") + info.param; });

TEST_F(LoadToolTest, ReportRecordsEveryOptionTyped) {
  FakeNapServer server({});
  auto args = Base(server.port());
  for (const char* a : {"--clients", "2", "--search-interval", "5", "--zipf", "0.5", "--password", "s3cret"}) {
    args.push_back(a);
  }
  const ToolRun run = RunTool(args);
  server.Stop();
  ASSERT_EQ(run.status, 0) << run.output;
  json doc = ReadJson();
  json& scenario = doc["scenario"];
  // Each option of --help has its member, named after it (with units where it has one).
  const ToolRun help = RunTool({"--help"});
  // Only a line indented by two blanks counts as an option, not a flag mentioned inside a
  // description.
  const std::regex option(R"(\n  --([a-z-]+))");
  int options = 0;
  for (std::sregex_iterator it(help.output.begin(), help.output.end(), option), end; it != end; ++it) {
    std::string name = (*it)[1];
    if (name == "help" || name == "version") continue;
    ++options;
    for (char& ch : name) ch = ch == '-' ? '_' : ch;
    bool found = false;
    // Comparing the start lets search_interval match search_interval_ms, and password match
    // password_given.
    for (const auto& [key, value] : scenario.items()) found = found || key.rfind(name, 0) == 0;
    EXPECT_TRUE(found) << "--" << name << " is not in " << scenario.dump();
  }
  // Without this, a help text the pattern does not fit would pass with nothing checked.
  EXPECT_GT(options, 30);
  EXPECT_EQ(scenario["clients"], 2);
  EXPECT_TRUE(scenario["clients"].is_number_unsigned());
  EXPECT_EQ(scenario["search_interval_ms"], 5);
  EXPECT_EQ(scenario["zipf"], 0.5);
  EXPECT_EQ(scenario["connect_only"], false);
  EXPECT_TRUE(scenario["server_pid"].is_null());
  EXPECT_EQ(scenario["host"], "127.0.0.1");
  EXPECT_EQ(scenario["json"], JsonPath());
  EXPECT_EQ(scenario["nick_prefix"].get<std::string>().rfind("ld", 0), 0u);  // the one chosen for the run
  // A password is a secret even here: only whether one was given.
  EXPECT_EQ(scenario["password_given"], true);
  // Searches the whole report, so the password may not turn up under another member either.
  EXPECT_EQ(doc.dump().find("s3cret"), std::string::npos);
}

TEST_F(LoadToolTest, SearchWithoutEndOfSearchIsAnError) {
  FakeNapServer server({.refuse_logins = false, .answer_searches = false});
  auto args = Base(server.port());
  for (const char* a : {"--clients", "2", "--searchers", "1", "--searches", "2", "--timeout", "200"}) args.push_back(a);
  const ToolRun run = RunTool(args);
  server.Stop();
  EXPECT_EQ(run.status, 1) << run.output;
  json doc = ReadJson();
  json& search = doc["phases"]["search"];
  EXPECT_EQ(search["ops"], 0);
  EXPECT_EQ(search["errors"], 2);
  EXPECT_EQ(search["error_kinds"]["timeout"], 2);
  // The second search was still sent after the first had timed out.
  EXPECT_EQ(server.searches, 2);
}

TEST_F(LoadToolTest, RefusedLoginsAreErrorsAndLaterWorkIsNotRun) {
  FakeNapServer server({.refuse_logins = true, .answer_searches = true});
  auto args = Base(server.port());
  for (const char* a : {"--clients", "3", "--searchers", "1", "--searches", "2"}) args.push_back(a);
  const ToolRun run = RunTool(args);
  server.Stop();
  EXPECT_EQ(run.status, 1) << run.output;
  json doc = ReadJson();
  json& login = doc["phases"]["login"];
  EXPECT_EQ(login["ops"], 0);
  EXPECT_EQ(login["errors"], 3);
  EXPECT_EQ(login["error_kinds"]["refused"], 3);
  EXPECT_NE(login["first_error"].get<std::string>().find("ログインできません"), std::string::npos);
  // The one searcher's 2 searches are reported as errors instead of vanishing, and the server saw
  // none of them.
  EXPECT_EQ(doc["phases"]["search"]["error_kinds"]["not run"], 2);
  EXPECT_EQ(server.searches, 0);
}

TEST_F(LoadToolTest, ConnectOnlyHoldsTheConnectionsIdle) {
  FakeNapServer server({});
  auto args = Base(server.port());
  // Files and searchers are asked for as well, to show that --connect-only leaves their phases
  // out.
  for (const char* a : {"--clients", "4", "--connect-only", "--hold", "0.2", "--files", "3", "--searchers", "2"}) {
    args.push_back(a);
  }
  const ToolRun run = RunTool(args);
  server.Stop();
  EXPECT_EQ(run.status, 0) << run.output;
  json doc = ReadJson();
  json& phases = doc["phases"];
  EXPECT_EQ(phases["login"]["ops"], 4);
  EXPECT_EQ(phases["hold"]["counters"]["connections held"], 4);
  EXPECT_FALSE(phases.contains("share"));
  EXPECT_FALSE(phases.contains("search"));
  EXPECT_EQ(server.valid_files, 0);
}

TEST_F(LoadToolTest, UnreachableServerCountsConnectErrors) {
  // A port that was just free: nothing listens there.
  int port = 0;
  {
    // The probe's destructor closes the listener at the end of this block, which frees the port.
    FakeNapServer probe({});
    port = probe.port();
  }
  auto args = Base(port);
  for (const char* a : {"--clients", "2"}) args.push_back(a);
  const ToolRun run = RunTool(args);
  EXPECT_EQ(run.status, 1) << run.output;
  json doc = ReadJson();
  json& phases = doc["phases"];
  EXPECT_EQ(phases["connect"]["errors"], 2);
  EXPECT_EQ(phases["login"]["error_kinds"]["not run"], 2);
}

TEST_F(LoadToolTest, StuckServerStillLetsTheRunEnd) {
  // A listener that never accepts: a few connects complete into its backlog, the rest
  // hang, and nothing is ever answered.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A backlog of 0 still lets the kernel complete a connect or so without an accept.
  ASSERT_EQ(listen(fd, 0), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  auto args = Base(ntohs(addr.sin_port));
  for (const char* a : {"--clients", "6", "--timeout", "300", "--parallel", "6"}) args.push_back(a);
  const ToolRun run = RunTool(args);
  close(fd);
  EXPECT_EQ(run.status, 1) << run.output;
  json doc = ReadJson();
  json& connect = doc["phases"]["connect"];
  json& login = doc["phases"]["login"];
  // How many connects get through is up to the kernel, so only the sum is fixed.
  EXPECT_EQ(connect["ops"].get<double>() + connect["errors"].get<double>(), 6);
  EXPECT_EQ(login["ops"], 0);
  EXPECT_EQ(login["errors"], 6);
  // Just the clients that connected can wait for a login reply in vain; the others also give a
  // login error, but of another kind.
  EXPECT_EQ(login["error_kinds"]["timeout"], connect["ops"]);
}

TEST_F(LoadToolTest, HelpNamesTheScenarioFlagsAndBadOptionsFail) {
  const ToolRun help = RunTool({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* flag : {"--host", "--port", "--clients", "--files", "--searchers", "--searches", "--server-pid",
                           "--json", "--share-with", "--connect-only", "--hold", "--chatters", "--messages",
                           "--timeout", "--duration"}) {
    EXPECT_NE(help.output.find(flag), std::string::npos) << flag;
  }
  struct Bad {
    std::vector<std::string> args;
  };
  // Status 2 means the options were rejected, as opposed to 1 for a run that had errors. The cases
  // cover values out of range, a missing value, an unknown flag and unusable nick prefixes.
  for (const Bad& bad : {Bad{{"--clients", "0"}}, Bad{{"--share-with", "200"}}, Bad{{"--port"}},
                         Bad{{"--no-such-flag"}}, Bad{{"--nick-prefix", "bad!nick"}},
                         Bad{{"--nick-prefix", "averyveryverylongprefix"}}, Bad{{"--speed", "11"}}}) {
    const ToolRun run = RunTool(bad.args);
    EXPECT_EQ(run.status, 2) << bad.args.front() << ": " << run.output;
  }
}

}  // namespace
}  // namespace velkor
