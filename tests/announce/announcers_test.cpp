// The announcers against a fake server-list service on loopback: the login with the MD5
// answer, the report of address and port, statistics at the configured delay, the 60-second
// supervision (silent service, full server, reconnects), refusals, and what the window and
// the shutdown do. Time moves only with the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "announce/announce.h"
#include "announce/fake_list_service.h"
#include "config/message_ids.h"
#include "core/window_protocol.h"
#include "net/socket.h"
#include "server/server.h"
#include "support/test_server.h"

namespace velkor {
namespace {

using test::FakeListService;
using test::Md5UpperHex;
using test::TestServer;

// Names one of the two services a test can run against. Rig uses it to choose the configuration
// section, the announcer and the settings, so the same test body can serve both.
struct Service {
  // Also becomes the last part of the test name in the parameterised tests, so it must be valid
  // there.
  const char* section;
  bool dagsta;
};

constexpr Service kNapigator{"Napigator", false};
constexpr Service kDagsta{"Dagsta", true};

// A server whose announcer for one service talks to a fake service. `keys` are more lines
// of the service's section (a later line of a key does not override an earlier one, so
// the defaults below come last); `more` is the rest of the configuration.
class Rig {
 public:
  // Members are built in the order they are declared, not the order written here. The fake service
  // must already have its port when Config builds the text for the server, which is why fake and
  // service_ stand above ts.
  explicit Rig(Service service, const std::string& keys = {}, const std::string& more = {})
      : service_(service), ts(Config(service, fake.port(), keys, more)) {}

  // Outlives ts, since members are destroyed in reverse order, so the server is gone before the
  // service it talks to.
  FakeListService fake;

 private:
  Service service_;

 public:
  TestServer ts;

  Server& s() { return ts.server(); }
  // Looked up on each call from the service flag; config() below makes the same choice for the
  // settings.
  Announcer& a() { return service_.dagsta ? s().announce->dagsta : s().announce->napigator; }
  AnnouncerSettings& config() { return service_.dagsta ? s().settings.dagsta : s().settings.napigator; }

  // One loop pass with the service answering before and after it.
  void Step() {
    fake.Poll();
    ts.Pump();
    fake.Poll();
  }
  // Tests the condition before each pass and once more after the last. The manual clock stands
  // still meanwhile, so waiting here for the announcer's thread or for socket data does not bring
  // a timer nearer.
  bool StepUntil(const std::function<bool()>& done, int attempts = 300) {
    for (int i = 0; i < attempts; ++i) {
      if (done()) return true;
      Step();
    }
    return done();
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) Step();
  }
  // Moves the clock first and then runs one pass, so whatever has fallen due is handled before the
  // call returns.
  void Advance(uint32_t ms) {
    ts.clock().Advance(ms);
    Step();
  }
  // Listed for the `times`th time: the service took the address and, right after it, a
  // statistics line.
  bool LoggedIn(int times = 1) {
    return StepUntil([&] {
      // The count is tested first, and with at least one IPPORT line received, lines().back() has
      // something to refer to. Requiring STATS as the last line keeps a second login from being
      // reported before its statistics arrive.
      return fake.Count("IPPORT ") >= times && fake.lines().back().rfind("STATS ", 0) == 0 && a().socket() >= 0;
    });
  }

  std::vector<std::string> Log() {
    // Brings the log up to date before the lines are copied; without it the newest ones could be
    // missed.
    s().SyncLog();
    return ts.frontend().log_lines;
  }
  // Counts the lines that end with the text, so whatever a log line puts in front of the message
  // does not matter. Counting instead of searching lets tests show that something was logged once
  // and not again.
  int Logged(const std::string& text) {
    int n = 0;
    for (const std::string& line : Log())
      if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) n++;
    return n;
  }
  // Builds the expected text from the server's own message table, so the tests do not repeat its
  // wording.
  std::string Text(int id, const MsgArg& a1 = {}, const MsgArg& a2 = {}) { return s().messages.Msg5(id, a1, a2); }
  // Holds the message numbers of the chosen service, which lets the tests for both services check
  // the log without asking which one is running.
  const AnnouncerKind& kind() { return a().kind(); }

 private:
  static std::string Config(Service service, uint16_t port, const std::string& keys, const std::string& more) {
    // The first line of a key wins. With keys "Port=\n" the section holds an empty Port and later
    // the fake service's port, and the empty one counts. That is how tests replace or blank a
    // default.
    return more + "\n[" + service.section + "]\n" + keys + "Host=127.0.0.1\nPort=" + std::to_string(port) +
           "\nUser=velkor\nPassword=secret\nEnabled=1\nReportIP=10.1.2.3\n";
  }
};

// Joins the contents of all files whose names start with the prefix, in whatever order the
// directory gives them. That is enough for searching; no matching file gives an empty string.
std::string FileText(const std::string& dir, const std::string& prefix) {
  std::string all;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string().rfind(prefix, 0) != 0) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    all += ss.str();
  }
  return all;
}

class BothServices : public ::testing::TestWithParam<Service> {};

// The last argument names each instance after its section, so a failure shows which service it
// belongs to.
INSTANTIATE_TEST_SUITE_P(Announcers, BothServices, ::testing::Values(kNapigator, kDagsta),
                         [](const auto& info) { return std::string(info.param.section); });

// ---------------------------------------------------------------- the main path

TEST_P(BothServices, LogsInWithTheSaltedPasswordAndReportsAddressPortAndStatistics) {
  Rig r(GetParam());
  Server& s = r.s();
  s.totals.users.local_users = 7;
  s.totals.shares.LocalFiles = 42;
  // Larger than 32 bits can hold, so a byte count cut short on its way to the STATS line would
  // show.
  s.totals.shares.LocalBytes = 123456789012ull;
  s.totals.users.total_users = 7;
  s.totals.shares.NetworkFiles = 42;
  s.totals.shares.NetworkBytes = 123456789012ull;
  ASSERT_TRUE(r.LoggedIn());

  // The answer is the MD5 of the salt followed directly by the password. The salt "a1b2c3" is the
  // text after the code in the welcome "220 a1b2c3".
  const std::string hash = Md5UpperHex("a1b2c3secret");
  const std::string port = std::to_string(r.ts.port());
  const std::vector<std::string> expected = {
      "USER velkor",
      "PASS " + hash,
      "IPPORT localhost 10.1.2.3 " + port,
      "STATS localhost 7 42 0 123456789012 0",
  };
  // Compares the whole conversation, so an extra, missing or reordered line fails too.
  EXPECT_EQ(r.fake.lines(), expected);

  const AnnouncerKind& k = r.kind();
  // Each text must appear exactly once. The PASS line is logged with asterisks, and a host given
  // as an address is still logged as resolved, to itself.
  for (const std::string& text :
       {r.Text(k.connecting), r.Text(k.resolved, "127.0.0.1", "127.0.0.1"), r.Text(k.connected),
        r.Text(k.reply, "220 a1b2c3"), r.Text(k.send, "USER velkor"), r.Text(k.reply, "300 password please"),
        r.Text(k.send, "PASS *****"), r.Text(k.reply, "201 logged in"), r.Text(k.send, "IPPORT localhost 10.1.2.3 " + port),
        r.Text(k.send, "STATS localhost 7 42 0 123456789012 0")})
    EXPECT_EQ(r.Logged(text), 1) << text;
  // LoggedIn returns as soon as the service has the STATS line, so the reply to it may still be on
  // its way.
  ASSERT_TRUE(r.StepUntil([&] { return r.Logged(r.Text(k.reply, "200 stats updated.")) == 1; }));

  // Neither the password nor its answer reaches the window or a log file.
  for (const std::string& line : r.Log()) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    EXPECT_EQ(line.find(hash), std::string::npos) << line;
  }
  for (const char* file : {"server-", "debug.log"}) {
    // Read from disk after r.Log() has synchronised the log, so the lines checked above have had
    // their chance to reach the files.
    std::string text = FileText(r.ts.program_dir(), file);
    EXPECT_EQ(text.find("secret"), std::string::npos) << file;
    EXPECT_EQ(text.find(hash), std::string::npos) << file;
  }
}

TEST_P(BothServices, SendsStatisticsEveryDelayAndNothingInBetween) {
  Rig r(GetParam(), "Delay=120000\n");
  ASSERT_TRUE(r.LoggedIn());
  r.s().totals.users.local_users = 3;  // the half-minute count makes it the network's figure

  r.Advance(60001);  // a supervision point, not yet a statistics line
  r.Steps(5);
  EXPECT_EQ(r.fake.Count("STATS "), 1);
  // 60001 + 59999 = 120000, exactly the delay. The line goes out only when more than the delay has
  // passed, so it takes one more millisecond.
  r.Advance(59999);  // 120000 since the last line: not more
  r.Steps(5);
  EXPECT_EQ(r.fake.Count("STATS "), 1);
  r.Advance(1);
  ASSERT_TRUE(r.StepUntil([&] { return r.fake.Count("STATS ") == 2; }));
  EXPECT_EQ(r.fake.Last("STATS "), "STATS localhost 3 0 0 0 0");
  r.Advance(120001);
  ASSERT_TRUE(r.StepUntil([&] { return r.fake.Count("STATS ") == 3; }));
  // Still the first connection: statistics are sent over the existing login, not a new one.
  EXPECT_EQ(r.fake.accepted(), 1);
}

TEST_P(BothServices, ADelayBelowAMinuteSendsStatisticsEveryMinute) {
  Rig r(GetParam(), "Delay=1000\n");
  ASSERT_TRUE(r.LoggedIn());
  // Two halves make exactly 60000, which is not yet past the minute. The configured 1000 has run
  // out long before, but statistics go out only at a supervision point, so the minute is the
  // shortest interval.
  r.Advance(30000);
  r.Advance(30000);
  r.Steps(5);
  EXPECT_EQ(r.fake.Count("STATS "), 1);
  r.Advance(1);
  ASSERT_TRUE(r.StepUntil([&] { return r.fake.Count("STATS ") == 2; }));
}

TEST_P(BothServices, ReconnectsAtTheNextSupervisionPointAfterTheServiceCloses) {
  Rig r(GetParam());
  ASSERT_TRUE(r.LoggedIn());
  r.fake.Hangup();
  ASSERT_TRUE(r.StepUntil([&] { return r.a().socket() < 0; }));
  EXPECT_EQ(r.Logged(r.Text(r.kind().disconnect)), 1);

  // 59000 and the 1001 below make 60001, just past the minute. Until then the lost connection is
  // left alone.
  r.Advance(59000);
  r.Steps(5);
  EXPECT_EQ(r.fake.accepted(), 1);
  EXPECT_FALSE(r.a().connecting());
  r.Advance(1001);
  ASSERT_TRUE(r.LoggedIn(2));
  EXPECT_EQ(r.fake.accepted(), 2);
  EXPECT_EQ(r.fake.Count("USER "), 2);
  EXPECT_EQ(r.Logged(r.Text(r.kind().connected)), 2);
}

TEST_P(BothServices, DropsAServiceThatDoesNotGreetWithinAMinuteAndTriesAgain) {
  Rig r(GetParam());
  // The service accepts the connection but says nothing, so only the supervision can end it.
  r.fake.welcome.clear();
  ASSERT_TRUE(r.StepUntil([&] { return r.a().socket() >= 0 && r.fake.accepted() == 1; }));
  // Exactly a minute is still allowed; the single millisecond added below is what drops the
  // connection.
  r.Advance(60000);
  r.Steps(5);
  EXPECT_GE(r.a().socket(), 0);
  EXPECT_EQ(r.Logged(r.Text(r.kind().nowelcome)), 0);

  r.Advance(1);
  EXPECT_EQ(r.Logged(r.Text(r.kind().nowelcome)), 1);
  EXPECT_EQ(r.Logged(r.Text(r.kind().disconnect)), 1);
  // The same check connects again; this time the service greets.
  r.fake.welcome = "220 a1b2c3";
  r.ts.clock().Advance(5001);  // the dropped socket's delayed close
  ASSERT_TRUE(r.LoggedIn());
  EXPECT_EQ(r.fake.accepted(), 2);
  EXPECT_EQ(r.Logged(r.Text(r.kind().connecting)), 2);
}

// ---------------------------------------------------------------- replies

TEST(Announcers, RepliesAreActedOnByTheirCode) {
  // One scripted answer to USER and the reaction expected. The rows at the edges carry the rule:
  // 399 changes nothing, 400 and 1000 are refusals answered with QUIT, and 1001 closes the
  // connection without a word. Text that is no number closes it as well and is the only kind
  // logged as an error.
  struct Case {
    const char* reply;  // the service's answer to USER
    bool quit;          // we say QUIT (and the service then says good-bye)
    bool closed;        // we end up disconnected
    bool error;         // logged as an error
  };
  const Case cases[] = {
      {"400 list is full", true, true, false},
      {"401 unknown user", true, true, false},
      {"1000 odd but refusing", true, true, false},
      {"1001 out of range", false, true, false},
      {"-2 negative", false, true, false},
      {"221 go away", false, true, false},
      {"nonsense", false, true, true},
      {"", false, true, true},  // a line of nothing but its end is no number either
      {"150 later", false, false, false},
      {"399 below the refusals", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Rig r(kNapigator);
    std::string reply = c.reply;
    // Answers USER only and returns nothing for other lines. The reply is captured by copy, so the
    // function does not depend on the loop's variable.
    r.fake.answer = [reply](const std::string& line) -> std::optional<std::string> {
      if (line.rfind("USER ", 0) == 0) return reply.empty() ? std::string(" ") : reply;
      return std::nullopt;
    };
    ASSERT_TRUE(r.StepUntil([&] { return r.fake.Count("USER ") == 1; }));
    // Gives a wrong reaction time to show. Without these passes the rows that expect no reaction
    // could pass before the reply had been read.
    r.Steps(10);
    if (c.closed) {
      ASSERT_TRUE(r.StepUntil([&] { return r.a().socket() < 0; }));
    }
    EXPECT_EQ(r.a().socket() < 0, c.closed);
    EXPECT_EQ(r.fake.Count("QUIT"), c.quit ? 1 : 0);
    // None of these codes is the request for a password, so PASS must not follow, even where the
    // connection stays open.
    EXPECT_EQ(r.fake.Count("PASS "), 0);
    // The empty row is sent as a single space, but the error message is expected without it.
    const std::string chunk = reply.empty() ? "" : reply;
    EXPECT_EQ(r.Logged(r.Text(msg::NAPIGATOR_ERROR, chunk)), c.error ? 1 : 0);
    if (c.quit) {
      EXPECT_EQ(r.Logged(r.Text(msg::NAPIGATOR_REPLY, reply)), 1);
    }
  }
}

TEST(Announcers, AWrongPasswordIsRefusedAndAnsweredWithQuit) {
  Rig r(kDagsta);
  // Only the service's side changes. The announcer still hashes "secret", so the answers differ
  // and the login is refused before any address is reported.
  r.fake.password = "not-ours";
  ASSERT_TRUE(r.StepUntil([&] { return r.fake.Count("QUIT") == 1; }));
  ASSERT_TRUE(r.StepUntil([&] { return r.a().socket() < 0; }));
  EXPECT_EQ(r.fake.Count("IPPORT "), 0);
  EXPECT_EQ(r.Logged(r.Text(msg::DAGSTA_REPLY, "402 wrong password")), 1);
}

TEST(Announcers, AWelcomeWithoutSaltStillLogsInWithThePasswordAlone) {
  Rig r(kNapigator);
  r.fake.welcome = "220";
  // Both sides must drop the salt; otherwise the service would expect a different hash from the
  // one the announcer can work out.
  r.fake.salt.clear();
  ASSERT_TRUE(r.LoggedIn());
  EXPECT_EQ(r.fake.Last("PASS "), "PASS " + Md5UpperHex("secret"));
}

TEST(Announcers, TwoLinesInOneReadAreOneReplyWithTheFirstLinesCode) {
  Rig r(kNapigator);
  // On its own, 401 would be a refusal answered with QUIT. Here it arrives together with the
  // welcome, and only the 220 of the first line is acted on.
  r.fake.welcome = "220 s1\r\n401 ignored with the welcome";
  // The service accepts the login only if the announcer took "s1" alone as the salt and left out
  // the second line.
  r.fake.salt = "s1";
  ASSERT_TRUE(r.LoggedIn());
  EXPECT_EQ(r.fake.Count("QUIT"), 0);
  EXPECT_EQ(r.fake.Count("USER "), 1);
}

// ---------------------------------------------------------------- what is reported

TEST(Announcers, FakeIPReportsTheAddressAsOneNumberOnNapigatorOnly) {
  struct Case {
    Service service;
    const char* keys;
    const char* address;
  };
  const Case cases[] = {
      {kNapigator, "ReportIP=192.168.1.10\nFakeIP=1\n", "3232235786"},
      {kNapigator, "ReportIP=192.168.1.10\nFakeIP=0\n", "192.168.1.10"},
      {kNapigator, "ReportIP= 10.0.0.1 \nFakeIP=1\n", "167772161"},
      {kNapigator, "ReportIP=list-host.example\nFakeIP=1\n", "list-host.example"},
      {kDagsta, "ReportIP=192.168.1.10\nFakeIP=1\n", "192.168.1.10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.service.section) + " " + c.keys);
    Rig r(c.service, c.keys);
    ASSERT_TRUE(r.LoggedIn());
    EXPECT_EQ(r.fake.Last("IPPORT "), "IPPORT localhost " + std::string(c.address) + " " + std::to_string(r.ts.port()));
  }
}

TEST(Announcers, WithoutAnAddressForTheOwnNameTheLoopbackAddressIsReported) {
  Rig r(kNapigator, "ReportIP=\n");
  Server& s = r.s();
  s.settings.report_host = "own.invalid";
  // Has to come before the first pass, because the login needs the resolver's result for the
  // address it reports.
  s.net.report_host_resolver.Start("");  // a name that never gives an address
  ASSERT_TRUE(r.LoggedIn());
  EXPECT_EQ(r.fake.Last("IPPORT "), "IPPORT own.invalid 127.0.0.1 " + std::to_string(r.ts.port()));
  EXPECT_EQ(r.fake.Last("STATS "), "STATS own.invalid 0 0 0 0 0");
  EXPECT_EQ(r.Logged(r.Text(msg::NAPIGATOR_NORESOLVE, "own.invalid")), 1);
}

// ---------------------------------------------------------------- when nothing connects

TEST(Announcers, AnEmptyUserPasswordHostOrPortSwitchesTheServiceOff) {
  for (Service service : {kNapigator, kDagsta}) {
    for (const char* key : {"User", "Password", "Host", "Port"}) {
      SCOPED_TRACE(std::string(service.section) + " " + key);
      // The blank line comes before the default of the same key and therefore wins, while
      // Enabled=1 stays in the section.
      Rig r(service, std::string(key) + "=\n");
      r.Steps(5);
      // Passes a supervision point as well, so a connection tried only later would also be
      // noticed.
      r.Advance(60001);
      r.Steps(5);
      EXPECT_EQ(r.fake.accepted(), 0);
      // The server itself has cleared the switch that the configuration set.
      EXPECT_FALSE(r.config().enabled);
      EXPECT_EQ(r.Logged(r.Text(r.kind().connecting)), 0);
    }
  }
}

TEST(Announcers, ShippedSettingsConnectNowhere) {
  // Default-constructed, with no configuration read, so these are the built-in values.
  Settings shipped;
  for (const AnnouncerSettings* a : {&shipped.napigator, &shipped.dagsta}) {
    EXPECT_FALSE(a->enabled);
    EXPECT_TRUE(a->user.empty());
    EXPECT_TRUE(a->password.empty());
    // Names under .invalid never resolve.
    EXPECT_TRUE(a->host.ends_with(".invalid")) << a->host;
  }
  TestServer ts;
  ts.Advance(60001);
  EXPECT_FALSE(ts.server().announce->napigator.connecting());
  EXPECT_LT(ts.server().announce->napigator.socket(), 0);
  EXPECT_FALSE(ts.server().announce->dagsta.connecting());
  EXPECT_LT(ts.server().announce->dagsta.socket(), 0);
}

TEST(Announcers, AFailedConnectIsLoggedAndRetriedEveryMinute) {
  // A port that nothing listens on, so that loopback refuses the connection at once.
  const uint16_t closed = test::FreePort();
  Rig r(kNapigator, "Port=" + std::to_string(closed) + "\n");
  const std::string refused = r.Text(msg::NAPIGATOR_NOCONNECT, sock::ErrorText(ECONNREFUSED));
  // Waits for the attempt to be over as well as logged, so the retry below starts from a finished
  // one.
  ASSERT_TRUE(r.StepUntil([&] { return r.Logged(refused) == 1 && !r.a().connecting(); }));
  r.Advance(60000);
  r.Steps(5);
  EXPECT_EQ(r.Logged(r.Text(msg::NAPIGATOR_CONNECTING)), 1);
  r.Advance(1);
  ASSERT_TRUE(r.StepUntil([&] { return r.Logged(refused) == 2; }));
  EXPECT_EQ(r.Logged(r.Text(msg::NAPIGATOR_CONNECTING)), 2);
}

TEST(Announcers, AHostNameIsResolvedInTheThreadAndAnUnknownOneRetriedAMinuteAfterItsAnswer) {
  // Shared between the test and the announcer's thread, with the mutex guarding the other fields.
  // release holds lookups back until it is set and then stays set, so only the first one waits;
  // known decides whether the name has an address.
  struct Lookup {
    std::mutex m;
    std::condition_variable cv;
    bool release = false, known = false;
    int calls = 0;
  };
  auto lookup = std::make_shared<Lookup>();
  // Starts switched off, so that no lookup can begin before the resolver below is in place.
  Rig r(kDagsta, "Enabled=0\n");
  Server& s = r.s();
  // The first answer takes its time (the supervision meanwhile waits for it) and finds
  // nothing; the later ones are at once.
  s.announce->resolve = [lookup](const std::string& host) -> std::vector<std::string> {
    std::unique_lock lock(lookup->m);
    lookup->calls++;
    lookup->cv.wait(lock, [&] { return lookup->release; });
    if (host == "list.test" && lookup->known) return {"127.0.0.1"};
    return {};
  };
  auto calls = [&] {
    std::lock_guard lock(lookup->m);
    return lookup->calls;
  };
  s.settings.dagsta.host = "list.test";
  s.settings.dagsta.enabled = true;
  InitDagsta(s);
  r.Advance(50000);
  r.Advance(50000);
  // 100000 ms have gone by, more than a supervision interval, and the attempt is still the first
  // one. It is neither given up nor started a second time.
  EXPECT_TRUE(r.a().connecting());
  {
    std::lock_guard lock(lookup->m);
    lookup->release = true;
  }
  lookup->cv.notify_all();
  const std::string unresolved = r.Text(msg::DAGSTA_NORESOLVE, "list.test");
  ASSERT_TRUE(r.StepUntil([&] { return r.Logged(unresolved) == 1; }));
  r.Steps(10);
  // The minute runs from the time of the failed answer. At exactly 60000 there is still one
  // lookup, and the extra millisecond below brings the second.
  r.Advance(60000);
  r.Steps(5);
  EXPECT_EQ(calls(), 1);

  {
    std::lock_guard lock(lookup->m);
    lookup->known = true;
  }
  r.Advance(1);
  ASSERT_TRUE(r.LoggedIn());
  EXPECT_EQ(calls(), 2);
  EXPECT_EQ(r.Logged(r.Text(msg::DAGSTA_RESOLVED, "list.test", "127.0.0.1")), 1);
}

// ---------------------------------------------------------------- a full server, a hub

TEST(Announcers, AutoDisconnectLeavesTheListWhileFullAndComesBackTwentyBelowTheLimit) {
  Rig r(kNapigator, "AutoDisconnect=1\n");
  Server& s = r.s();
  s.settings.max_users = 100;
  ASSERT_TRUE(r.LoggedIn());
  // A reference to the server's own counter, so each assignment below changes what the next check
  // sees.
  uint32_t& local = s.totals.users.local_users;

  local = 99;
  r.Advance(60001);
  r.Steps(3);
  EXPECT_GE(r.a().socket(), 0);

  // Reaching the limit of 100 is enough; 99 above was not.
  local = 100;
  r.Advance(60001);
  EXPECT_LT(r.a().socket(), 0);
  EXPECT_EQ(r.Logged(r.Text(msg::NAPIGATOR_AUTODISCONNECT)), 1);
  EXPECT_EQ(r.Logged(r.Text(msg::NAPIGATOR_DISCONNECT)), 1);

  // Coming back takes fewer than 100 - 20 = 80 users, so 80 itself still keeps the server off the
  // list. The gap stops it from leaving and returning as single users come and go.
  for (uint32_t users : {100u, 90u, 80u}) {
    local = users;
    r.Advance(60001);
    r.Steps(5);
    EXPECT_FALSE(r.a().connecting()) << users;
    EXPECT_EQ(r.fake.accepted(), 1) << users;
  }
  // Leaving the list is logged once, not at every check while the server stays full.
  EXPECT_EQ(r.Logged(r.Text(msg::NAPIGATOR_AUTODISCONNECT)), 1);
  local = 79;
  // The clock does not move here: with 79 users the reconnect needs only further passes, not
  // another minute.
  r.Step();
  ASSERT_TRUE(r.LoggedIn(2));
  EXPECT_EQ(r.fake.accepted(), 2);
}

TEST(Announcers, WithoutAutoDisconnectAFullServerStaysListed) {
  Rig r(kNapigator);
  r.s().settings.max_users = 100;
  ASSERT_TRUE(r.LoggedIn());
  // Well over the limit, and the connection must still survive a supervision point.
  r.s().totals.users.local_users = 150;
  r.Advance(60001);
  r.Steps(3);
  EXPECT_GE(r.a().socket(), 0);
  EXPECT_EQ(r.Logged(r.Text(msg::NAPIGATOR_AUTODISCONNECT)), 0);
}

TEST(Announcers, ANetworkHubDoesNotConnectAgain) {
  Rig r(kDagsta);
  ASSERT_TRUE(r.LoggedIn());
  // Set while the connection is up, so only the reconnect is affected. Without it, the minute
  // below would bring a second connection, as in the reconnect test above.
  r.s().settings.network_hub = true;
  r.fake.Hangup();
  ASSERT_TRUE(r.StepUntil([&] { return r.a().socket() < 0; }));
  r.Advance(60001);
  r.Steps(5);
  EXPECT_FALSE(r.a().connecting());
  EXPECT_EQ(r.fake.accepted(), 1);
}

// ---------------------------------------------------------------- logging, window, shutdown

TEST(Announcers, WithItsLogSwitchOffTheServiceIsServedSilently) {
  Rig r(kNapigator, {}, "[Log]\nNapigator=0\n");
  // LoggedIn looks at what the service received, not at the log, so it shows the login worked
  // although nothing was logged.
  ASSERT_TRUE(r.LoggedIn());
  EXPECT_EQ(r.Logged(r.Text(msg::NAPIGATOR_CONNECTED)), 0);
  EXPECT_EQ(r.Logged(r.Text(msg::NAPIGATOR_SEND, "USER velkor")), 0);
}

TEST(Announcers, TheWindowSetsThePasswordAndDisconnects) {
  Rig r(kDagsta);
  ASSERT_TRUE(r.LoggedIn());
  Server& s = r.s();
  s.PostToWorker(WindowRequest::kSetDagstaPassword, "n3w-pass");
  s.PostToWorker(WindowRequest::kDisconnectAnnouncer, "dagsta");
  // Posted requests wait for the worker's next pass, and this one carries out both of them.
  r.Step();
  EXPECT_EQ(s.settings.dagsta.password, "n3w-pass");
  EXPECT_EQ(s.settings.napigator.password, "");
  EXPECT_LT(r.a().socket(), 0);

  // The next login, at the next supervision point, uses the new password.
  r.fake.password = "n3w-pass";
  r.Advance(60001);
  r.ts.clock().Advance(5001);  // the first connection's delayed close
  ASSERT_TRUE(r.LoggedIn(2));
  EXPECT_EQ(r.fake.Last("PASS "), "PASS " + Md5UpperHex("a1b2c3n3w-pass"));
  // A password set from the window must stay out of the log, just like one from the configuration.
  for (const std::string& line : r.Log()) EXPECT_EQ(line.find("n3w-pass"), std::string::npos) << line;
}

TEST(Announcers, ShutdownClosesTheConnection) {
  Rig r(kNapigator);
  ASSERT_TRUE(r.LoggedIn());
  r.ts.Stop();
  EXPECT_LT(r.a().socket(), 0);
  // Lets the service notice the closed connection; until it polls, it would still count itself as
  // connected.
  r.fake.Poll();
  EXPECT_FALSE(r.fake.connected());
}

TEST(Announcers, ShutdownDoesNotWaitForAConnectInProgress) {
  // Steps the announcer's thread through its lookup. entered tells the test that the thread is
  // inside, open lets it go on, and left tells the test that it is about to return.
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false, entered = false, left = false;
  };
  // Shared ownership keeps the gate alive for a thread that outlasts Stop, and its use count later
  // shows when that thread has let go.
  auto gate = std::make_shared<Gate>();
  Rig r(kNapigator, "Enabled=0\n");
  Server& s = r.s();
  s.announce->resolve = [gate](const std::string&) -> std::vector<std::string> {
    std::unique_lock lock(gate->m);
    gate->entered = true;
    gate->cv.notify_all();
    gate->cv.wait(lock, [&] { return gate->open; });
    gate->left = true;
    gate->cv.notify_all();
    return {"127.0.0.1"};
  };
  // The test and the server's resolver hold the gate; a running thread holds one more.
  const long idle = gate.use_count();
  s.settings.napigator.host = "list.test";
  s.settings.napigator.enabled = true;
  InitNapigator(s);
  {
    std::unique_lock lock(gate->m);
    // Without this wait, Stop could run before the thread had reached the lookup, and the test
    // would prove nothing.
    gate->cv.wait(lock, [&] { return gate->entered; });
  }
  r.ts.Stop();  // returns while the thread is still inside the lookup
  // A Stop that waited for the thread would hang before this line, since the gate is opened only
  // below.
  EXPECT_FALSE(r.a().connecting());
  {
    std::unique_lock lock(gate->m);
    gate->open = true;
    gate->cv.notify_all();
    gate->cv.wait(lock, [&] { return gate->left; });
  }
  // The thread let go ends without connecting: once it has dropped its copy of the
  // resolver, a connect of its own would already wait in the service's backlog.
  while (gate.use_count() > idle) std::this_thread::yield();
  r.fake.Poll();
  // The lookup did return an address, so it is the shutdown that keeps the thread from connecting.
  EXPECT_EQ(r.fake.accepted(), 0);
}

}  // namespace
}  // namespace velkor
