// The four logs: the daily server log and the window's log pane, "debug.log",
// "startup.log" and the statistics lines of "serverstats", with their settings and the
// texts of their failures.
#include "core/log.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "server/server.h"
#include "core/time_text.h"
#include "support/test_server.h"

namespace velkor {
namespace {

using test::TempDir;
using test::TestServer;

// Builds the daily file's name from the date stamp of the given time, so a test can name the file
// of another day by passing another time.
std::string ServerLogName(uint32_t unix) { return "server-" + Logs::DateStamp(unix) + ".log"; }

// Searches the lines the recording frontend has received so far. Callers pump the server first, so
// that what was logged has had the chance to arrive; a negative check without that step would
// prove nothing.
bool WindowShows(TestServer& ts, const std::string& text) {
  for (const std::string& line : ts.frontend().log_lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// Replaces a file by a folder of the same name, so that opening it fails.
void BlockFile(const TempDir& dir, const std::string& name) {
  // The regular file has to go first: a folder cannot be created under a name that a file still
  // holds.
  std::filesystem::remove(dir.File(name));
  std::filesystem::create_directory(dir.File(name));
}

TEST(Logs, LineGoesToTheWindowAndTheDailyFileWithCrLf) {
  TestServer ts;
  Server& s = ts.server();
  s.logs.LogLine(0, "hello log");
  std::string file = ts.dir().Read(ServerLogName(ts.clock().Unix()));
  std::string expected = "[" + Logs::TimeText(ts.clock().Unix()) + "]: hello log\r\n";
  EXPECT_TRUE(Contains(file, expected)) << file;
  ts.Pump();
  EXPECT_TRUE(WindowShows(ts, "[" + Logs::TimeText(ts.clock().Unix()) + "]: hello log"));
}

TEST(Logs, SaveToFileOffWritesNoFileButTheWindowStillShowsTheLines) {
  TestServer ts("[Log]\nSaveToFile=0\n");
  Server& s = ts.server();
  s.logs.LogLine(0, "line for the window");
  // An error normally reaches the window by way of the server log as well, so its absence there
  // shows that the setting cuts off LogError before it passes the line on.
  s.logs.LogError("error for the window");
  ts.Pump();
  EXPECT_TRUE(WindowShows(ts, "line for the window"));
  EXPECT_FALSE(WindowShows(ts, "error for the window"));  // the debug writer is off as a whole
  EXPECT_FALSE(Contains(ts.dir().Read(ServerLogName(ts.clock().Unix())), "line for the window"));
  EXPECT_EQ(ts.dir().Read("debug.log"), "");
  ts.Stop();
  EXPECT_EQ(ts.dir().Read("debug.log"), "");  // not even the shutdown steps
}

TEST(Logs, NothingIsLoggedForTheWindowWhileTheServerIsStopped) {
  TestServer ts;
  Server& s = ts.server();
  std::string name = ServerLogName(ts.clock().Unix());
  ts.Stop();
  ts.frontend().log_lines.clear();
  // The log is opened again after the stop, so the missing line below is due to the stopped state
  // and not to a closed file. The file-only line proves that the file does take text.
  s.logs.OpenServerLog();
  s.logs.LogLine(0, "after the stop");
  s.logs.LogLine(0, "file only after the stop", true);
  s.SyncLog();
  EXPECT_TRUE(ts.frontend().log_lines.empty());
  std::string file = ts.dir().Read(name);
  // The "]: " in front matters: the file-only line also contains "after the stop", and a search
  // for the bare words would find it.
  EXPECT_FALSE(Contains(file, "]: after the stop")) << file;
  EXPECT_TRUE(Contains(file, "file only after the stop\r\n")) << file;
}

// The second argument of LogError keeps the error in debug.log alone. Without it the same text
// goes to two files and the window, with a time in the server log and none in debug.log.
TEST(Logs, ErrorGoesToDebugLogAndAlsoToTheServerLogUnlessFileOnly) {
  TestServer ts;
  Server& s = ts.server();
  s.logs.LogError("shown error");
  s.logs.LogError("hidden error", true);
  ts.Pump();
  std::string debug = ts.dir().Read("debug.log");
  EXPECT_TRUE(Contains(debug, "shown error\r\n"));
  EXPECT_TRUE(Contains(debug, "hidden error\r\n"));
  EXPECT_FALSE(Contains(debug, "]: "));  // debug.log lines carry no time
  EXPECT_TRUE(WindowShows(ts, "]: shown error"));
  EXPECT_FALSE(WindowShows(ts, "hidden error"));
  std::string file = ts.dir().Read(ServerLogName(ts.clock().Unix()));
  EXPECT_TRUE(Contains(file, "]: shown error\r\n"));
  EXPECT_FALSE(Contains(file, "hidden error"));
}

TEST(Logs, LineAfterMidnightGoesToANewFile) {
  TestServer ts;
  Server& s = ts.server();
  std::time_t now = ts.clock().Unix();
  std::tm tm{};
  localtime_r(&now, &tm);
  tm.tm_hour = 23;
  tm.tm_min = 59;
  tm.tm_sec = 58;
  // A negative value lets mktime work out whether daylight saving time applies. The value left by
  // localtime_r belongs to another hour of the day and could shift the result by an hour.
  tm.tm_isdst = -1;
  auto evening = static_cast<uint32_t>(std::mktime(&tm));
  ts.clock().SetUnix(evening);
  s.logs.LogLine(0, "before midnight");
  // 23:59:58 plus 4000 ms is 00:00:02 of the next day. The assertion on the two date stamps guards
  // the rest of the test: with equal stamps both names would mean one file.
  ts.clock().Advance(4000);
  uint32_t morning = ts.clock().Unix();
  ASSERT_NE(Logs::DateStamp(evening), Logs::DateStamp(morning));
  s.logs.LogLine(0, "after midnight");
  std::string old_file = ts.dir().Read(ServerLogName(evening));
  std::string new_file = ts.dir().Read(ServerLogName(morning));
  EXPECT_TRUE(Contains(old_file, "before midnight\r\n"));
  EXPECT_FALSE(Contains(old_file, "after midnight"));
  EXPECT_TRUE(Contains(new_file, "after midnight\r\n"));
  EXPECT_FALSE(Contains(new_file, "before midnight"));
}

// Lines of 100 bytes in the file until it would pass 1 MiB, and `extra` more.
int FillPastOneMiB(Server& s, int extra) {
  // The time prefix takes 12 bytes, the text 86 and the line end 2, which makes 100.
  const std::string text(86, 'x');  // after "[hh:mm:ss]: ", before CR LF
  // 1048576 / 100 gives 10485 lines, or 1048500 bytes, which leaves 76 bytes, less than one line.
  // Thus an `extra` of 1 already passes the limit, while a negative one stays below it: -200 gives
  // 10285 lines.
  const int lines = (1 << 20) / 100 + extra;
  // The last argument writes to the file only, so thousands of filler lines stay out of the
  // window.
  for (int i = 0; i < lines; ++i) s.logs.LogLine(0, text, true);
  return lines;
}

// Reads the count from the closing line of a full file, or gives 0 when there is no such line. The
// search runs from the end, and stoull stops at the blank after the digits, so the words that
// follow do no harm.
uint64_t LeftOutIn(const std::string& file) {
  const std::string marker = " MB reached: ";
  size_t at = file.rfind(marker);
  return at == std::string::npos ? 0 : std::stoull(file.substr(at + marker.size()));
}

TEST(Logs, DailyFileStopsAtItsLimitAndSaysHowManyLinesItLacks) {
  TestServer ts("[Log]\nDailyFileLimitMB=1\n");
  Server& s = ts.server();
  std::time_t now = ts.clock().Unix();
  std::tm tm{};
  localtime_r(&now, &tm);
  // At 23:00 the filling and the line past the limit belong to one day, and the one-hour step
  // further down is enough to reach the next.
  tm.tm_hour = 23;
  tm.tm_min = 0;
  tm.tm_isdst = -1;
  auto evening = static_cast<uint32_t>(std::mktime(&tm));
  ts.clock().SetUnix(evening);
  // The server has already written to this file at its start. That size is taken off later, so
  // that the filler lines can be counted from the growth alone.
  const uint64_t before = std::filesystem::file_size(ts.dir().File(ServerLogName(evening)));
  const int lines = FillPastOneMiB(s, 500);
  s.logs.LogLine(0, "past the limit");
  ts.Pump();
  EXPECT_TRUE(WindowShows(ts, "past the limit")) << "the window still shows every line";
  std::string file = ts.dir().Read(ServerLogName(evening));
  EXPECT_LE(file.size(), 1u << 20);
  EXPECT_FALSE(Contains(file, "past the limit"));
  // The file is read before its closing line is added, so the growth is made of 100-byte lines and
  // the division gives their number.
  const uint64_t written = (file.size() - before) / 100;

  // The day's file changes: the old one ends with the count, the new one takes lines again.
  ts.clock().Advance(3600 * 1000);
  s.logs.LogLine(0, "the next day");
  file = ts.dir().Read(ServerLogName(evening));
  // 10985 filler lines and "past the limit" were offered, 10986 together; those not written must
  // equal the count in the closing line.
  EXPECT_EQ(LeftOutIn(file), lines + 1 - written) << file.substr(file.size() - 200);
  EXPECT_TRUE(file.ends_with(" lines were left out of this file\r\n"));
  const std::string next = ServerLogName(ts.clock().Unix());
  EXPECT_TRUE(Contains(ts.dir().Read(next), "the next day\r\n"));

  // At shutdown the open file gets its count too, and nothing when it lacks nothing.
  FillPastOneMiB(s, 7);
  // 10492 lines were offered to the new file and at most 10485 fit, so at least 7 are left out.
  // The other text in the file can use up the 76 spare bytes and cost one line more, hence the
  // range of 7 to 8.
  ts.Stop();
  const uint64_t left = LeftOutIn(ts.dir().Read(next));
  EXPECT_GE(left, 7u);
  EXPECT_LE(left, 8u);
}

TEST(Logs, DailyFileLimitCountsWhatAnEarlierRunWroteThatDay) {
  TempDir dir;
  std::string name;
  {
    // The inner scope ends the first server before the second one starts in the same folder.
    TestServer first("[Log]\nDailyFileLimitMB=1\n", dir.path());
    name = ServerLogName(first.clock().Unix());
    // 10285 lines take 1028500 bytes and leave room for about 200 more.
    FillPastOneMiB(first.server(), -200);
  }
  const uint64_t size = std::filesystem::file_size(dir.File(name));
  TestServer second("[Log]\nDailyFileLimitMB=1\n", dir.path());
  ASSERT_EQ(name, ServerLogName(second.clock().Unix()));
  // Another 10485 lines are offered, of which about 200 fit. A server that counted from zero
  // instead of from the size it found would write nearly all of them, and the count of more than
  // 1000 below would fail.
  FillPastOneMiB(second.server(), 0);
  second.Stop();
  std::string file = dir.Read(name);
  // The 200 bytes above the limit leave room for the closing line, which is added to a file that
  // is already full.
  EXPECT_LE(file.size(), (1u << 20) + 200);
  EXPECT_GT(file.size(), size);
  EXPECT_GT(LeftOutIn(file), 1000u);
}

TEST(Logs, NoDailyLimitWhenItIsZero) {
  TestServer ts("[Log]\nDailyFileLimitMB=0\n");
  // 10585 lines make 1058500 bytes, more than the 1048576 at which a limit of 1 would stop.
  FillPastOneMiB(ts.server(), 100);
  ts.Stop();
  std::string file = ts.dir().Read(ServerLogName(ts.clock().Unix()));
  EXPECT_GT(file.size(), 1u << 20);
  EXPECT_EQ(LeftOutIn(file), 0u);
}

TEST(Logs, TodaysFileRemovedWhileOpenIsCreatedAgain) {
  TestServer ts;
  Server& s = ts.server();
  std::string name = ServerLogName(ts.clock().Unix());
  s.logs.LogLine(0, "before the removal");
  // A rename does not disturb an open file: the server's handle follows it to the new name. Unless
  // the server looks the name up again, later lines would go on into the ".old" file.
  std::filesystem::rename(ts.dir().File(name), ts.dir().File(name + ".old"));
  // The file is looked for once a second.
  ts.clock().Advance(1000);
  s.logs.LogLine(0, "after the removal");
  EXPECT_FALSE(Contains(ts.dir().Read(name + ".old"), "after the removal"));
  std::string file = ts.dir().Read(name);
  EXPECT_TRUE(Contains(file, "]: after the removal\r\n")) << file;
  EXPECT_FALSE(Contains(file, "before the removal"));
}

TEST(Logs, NewDaysFileThatCannotBeOpenedStopsTheFileWriting) {
  TestServer ts;
  Server& s = ts.server();
  uint32_t tomorrow = ts.clock().Unix() + 86400;
  // The folder takes tomorrow's name before the date changes, so the switch to the new file is
  // what fails. The old file must not receive the new day's lines as a fallback, while the window
  // goes on showing them.
  std::filesystem::create_directory(ts.dir().File(ServerLogName(tomorrow)));
  ts.clock().SetUnix(tomorrow);
  s.logs.LogLine(0, "first of the day");
  s.logs.LogLine(0, "second of the day");
  ts.Pump();
  EXPECT_TRUE(Contains(ts.dir().Read("debug.log"), "Error: cannot open file " + ServerLogName(tomorrow) + "\r\n"));
  EXPECT_TRUE(WindowShows(ts, "second of the day"));
  EXPECT_FALSE(Contains(ts.dir().Read(ServerLogName(tomorrow - 86400)), "of the day"));
}

TEST(Logs, ResetLogsEmptiesBothFiles) {
  TestServer ts;
  Server& s = ts.server();
  std::string name = ServerLogName(ts.clock().Unix());
  s.logs.LogLine(0, "old line");
  s.logs.LogError("old error");
  // The request is only queued here; it is carried out during the Pump that follows, so the new
  // lines must be logged after it.
  s.PostToWorker(WindowRequest::kResetLogs);  // the window's "reset log file"
  ts.Pump();
  s.logs.LogLine(0, "new line");
  s.logs.LogError("new error", true);
  std::string file = ts.dir().Read(name);
  std::string debug = ts.dir().Read("debug.log");
  EXPECT_FALSE(Contains(file, "old line")) << file;
  EXPECT_TRUE(Contains(file, "new line\r\n")) << file;
  EXPECT_FALSE(Contains(debug, "old error")) << debug;
  // Compared as a whole, not searched, so that anything left from before the reset would show.
  EXPECT_EQ(debug, "new error\r\n");
}

TEST(Logs, ResetLogsReportsFilesItCannotRecreate) {
  TestServer ts;
  Server& s = ts.server();
  std::string name = ServerLogName(ts.clock().Unix());
  // Both files are already open at this point and stay usable through their handles. The reset
  // fails because it has to open them by name again.
  BlockFile(ts.dir(), name);
  BlockFile(ts.dir(), "debug.log");
  s.PostToWorker(WindowRequest::kResetLogs);
  ts.Pump(2);
  EXPECT_TRUE(WindowShows(ts, "]: Error: cannot reset file " + name));
  EXPECT_TRUE(WindowShows(ts, "]: Error: cannot reset file \"debug.log\""));
}

TEST(Logs, StartupLogIsRecreatedAndTakesEveryLine) {
  TempDir dir;
  dir.Write("startup.log", "left from the last run\r\n");
  ManualClock clock;
  test::RecordingFrontend fe;
  // Neither CreateWindowState nor CreateThread is called: the startup log has to work before both.
  Server s(dir.path(), clock, fe);
  s.logs.ResetStartupLog();
  EXPECT_EQ(dir.Read("startup.log"), "");
  s.logs.LogStartup("first");
  s.logs.LogStartup("second");
  EXPECT_EQ(dir.Read("startup.log"), "first\r\nsecond\r\n");
}

TEST(Logs, StartupReportsLogFilesThatCannotBeOpened) {
  TempDir dir;
  ManualClock clock;
  test::RecordingFrontend fe;
  std::string name = ServerLogName(clock.Unix());
  // The folders must stand before CreateWindowState and CreateThread run, since these open the
  // daily log and debug.log. That is why the server is put together by hand here.
  std::filesystem::create_directory(dir.File(name));
  std::filesystem::create_directory(dir.File("debug.log"));
  dir.Write("config", "[Server]\nVersion=2.3.0\nPorts=" + std::to_string(test::FreePort()) +
                          "\nSocketsInterface=127.0.0.1\nReportHost=localhost\n");
  Server s(dir.path(), clock, fe);
  s.CreateWindowState();
  s.CreateThread();
  std::string startup = dir.Read("startup.log");
  EXPECT_TRUE(Contains(startup, "mainform::create: cannot open \"" + name + "\" !!!\r\n")) << startup;
  EXPECT_TRUE(Contains(startup, "thread::create: cannot open \"debug.log\" !!!\"\r\n")) << startup;
  // debug.log cannot record its own failure, so the message has to reach the window; SyncLog hands
  // the waiting lines over.
  s.SyncLog();
  bool shown = false;
  for (const std::string& line : fe.log_lines) shown = shown || Contains(line, "Error: cannot open file \"debug.log\"");
  EXPECT_TRUE(shown);
  s.RequestStop();
  s.ExecuteFinish();
}

// The statistics line of the one-minute task, split at its commas.
std::vector<std::string> StatsFields(const std::string& line) {
  // Empty fields are kept: "a,,b" gives three. The loop adds the text before a comma, and the last
  // push adds what follows the final one, so n commas give n + 1 fields.
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
    fields.push_back(line.substr(start, comma - start));
  fields.push_back(line.substr(start));
  return fields;
}

TEST(Logs, StatisticsLineHasEighteenTrimmedFieldsAndEndsWithLf) {
  TestServer ts("[Log]\nWriteStats=1\n");
  Server& s = ts.server();
  // Four different values, so that two counters written in each other's place would be noticed.
  s.net.traffic.logins_minute = 3;
  s.net.traffic.refused_minute = 1;
  s.net.traffic.searches_minute = 7;
  s.net.traffic.transfers_minute = 2;
  // One millisecond past the minute makes the one-minute task due, while the uptime in whole
  // seconds is still 60.
  ts.Advance(60001);
  std::string stats = ts.dir().Read("serverstats");
  ASSERT_GE(stats.size(), 2u);
  ASSERT_EQ(stats.back(), '\n');
  EXPECT_EQ(stats.find('\r'), std::string::npos);
  EXPECT_EQ(stats.find(' '), std::string::npos);
  // The line feed is cut off first; otherwise it would stick to the last field and hide an empty
  // one.
  std::vector<std::string> f = StatsFields(stats.substr(0, stats.size() - 1));
  ASSERT_EQ(f.size(), 18u) << stats;
  EXPECT_EQ(f[0], UnixDateText(s.NowUnix));  // yyyy/mm/dd
  EXPECT_EQ(f[0].size(), 10u);
  EXPECT_EQ(f[0][4], '/');
  EXPECT_EQ(f[1], UnixTimeText(s.NowUnix));
  EXPECT_EQ(f[2], "60");  // seconds since the start
  EXPECT_EQ(f[9], "3");
  EXPECT_EQ(f[10], "1");
  EXPECT_EQ(f[11], "7");
  EXPECT_EQ(f[12], "2");
  EXPECT_NE(f[13], "0");  // memory in use
  for (const std::string& v : f) EXPECT_FALSE(v.empty()) << stats;

  ts.Advance(60001);
  stats = ts.dir().Read("serverstats");
  // Lines are appended, so the second one starts after the first line feed.
  std::string second = stats.substr(stats.find('\n') + 1);
  ASSERT_FALSE(second.empty());
  std::vector<std::string> g = StatsFields(second.substr(0, second.size() - 1));
  ASSERT_EQ(g.size(), 18u);
  EXPECT_EQ(g[2], "120");
  EXPECT_EQ(g[9], "0");  // the counters start again each minute
}

TEST(Logs, StatisticsUptimeKeepsCountingPastTheTickWrap) {
  TestServer ts("[Log]\nWriteStats=1\n");
  Server& s = ts.server();
  // Started 60 days ago: longer than the 32-bit millisecond tick can count.
  s.StartTime -= 60u * 86400u;
  ts.Advance(60001);
  std::string stats = ts.dir().Read("serverstats");
  std::vector<std::string> f = StatsFields(stats.substr(0, stats.size() - 1));
  ASSERT_EQ(f.size(), 18u);
  // 5184000 + 60 seconds. A 32-bit millisecond count wraps after about 49.7 days and would give
  // 889092 here.
  EXPECT_EQ(f[2], std::to_string(60u * 86400u + 60u));
}

TEST(Logs, StatisticsFileKeptAcrossStartsUnlessClearServerStats) {
  for (bool clear : {false, true}) {
    TempDir dir;
    dir.Write("serverstats", "old line\n");
    ManualClock clock;
    test::RecordingFrontend fe;
    dir.Write("config", std::string("[Server]\nVersion=2.3.0\nPorts=") + std::to_string(test::FreePort()) +
                            "\nSocketsInterface=127.0.0.1\n[Log]\nClearServerStats=" + (clear ? "1" : "0") + "\n");
    Server s(dir.path(), clock, fe);
    s.CreateWindowState();
    s.CreateThread();
    // WriteStats is not set, so nothing creates the file anew, and its presence shows directly
    // whether the start removed it.
    EXPECT_EQ(dir.Exists("serverstats"), !clear);
    s.RequestStop();
    s.ExecuteFinish();
  }
}

TEST(Logs, StatisticsFileThatCannotBeOpenedIsReported) {
  TestServer ts("[Log]\nWriteStats=1\n");
  // The folder is made after the start, so the failure comes when the one-minute task tries to
  // write its line.
  std::filesystem::create_directory(ts.dir().File("serverstats"));
  ts.Advance(60001);
  EXPECT_TRUE(Contains(ts.dir().Read("debug.log"), "Error: cannot open file \"serverstats\"\r\n"));
}

TEST(Logs, NoStatisticsLineWhenWriteStatsIsOff) {
  TestServer ts;
  // A full minute has to pass, or the file would be missing with the setting on as well.
  ts.Advance(60001);
  EXPECT_FALSE(ts.dir().Exists("serverstats"));
}

}  // namespace
}  // namespace velkor
