// velkor-load against a real velkord child process: figures that must hold for any server,
// checked on ours.
#include <signal.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/tool_process.h"

namespace velkor {
namespace {

using nlohmann::json;
using test::LoadTestDaemon;
using test::RunTool;
using test::ToolRun;

class LoadAgainstVelkordTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef VELKOR_LOAD_PATH
    GTEST_SKIP() << "velkor-load is not built";
#endif
    ASSERT_TRUE(daemon_.WaitListening()) << daemon_.dir().Read("stdout.txt");
  }

  std::vector<std::string> Args(const std::string& json_name, const std::vector<std::string>& scenario) const {
    std::vector<std::string> args = {"--port", std::to_string(daemon_.port()), "--json", daemon_.dir().File(json_name),
                                     "--settle", "50", "--phase-timeout", "60"};
    args.insert(args.end(), scenario.begin(), scenario.end());
    return args;
  }

  json Report(const std::string& json_name) const {
    std::ifstream in(daemon_.dir().File(json_name));
    json v = json::parse(in, nullptr, false);
    EXPECT_FALSE(v.is_discarded()) << json_name << " is not JSON";
    return v.is_discarded() ? json() : v;
  }

  LoadTestDaemon daemon_;
};

// True once the output holds the line that starts `phase`.
bool PhaseStarted(const std::string& output, const std::string& phase) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("velkor-load: " + phase + " ", 0) == 0 && line.find(" started: ") != std::string::npos &&
        !lines.eof()) {
      return true;
    }
  }
  return false;
}

TEST_F(LoadAgainstVelkordTest, ServerStalledDuringAPacedPhaseShowsInItsLatencies) {
  // Ten searchers at one search per 100 ms each: 100 searches are due during the stall,
  // and the phase runs for four seconds by its schedule, whatever the server does.
  const std::vector<std::string> scenario = {"--clients", "10", "--files", "10", "--searchers", "10",
                                             "--searches", "40", "--search-interval", "100"};
  bool stalled = false;
  const pid_t server = daemon_.pid();
  const ToolRun run = RunTool(Args("stall.json", scenario), [&](const std::string& output) {
    if (stalled || !PhaseStarted(output, "search")) return;
    stalled = true;
    // The stall itself has to be real time: the server is a separate process.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(server, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    kill(server, SIGCONT);
  });
  ASSERT_TRUE(stalled) << run.output;
  ASSERT_EQ(run.status, 0) << run.output;

  json doc = Report("stall.json");
  json& search = doc["phases"]["search"];
  EXPECT_EQ(search["ops"], 400);
  EXPECT_EQ(search["paced"], true);
  EXPECT_EQ(search["intended_per_sec"], 100);
  // Every search due in the first 600 ms of the stall waited at least 400 ms from when it
  // was due: 60 of 400, more than a tenth. Timed from their sends, only the ten in flight
  // when the server stopped would show the stall.
  EXPECT_GE(search["p90_ms"], 400) << run.output;
  EXPECT_GE(search["max_ms"], 900) << run.output;
  EXPECT_LE(search["service"]["p50_ms"], search["p50_ms"]);
  EXPECT_NE(doc["server_version"].get<std::string>().find("VERSION Velkor"), std::string::npos);
}

TEST_F(LoadAgainstVelkordTest, SameSeedGivesTheSameTotals) {
  // A server leaves a searcher's own files out of its results, so the totals depend on who
  // asks which question: a small vocabulary makes own files match often, and thirty
  // searchers at once make the order of the replies vary from run to run.
  const std::vector<std::string> scenario = {"--clients",    "30", "--files",    "10", "--vocabulary", "30",
                                             "--searchers",  "30", "--searches", "10", "--query-words", "1-2",
                                             "--max-results", "1000", "--browsers", "10", "--browses", "3",
                                             "--seed", "7"};
  std::vector<json> reports;
  for (const char* name : {"first.json", "second.json"}) {
    const ToolRun run = RunTool(Args(name, scenario));
    ASSERT_EQ(run.status, 0) << run.output;
    reports.push_back(Report(name));
  }
  for (const char* phase : {"share", "search", "browse"}) {
    SCOPED_TRACE(phase);
    EXPECT_GT(reports[0]["phases"][phase]["items"], 0);
    EXPECT_EQ(reports[0]["phases"][phase]["items"], reports[1]["phases"][phase]["items"]);
  }
}

// CP932 clients with katakana words: every search, browse and message answered and
// checked, on a server that speaks CP932 and on one that finds out, beside UTF-8 clients.
TEST(LoadAgainstVelkordCodingTest, Cp932ClientsOnCp932AndAutoServers) {
#ifndef VELKOR_LOAD_PATH
  GTEST_SKIP() << "velkor-load is not built";
#endif
  struct Case {
    const char* server;
    std::vector<const char*> encodings;
  } cases[] = {{"Encoding=cp932\n", {"cp932"}}, {"Encoding=auto\n", {"cp932", "utf-8"}}};
  for (const Case& c : cases) {
    LoadTestDaemon daemon(c.server);
    ASSERT_TRUE(daemon.WaitListening()) << daemon.dir().Read("stdout.txt");
    for (const char* encoding : c.encodings) {
      SCOPED_TRACE(std::string(c.server) + encoding);
      const std::string json_path = daemon.dir().File(std::string(encoding) + ".json");
      const ToolRun run = RunTool({"--port", std::to_string(daemon.port()), "--json", json_path, "--settle", "50",
                                   "--phase-timeout", "60", "--encoding", encoding, "--kana", "--clients", "8",
                                   "--files", "20", "--vocabulary", "40", "--searchers", "4", "--searches", "10",
                                   "--browsers", "2", "--browses", "3", "--messages", "20"});
      ASSERT_EQ(run.status, 0) << run.output;
      std::ifstream in(json_path);
      const json doc = json::parse(in, nullptr, false);
      ASSERT_FALSE(doc.is_discarded());
      EXPECT_EQ(doc["errors"], 0);
      for (const char* phase : {"share", "search", "browse", "message"}) EXPECT_GT(doc["phases"][phase]["items"], 0) << phase;
    }
  }
}

}  // namespace
}  // namespace velkor
