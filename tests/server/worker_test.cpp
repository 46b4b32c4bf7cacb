// The worker: the cooperative pause, the periodic tasks on the manual clock, the window
// queue and the shutdown sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/headless_frontend.h"
#include "server/server.h"
#include "core/enums.h"
#include "share/extensions.h"
#include "support/test_client.h"
#include "support/session.h"
#include "support/test_server.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/users.h"
#include "share/share.h"

namespace velkor {
namespace {

using test::TestServer;

// Pins the counter recurrence with the pause enabled: add 10, xor with 30000, reduce modulo the
// divisor, then add one if the remainder is above 200.
TEST(Yield, FollowsTheCounterArithmetic) {
  TestServer ts("CPUUsage5=10000\n");
  Server& s = ts.server();
  s.settings.max_cpu_disable = false;
  // The divisor is also set directly, so the expected values below depend on this number and not
  // on how the configuration line is read.
  s.settings.max_cpu_usage = 10000;
  s.YieldCounter = 0;
  s.Yield();
  // ((0 + 10) xor 30000) mod 10000 = 30010 mod 10000 = 10 ... then 10 <= 20: a 10 ms pause.
  EXPECT_EQ(s.YieldCounter, static_cast<uint16_t>((10 ^ 30000) % 10000));
  s.YieldCounter = 500;
  s.Yield();
  // 510 xor 30000 is 29902, and modulo 10000 that leaves 9902. This is above 200, so the counter
  // must end at 9903; the first call stayed at 10 and got no extra one.
  uint16_t expected = static_cast<uint16_t>(((500 + 10) ^ 30000) % 10000);
  if (expected > 200) expected++;
  EXPECT_EQ(s.YieldCounter, expected);
}

// A divisor of 0 would make the modulo undefined, so 500 stands in for it: 30010 modulo 500 is 10.
TEST(Yield, DivisorFallsBackTo500AndSmallDivisorsAlwaysPause) {
  TestServer ts;
  Server& s = ts.server();
  s.settings.max_cpu_disable = false;
  s.settings.max_cpu_usage = 0;
  s.YieldCounter = 0;
  s.Yield();
  EXPECT_EQ(s.YieldCounter, static_cast<uint16_t>((10 ^ 30000) % 500));
  s.settings.max_cpu_usage = 150;
  // The counter feeds back into itself, so many rounds are run. A remainder modulo 150 is at most
  // 149 and never reaches the extra increment above 200, which keeps the counter below the
  // divisor.
  for (int i = 0; i < 1000; ++i) {
    s.Yield();
    EXPECT_LT(s.YieldCounter, 150);
  }
}

TEST(Yield, DisabledNeverTouchesTheCounter) {
  TestServer ts;
  Server& s = ts.server();
  s.settings.max_cpu_disable = true;
  // An arbitrary non-zero start value: a reset to 0 would show up as clearly as a step of the
  // recurrence.
  s.YieldCounter = 77;
  s.Yield();
  EXPECT_EQ(s.YieldCounter, 77);
}

TEST(Worker, StartupLogEndsWithTheLoop) {
  TestServer ts;
  std::string log = ts.dir().Read("startup.log");
  EXPECT_NE(log.find("mainform::create: RUNNING !!!!!\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("thread::create: inherited Create(false);\r\n"), std::string::npos);
  EXPECT_NE(log.find("thread::execute: starting loop\r\n"), std::string::npos);
  // This also proves that the sockets line exists, because a failed find returns npos, the largest
  // value, and the comparison would fail.
  EXPECT_LT(log.find("thread::execute: creating sockets"), log.find("thread::execute: starting loop"));
}

TEST(Worker, EmptyFolderGetsConfigAndTextFiles) {
  test::TempDir dir;
  ManualClock clock;
  test::RecordingFrontend fe;
  {
    // The inner scope destroys the server before the folder is checked, while the folder, clock
    // and frontend it was given are still alive.
    Server s(dir.path(), clock, fe);
    s.CreateWindowState();
  }
  EXPECT_TRUE(dir.Exists("config"));
  EXPECT_TRUE(dir.Exists("english.lng"));
  EXPECT_TRUE(dir.Exists("velkor.msg"));
}

TEST(Worker, ShutdownWritesItsStepsInOrderToDebugLogOnly) {
  TestServer ts;
  ts.Stop();
  std::string debug = ts.dir().Read("debug.log");
  // A selection of the steps; their complete sequence is pinned by the test that compares the tail
  // of debug.log.
  std::vector<std::string> steps = {"ShutDown - start debug", "ShutDown - 1", "ShutDown - 2", "ShutDown - 10",
                                    "ShutDown - saving IPs", "ShutDown - saving clientstats", "ShutDown - 15",
                                    "ShutDown - ok"};
  size_t at = 0;
  for (const std::string& step : steps) {
    // Each search starts where the previous step was found, so a step written too early is not
    // accepted. The line end is part of the key; without it "ShutDown - 1" would also match
    // "ShutDown - 10".
    size_t found = debug.find(step + "\r\n", at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << debug;
    at = found;
  }
  for (const std::string& line : ts.frontend().log_lines) EXPECT_EQ(line.find("ShutDown - "), std::string::npos);
  EXPECT_TRUE(ts.frontend().closed);
}

TEST(Worker, WindowQueueRecordsRunAsConsoleCommands) {
  TestServer ts;
  Server& s = ts.server();
  s.PostToWorker(10123);  // any other record: a command of the console user
  ts.Pump();
  bool seen = false;
  // The answer to command 10123 is 10124 with five values. All console lines are scanned because
  // others may have been printed before it.
  for (const std::string& line : ts.frontend().console) seen = seen || line == "10124 0 0 0 0 0";
  EXPECT_TRUE(seen);
}

TEST(Worker, StatisticsLineIsWrittenEveryMinuteWhenEnabled) {
  TestServer ts("[Log]\nWriteStats=1\n");
  // The first advance makes the 30-second work due but not the minute's, so no file may exist yet.
  // The second brings the clock to 60002 ms, just past the minute.
  ts.Advance(30001);
  EXPECT_FALSE(ts.dir().Exists("serverstats"));
  ts.Advance(30001);
  std::string stats = ts.dir().Read("serverstats");
  ASSERT_FALSE(stats.empty());
  EXPECT_EQ(stats.back(), '\n');
  // Lines of this file end in a bare line feed, unlike those of startup.log and debug.log, which
  // end in CR LF.
  EXPECT_NE(stats[stats.size() - 2], '\r');
  size_t commas = 0;
  // Commas are counted over the whole file, so 17 also proves that exactly one line was written;
  // two lines would give 34.
  for (char ch : stats) commas += ch == ',';
  EXPECT_EQ(commas, 17u);  // eighteen values
}

TEST(Worker, SaveStepLogsSavingData) {
  TestServer ts;
  // No time passes here: the save is triggered by the posted record alone and handled in the next
  // pump.
  ts.server().PostToWorker(WindowRequest::kSaveAll);
  ts.Pump();
  bool seen = false;
  for (const std::string& line : ts.frontend().log_lines)
    seen = seen || line.find(ts.server().Msg(104)) != std::string::npos;
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

// One client logs in and the other only connects, so the test separates an open connection from a
// logged-in user. The clock stands at 59 s for the first check and at 61 s for the second, on
// either side of the 60000 ms interval.
TEST(Worker, StatisticsBroadcastReachesLoggedInUsersOnly) {
  TestServer ts("Stats=60000\n");
  test::TestClient in, out;
  ASSERT_TRUE(test::ConnectAs(ts, in, "watcher"));
  ASSERT_TRUE(out.Connect(ts.port()));
  ts.Pump(2);
  ts.clock().Advance(59000);
  ts.Pump(2);
  EXPECT_FALSE(in.ReadUntil(214, ts.pump(), 3));
  ts.clock().Advance(2000);
  std::optional<test::Packet> p = in.ReadUntil(214, ts.pump());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->payload, std::to_string(ts.server().totals.users.total_users) + " 0 0");
  // Checked after the logged-in client has its packet, so the broadcast has already happened and
  // silence here means that this connection was left out.
  EXPECT_FALSE(out.ReadUntil(214, ts.pump(), 3));
}

TEST(Worker, AnnouncementGoesToUsersWhoDidNotSwitchItOff) {
  TestServer ts("[Announcements]\nEnabled=1\nTimer=60\nUser=Bot\n");
  // The text is put straight into the running settings, so the test needs no announcement file.
  ts.server().settings.announcements.lines = {"hello everybody"};
  test::TestClient a, b;
  ASSERT_TRUE(test::ConnectAs(ts, a, "alice"));
  TLocalUser* quiet = test::ConnectAs(ts, b, "bob");
  ASSERT_TRUE(quiet);
  quiet->OnlineUser->UserFlags |= 1u << 3;  // no announcements
  // The timer of 60 counts seconds: 61000 ms is just past it.
  ts.clock().Advance(61000);
  ts.Pump(2);
  std::optional<test::Packet> p = a.ReadUntil(628, ts.pump());
  ASSERT_TRUE(p);
  // The payload is the configured user name, a space and the line.
  EXPECT_EQ(p->payload, "Bot hello everybody");
  EXPECT_FALSE(b.ReadUntil(628, ts.pump(), 3));
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

// A server of the test's own, for frontends other than the recording one.
template <class FrontendType>
struct OwnServer {
  // Declaration order matters: members are destroyed in reverse, so the server goes first, while
  // its folder, clock and frontend still exist.
  test::TempDir dir;
  ManualClock clock;
  FrontendType frontend;
  std::unique_ptr<Server> server;

  // Arguments after the configuration text are forwarded to the frontend's constructor, for
  // frontend types that cannot be built without any.
  template <class... Args>
  explicit OwnServer(std::string extraConfig = {}, Args&&... frontendArgs)
      : frontend(std::forward<Args>(frontendArgs)...) {
    // The configuration must be on disk before the server reads it. The extra text follows the
    // [Server] keys, so lines without a section header of their own still belong to that section.
    dir.Write("config", "[Server]\nVersion=2.3.0\nPorts=" + std::to_string(test::FreePort()) +
                            "\nSocketsInterface=127.0.0.1\nReportHost=localhost\n" + extraConfig);
    server = std::make_unique<Server>(dir.path(), clock, frontend);
    // The start-up calls are made in this order; afterwards the test drives the worker itself
    // through LoopIteration.
    server->CreateWindowState();
    server->CreateThread();
    server->ExecuteStart();
  }
  // Stops and finishes the server before the members go. A test may already have called
  // ExecuteFinish, as the restart test does, so both calls must bear being repeated.
  ~OwnServer() {
    server->RequestStop();
    server->ExecuteFinish();
  }
};

// Throws from the window's side when told to.
class ThrowingFrontend : public test::RecordingFrontend {
 public:
  // Throws before running the step, so the step's work is not done in that call. The count is
  // lowered first: a value of 1 spoils exactly one call and the next one works again.
  void Synchronize(const std::function<void()>& step) override {
    if (throw_in_sync > 0) {
      --throw_in_sync;
      // An int is not a std::exception, so this reaches only a catch-all handler.
      if (throw_plain) throw 42;
      throw std::runtime_error("sync failed");
    }
    step();
  }
  void RefreshList(WindowRequest request, const std::string&) override {
    // Recorded before the throws, so requests that fail are listed too.
    refreshed.push_back(static_cast<int>(request));
    if (request == WindowRequest::kRefreshUsers) throw std::runtime_error("list failed");
    if (request == WindowRequest::kRefreshServers) throw 7;
  }
  int throw_in_sync = 0;
  bool throw_plain = false;
  std::vector<int> refreshed;
};

// True if some line contains the text; the match is by substring, because log lines may carry more
// than the text looked for.
bool Shows(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

TEST(Worker, ExceptionInAnIterationIsLoggedWithItsMarkerAndTheLoopGoesOn) {
  // Runs once with a std::runtime_error and once with a thrown int, since a handler for
  // std::exception alone would let the second escape from the loop.
  for (bool plain : {false, true}) {
    OwnServer<ThrowingFrontend> os;
    Server& s = *os.server;
    os.frontend.throw_in_sync = 1;  // the first Synchronize(SyncData), step 1480
    os.frontend.throw_plain = plain;
    s.LoopIteration();
    EXPECT_TRUE(s.Running());
    EXPECT_NE(os.dir.Read("debug.log").find("Exception in TMainThread.Execute()  pos=1480\r\n"), std::string::npos)
        << plain;
    // A command posted after the failure must be answered by the next iteration, which shows that
    // the loop still works and does not merely report itself as running.
    s.PostToWorker(10123);
    s.LoopIteration();
    EXPECT_TRUE(Shows(os.frontend.console, "10124 0 0 0 0 0")) << plain;
  }
}

TEST(Worker, WindowRecordThatFailsIsReportedAndTheNextOneIsHandled) {
  OwnServer<ThrowingFrontend> os;
  // The refresh requests posted at start (20002, 20004, 20006, ...) meet the first SyncData.
  os.server->LoopIteration();
  // 20004 and 20006 both throw from RefreshList, yet 20007 and the later ones follow in the same
  // iteration: a failure costs one record, not the rest of the queue.
  EXPECT_EQ(os.frontend.refreshed, (std::vector<int>{20002, 20004, 20006, 20007, 20008, 20009, 20015}));
  std::string debug = os.dir.Read("debug.log");
  EXPECT_NE(debug.find("Exception in SyncData (id1=20004, pos=1480) : list failed\r\n"), std::string::npos) << debug;
  // For 20006 the frontend throws an int, which carries no message, so only the text up to the
  // colon is checked.
  EXPECT_NE(debug.find("Exception in SyncData (id1=20006, pos=1480) : "), std::string::npos) << debug;
}

TEST(Worker, HalfMinuteTaskAdvancesItsTimestampByExactly30000) {
  TestServer ts;
  Server& s = ts.server();
  const uint32_t start = s.tasks.half_minute;
  ts.Advance(30000);
  EXPECT_EQ(s.tasks.half_minute, start);  // "more than" 30 s
  ts.Advance(7);
  // The timestamp moves by the period and not to the current time: at 30007 ms it reads 30000, so
  // small delays do not add up.
  EXPECT_EQ(s.tasks.half_minute, start + 30000);
  // Late by far more than a period: one period per iteration until caught up.
  ts.Advance(70000);
  // The clock is at 100007 ms. This iteration moves the stamp to 60000, the next finds 40007 ms
  // outstanding and moves it to 90000, and the last finds only 10007 ms and leaves it.
  EXPECT_EQ(s.tasks.half_minute, start + 60000);
  ts.Pump();
  EXPECT_EQ(s.tasks.half_minute, start + 90000);
  ts.Pump();
  EXPECT_EQ(s.tasks.half_minute, start + 90000);
}

TEST(Worker, ThreeMinuteTaskClearsTheRefusedAddresses) {
  TestServer ts;
  Server& s = ts.server();
  const uint32_t start = s.tasks.three_minutes;
  s.users->RefusedAddresses.insert("10.1.2.3");
  for (int i = 0; i < 6; ++i) ts.Advance(30001);  // 180006 ms: the sixth 30-second run
  EXPECT_EQ(s.tasks.three_minutes, start + 180000);
  EXPECT_TRUE(s.users->RefusedAddresses.empty());
  s.users->RefusedAddresses.insert("10.1.2.3");
  // At 210007 ms only 30007 ms have passed since the new timestamp, so the 30-second run comes
  // round but the address must stay.
  ts.Advance(30001);
  EXPECT_FALSE(s.users->RefusedAddresses.empty());
}

TEST(Worker, MinuteTaskResetsCountersAndRollsTheTraffic) {
  TestServer ts;
  Server& s = ts.server();
  test::TestClient a, b;
  TLocalUser* busy = test::ConnectAs(ts, a, "busy");
  TLocalUser* capped = test::ConnectAs(ts, b, "capped");
  ASSERT_TRUE(busy && capped);
  // All counters are overwritten after both logins, so what the logins themselves counted cannot
  // disturb the expected numbers.
  busy->SearchesThisMinute = 5;
  capped->SearchesThisMinute = 999;  // the value that is never reset
  s.totals.users.logins_this_minute = 4;
  s.net.traffic.bytes_in_minute = 100;
  s.net.traffic.logins_minute = 2;
  // The total is remembered because it already holds earlier traffic; the minute task must add its
  // 100 bytes to it.
  uint64_t in_total = s.net.traffic.bytes_in_total;
  const uint32_t start = s.tasks.minute;
  ts.Advance(60001);
  EXPECT_EQ(s.tasks.minute, start + 60000);
  EXPECT_EQ(busy->SearchesThisMinute, 0u);
  EXPECT_EQ(capped->SearchesThisMinute, 999u);
  EXPECT_EQ(s.totals.users.logins_this_minute, 0u);
  // The running minute is rolled over: its 100 bytes become the last minute's figure, are added to
  // the total, and the minute starts again from 0.
  EXPECT_EQ(s.net.traffic.bytes_in_last_minute, 100u);
  EXPECT_EQ(s.net.traffic.bytes_in_total, in_total + 100);
  EXPECT_EQ(s.net.traffic.bytes_in_minute, 0u);
  EXPECT_EQ(s.net.traffic.logins_last_minute, 2u);
  EXPECT_EQ(s.net.traffic.logins_minute, 0u);
}

TEST(Worker, ClearClientStatsEmptiesTheListReadAtStart) {
  // The round without clearing is the control: it proves that the file is read and gives one
  // entry, so the empty list in the other round is due to the setting.
  for (bool clear : {false, true}) {
    test::TempDir dir;
    dir.Write("clientstats", "12 some client 1.0\n");
    dir.Write("config", std::string("[Server]\nVersion=2.3.0\nPorts=") + std::to_string(test::FreePort()) +
                            "\nSocketsInterface=127.0.0.1\n[Log]\nClearClientStats=" + (clear ? "1" : "0") + "\n");
    ManualClock clock;
    test::RecordingFrontend fe;
    Server s(dir.path(), clock, fe);
    s.CreateWindowState();
    EXPECT_EQ(s.users->ClientStats.Count(), clear ? 0 : 1);
  }
}

TEST(Worker, RestartRecordStopsTheServerAndClosesTheWindow) {
  // The empty braces are the extra configuration; the null pointer goes on to the frontend's
  // constructor.
  OwnServer<HeadlessFrontend> os({}, nullptr);
  Server& s = *os.server;
  // The restart reaches the server through this callback: the posted record is handled in the
  // iteration, the frontend calls back, and the stop request makes Running false.
  os.frontend.on_restart = [&s] { s.RequestStop(); };
  s.ToWindowQueue.Post(WindowRecord::kRestart, 0, {});
  s.LoopIteration();
  EXPECT_FALSE(s.Running());
  EXPECT_TRUE(os.frontend.restart_requested());
  // Called here and not left to the destructor, so that the closed window and the last lines of
  // startup.log can be checked.
  s.ExecuteFinish();
  EXPECT_TRUE(os.frontend.closed());
  std::string startup = os.dir.Read("startup.log");
  EXPECT_LT(startup.find("thread::execute: ShutDown"), startup.find("thread::execute: SyncClose"));
  EXPECT_LT(startup.find("thread::execute: SyncClose"), startup.find("thread::execute: end;"));
}

void StopServer(Server& s) { s.RequestStop(); }

// Keeps the invariant that a connection marked InService is also in the service list, even when a
// handler stops the server while the pass is under way.
TEST(Worker, StopInThePassLeavesNoConnectionMarkedButUnlisted) {
  TestServer ts;
  Server& s = ts.server();
  s.handler_overrides[9003] = StopServer;
  test::TestClient c[3];
  // Several connections have input waiting, so the stop requested by one of them can come while
  // others are still to be visited.
  for (test::TestClient& client : c) {
    ASSERT_TRUE(client.Connect(ts.port()));
    ASSERT_TRUE(test::ServerSideOf(ts, client));
  }
  for (test::TestClient& client : c) client.Send(9003, "");
  // The bound keeps a stop that never arrives from hanging the test; the assertion after the loop
  // then reports it.
  for (int i = 0; i < 50 && s.Running(); ++i) ts.Pump();
  ASSERT_FALSE(s.Running());
  for (TLocalUser* conn : s.users->LocalUsers) {
    if (!conn->InService) continue;
    EXPECT_NE(std::find(s.net.service.begin(), s.net.service.end(), conn), s.net.service.end());
  }
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

TEST(Worker, ShutdownStepsAreTheLastLinesOfDebugLogInTheirExactOrder) {
  TestServer ts;
  ts.Stop();
  const char* steps[] = {
      "ShutDown - start debug", "ShutDown - 1", "ShutDown - 2", "ShutDown - 3", "ShutDown - 4", "ShutDown - 5",
      "ShutDown - 6", "ShutDown - 7", "ShutDown - 8", "ShutDown - 9", "ShutDown - 10", "ShutDown - saving IPs",
      "ShutDown - saving dirs", "ShutDown - saving clientstats", "ShutDown - 11", "ShutDown - 11.0",
      "ShutDown - 11.1", "ShutDown - 11.2", "ShutDown - 11.3", "ShutDown - 12", "ShutDown - 12.0",
      "ShutDown - 12.1", "ShutDown - 13", "ShutDown - 14", "ShutDown - 15", "ShutDown - ok"};
  std::string expected;
  for (const char* step : steps) expected += std::string(step) + "\r\n";
  std::string debug = ts.dir().Read("debug.log");
  // Guards the subtraction below: sizes are unsigned, so a shorter log would wrap round and make
  // substr throw.
  ASSERT_GE(debug.size(), expected.size());
  // Comparing the tail as one string rejects a missing, extra or swapped step, and also a line
  // written after the last one.
  EXPECT_EQ(debug.substr(debug.size() - expected.size()), expected) << debug;
}

TEST(Worker, SaveStepWritesTheDataFiles) {
  TestServer ts;
  Server& s = ts.server();
  s.users->FriendsList.Append("buddy");
  s.users->MotdLines.Append("hello");
  // Files left from the start are removed, so those found later come from this save. The result is
  // ignored because a file that was never there is fine.
  for (const char* name : {"users", "bans", "friends", "motd", "clientstats"}) std::remove(ts.dir().File(name).c_str());
  s.PostToWorker(WindowRequest::kSaveAll);
  ts.Pump();
  for (const char* name : {"users", "bans", "friends", "motd", "clientstats"}) EXPECT_TRUE(ts.dir().Exists(name)) << name;
  EXPECT_NE(ts.dir().Read("friends").find("buddy"), std::string::npos);
  EXPECT_NE(ts.dir().Read("motd").find("hello"), std::string::npos);
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

TEST(Worker, ConfiguredExtensionsAreTheFileTypesOnceTheConfigurationIsRead) {
  test::TempDir dir;
  dir.Write("config", "[Server]\nVersion=2.3.0\nPorts=" + std::to_string(test::FreePort()) +
                          "\nSocketsInterface=127.0.0.1\n[Share]\nVideo Extensions=zzv qqv\n");
  ManualClock clock;
  test::RecordingFrontend fe;
  Server s(dir.path(), clock, fe);
  s.CreateWindowState();
  EXPECT_TRUE(s.share->extensions.Contains(kTypeVideo, "zzv"));
  // "avi" is a video type by default, so its absence shows that the configured list replaces the
  // defaults and does not extend them.
  EXPECT_FALSE(s.share->extensions.Contains(kTypeVideo, "avi"));
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

// Checks that an exception in the middle of a pass loses no connection: those not yet visited must
// still be read in later iterations.
TEST(Worker, ExceptionInThePassStarvesNoConnection) {
  OwnServer<ThrowingFrontend> os;
  Server& s = *os.server;
  int armed_calls = 0;
  // Only the first call arms the frontend; the calls from the other clients just count.
  s.handler_overrides[9005] = [&os, &armed_calls](Server&) {
    if (armed_calls++ == 0) os.frontend.throw_in_sync = 1;  // the next window step throws
  };
  s.LoopIteration();  // the start's window records
  constexpr int kClients = 14;  // more than the ten visits before the pass's window step
  test::TestClient c[kClients];
  for (test::TestClient& client : c) ASSERT_TRUE(client.Connect(os.server->settings.ports[0]));
  // Connections are accepted over several iterations, so the loop runs until all are listed. The
  // extra one is an entry the list holds besides these clients.
  for (int i = 0; i < 100 && s.users->LocalUsers.size() < kClients + 1; ++i) s.LoopIteration();
  ASSERT_EQ(s.users->LocalUsers.size(), kClients + 1u);
  for (test::TestClient& client : c) {
    client.Send(9005, "");
    // Sent behind 9005 on the same connection, so its answer proves that the connection was read
    // right through.
    client.Send(10123, "");
  }
  auto pump = [&s] { s.LoopIteration(); };
  for (test::TestClient& client : c) EXPECT_TRUE(client.ReadUntil(10124, pump)) << "a connection was never read again";
  // One call per client: no 9005 was lost to the exception and none was handled twice.
  EXPECT_EQ(armed_calls, kClients);
  EXPECT_NE(os.dir.Read("debug.log").find("Exception in TMainThread.Execute()  pos="), std::string::npos);
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

// Three users cover the conditions: one is old enough and never answered, one is old enough but
// answered, and one is too new. Only the first may be counted.
TEST(Worker, MinuteTaskChecksOnlyUsersLoggedInForMoreThanFiveMinutesWhoNeverAnsweredThePing) {
  TestServer ts;
  Server& s = ts.server();
  test::TestClient a, b, pinged;
  TLocalUser* early = test::ConnectAs(ts, a, "early");
  TLocalUser* answered = test::ConnectAs(ts, pinged, "answered");
  ASSERT_TRUE(early && answered);
  answered->Set(TLocalUser::kAnsweredPing);
  for (int i = 0; i < 4; ++i) ts.Advance(60001);  // 240 s: nobody is due yet
  EXPECT_EQ(s.totals.users.winmx_users, 0u);
  TLocalUser* late = test::ConnectAs(ts, b, "late");
  ASSERT_TRUE(late);
  // The first two users pass the 300 s limit in this loop, while the late one started at 240 s and
  // stays well below it.
  for (int i = 0; i < 2; ++i) ts.Advance(60001);  // 360 s for the first two, 120 s for the last
  EXPECT_EQ(s.totals.users.winmx_users, 1u);
  // The users who were not due keep the kind derived from their client name at login.
  EXPECT_EQ(late->ClientKind, ClientKindOf("test client 1.0"));
  EXPECT_EQ(answered->ClientKind, ClientKindOf("test client 1.0"));
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

class CountingFrontend : public test::RecordingFrontend {
 public:
  // Counts the call and still runs the step, so the server behaves as with the recording frontend.
  void Synchronize(const std::function<void()>& step) override {
    ++steps;
    step();
  }
  int steps = 0;
};

TEST(Worker, IdleServerSynchronisesWithTheWindowTwicePerIteration) {
  OwnServer<CountingFrontend> os;
  Server& s = *os.server;
  // The first iteration works off the records posted at start; the count is cleared after it so
  // that only an idle iteration is measured.
  s.LoopIteration();
  os.frontend.steps = 0;
  s.LoopIteration();
  EXPECT_EQ(os.frontend.steps, 2);  // the SyncData of steps 1480 and 1482
  // With just two synchronisations per idle iteration, a waiting log line must still reach the
  // window in the next one.
  s.logs.LogLine(0, "a line waiting for the window");
  s.LoopIteration();
  EXPECT_TRUE(Shows(os.frontend.log_lines, "a line waiting for the window"));
}

}  // namespace
}  // namespace velkor
