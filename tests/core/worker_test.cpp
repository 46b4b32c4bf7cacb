// The worker: the cooperative pause, the periodic tasks on the manual clock, the window
// queue and the shutdown sequence.
#include <gtest/gtest.h>

#include <vector>

#include "core/server.h"
#include "support/test_client.h"
#include "support/session.h"
#include "support/test_server.h"
#include "users/local_user.h"
#include "users/online_users.h"

namespace velkor {
namespace {

using test::TestServer;

TEST(Yield, FollowsTheCounterArithmetic) {
  TestServer ts("CPUUsage5=10000\n");
  Server& s = ts.server();
  s.settings.max_cpu_disable = false;
  s.settings.max_cpu_usage = 10000;
  s.YieldCounter = 0;
  s.Yield();
  // ((0 + 10) xor 30000) mod 10000 = 30010 mod 10000 = 10 ... then 10 <= 20: a 10 ms pause.
  EXPECT_EQ(s.YieldCounter, static_cast<uint16_t>((10 ^ 30000) % 10000));
  s.YieldCounter = 500;
  s.Yield();
  // 510 xor 30000 is 29902, and mod 10000 that is 9902. This is above 200, so one is added and the
  // counter ends at 9903.
  uint16_t expected = static_cast<uint16_t>(((500 + 10) ^ 30000) % 10000);
  if (expected > 200) expected++;
  EXPECT_EQ(s.YieldCounter, expected);
}

TEST(Yield, DivisorFallsBackTo500AndSmallDivisorsAlwaysPause) {
  TestServer ts;
  Server& s = ts.server();
  s.settings.max_cpu_disable = false;
  s.settings.max_cpu_usage = 0;
  s.YieldCounter = 0;
  s.Yield();
  // A setting of 0 cannot serve as a divisor, so 500 takes its place: 30010 mod 500 = 10.
  EXPECT_EQ(s.YieldCounter, static_cast<uint16_t>((10 ^ 30000) % 500));
  s.settings.max_cpu_usage = 150;
  // A remainder of division by 150 is at most 149 and never reaches the range above 200 where one
  // is added, so the bound holds on every call.
  for (int i = 0; i < 1000; ++i) {
    s.Yield();
    EXPECT_LT(s.YieldCounter, 150);
  }
}

TEST(Yield, DisabledNeverTouchesTheCounter) {
  TestServer ts;
  Server& s = ts.server();
  s.settings.max_cpu_disable = true;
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
  // Both searches return the first position, so this checks that the sockets come before the loop.
  // If the socket line were absent, npos, the largest value, would fail the comparison.
  EXPECT_LT(log.find("thread::execute: creating sockets"), log.find("thread::execute: starting loop"));
}

TEST(Worker, EmptyFolderGetsConfigAndTextFiles) {
  test::TempDir dir;
  ManualClock clock;
  test::RecordingFrontend fe;
  {
    // The inner block destroys the server before the folder is examined, so the files must outlast
    // it.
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
  std::vector<std::string> steps = {"ShutDown - start debug", "ShutDown - 1", "ShutDown - 2", "ShutDown - 10",
                                    "ShutDown - saving IPs", "ShutDown - saving clientstats", "ShutDown - 15",
                                    "ShutDown - ok"};
  size_t at = 0;
  for (const std::string& step : steps) {
    // Searching on from the last hit enforces the order of the steps. The appended line end keeps
    // "ShutDown - 1" from matching the beginning of "ShutDown - 10" or "ShutDown - 15".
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
  // The answer to command 10123 arrives at the console as code 10124 with five zeros, which proves
  // that the record went through the command handling.
  for (const std::string& line : ts.frontend().console) seen = seen || line == "10124 0 0 0 0 0";
  EXPECT_TRUE(seen);
}

TEST(Worker, StatisticsLineIsWrittenEveryMinuteWhenEnabled) {
  TestServer ts("[Log]\nWriteStats=1\n");
  // 30001 ms is still short of a minute, so no file may exist; the second step brings the total to
  // 60002 ms.
  ts.Advance(30001);
  EXPECT_FALSE(ts.dir().Exists("serverstats"));
  ts.Advance(30001);
  std::string stats = ts.dir().Read("serverstats");
  ASSERT_FALSE(stats.empty());
  EXPECT_EQ(stats.back(), '\n');
  // The line ends with a bare LF, unlike the log files, whose lines end with CR LF.
  EXPECT_NE(stats[stats.size() - 2], '\r');
  size_t commas = 0;
  // The comparison adds 0 or 1 for each byte. The count covers the whole file, so a second
  // statistics line would raise it above 17.
  for (char ch : stats) commas += ch == ',';
  EXPECT_EQ(commas, 17u);  // eighteen values
}

TEST(Worker, SaveStepLogsSavingData) {
  TestServer ts;
  // 20001 is the number of the window's save request, which the worker takes from the same queue
  // as commands.
  ts.server().PostToWorker(20001);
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

TEST(Worker, StatisticsBroadcastReachesLoggedInUsersOnly) {
  TestServer ts("Stats=60000\n");
  test::TestClient in, out;
  ASSERT_TRUE(test::ConnectAs(ts, in, "watcher"));
  // This client is connected but never logs in, so it must not receive the broadcast.
  ASSERT_TRUE(out.Connect(ts.port()));
  ts.Pump(2);
  // 59000 ms stays under the configured interval of 60000 ms; the 2000 ms added later bring the
  // total to 61000 ms and make the broadcast due.
  ts.clock().Advance(59000);
  ts.Pump(2);
  EXPECT_FALSE(in.ReadUntil(214, ts.pump(), 3));
  ts.clock().Advance(2000);
  std::optional<test::Packet> p = in.ReadUntil(214, ts.pump());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->payload, std::to_string(ts.server().users.total_users) + " 0 0");
  EXPECT_FALSE(out.ReadUntil(214, ts.pump(), 3));
}

TEST(Worker, AnnouncementGoesToUsersWhoDidNotSwitchItOff) {
  TestServer ts("[Announcements]\nEnabled=1\nTimer=60\nUser=Bot\n");
  // The text is put straight into the settings; the configuration above supplies just the switch,
  // the interval and the sender's name.
  ts.server().settings.announcements.lines = {"hello everybody"};
  test::TestClient a, b;
  ASSERT_TRUE(test::ConnectAs(ts, a, "alice"));
  TLocalUser* quiet = test::ConnectAs(ts, b, "bob");
  ASSERT_TRUE(quiet);
  quiet->OnlineUser->UserFlags |= 1u << 3;  // no announcements
  // The timer is set in seconds and the clock moves in milliseconds: 61000 ms is just past the 60
  // seconds.
  ts.clock().Advance(61000);
  ts.Pump(2);
  std::optional<test::Packet> p = a.ReadUntil(628, ts.pump());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->payload, "Bot hello everybody");
  EXPECT_FALSE(b.ReadUntil(628, ts.pump(), 3));
}

}  // namespace
}  // namespace velkor
