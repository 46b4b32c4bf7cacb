// Percentiles, process sampling and the two report renderings of velkor-load.
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "../../tools/load/report.h"
#include "../../tools/load/stats.h"

namespace velkor::load {
namespace {

using nlohmann::json;
// Feeds known samples and phase figures into the load tool's measuring and reporting code and
// compares the results with numbers worked out by hand. Samples enter a LatencyRecorder,
// LatencySummary::Of condenses it, a PhaseReport carries the summary with counts and errors, and
// RunJson and RunTable render a list of phases together with one RunInfo. Spread, SamplePhase and
// SampleInfo build inputs for the report tests. The last test reads the memory and processor time
// of the test process itself.
TEST(LoadLatency, NearestRankPercentiles) {
  struct Case {
    std::vector<double> samples;
    double min, p50, p90, p99, max;
  };
  // The nearest rank is p/100 times the sample count, rounded up: with four samples p50 takes rank
  // 2 and p90 rank 3.6, so 4. Nothing is interpolated, and an empty recorder gives 0 throughout.
  const std::vector<Case> cases = {
      {{}, 0, 0, 0, 0, 0},
      {{7.5}, 7.5, 7.5, 7.5, 7.5, 7.5},
      {{3, 1, 2}, 1, 2, 3, 3, 3},
      {{4, 1, 3, 2}, 1, 2, 4, 4, 4},
  };
  for (const auto& c : cases) {
    LatencyRecorder r;
    for (double s : c.samples) r.Add(s);
    SCOPED_TRACE(c.samples.size());
    EXPECT_EQ(r.Min(), c.min);
    EXPECT_EQ(r.Percentile(50), c.p50);
    EXPECT_EQ(r.Percentile(90), c.p90);
    EXPECT_EQ(r.Percentile(99), c.p99);
    EXPECT_EQ(r.Max(), c.max);
  }
}

TEST(LoadLatency, HundredSamplesGiveTheirRanks) {
  LatencyRecorder r;
  // Added in reverse so that the order of arrival cannot pass for sorting.
  for (int i = 100; i >= 1; --i) r.Add(i);
  EXPECT_EQ(r.Percentile(50), 50);
  EXPECT_EQ(r.Percentile(90), 90);
  EXPECT_EQ(r.Percentile(99), 99);
  // Rank 99.5 rounds up to the last sample.
  EXPECT_EQ(r.Percentile(99.5), 100);
  // A sample added after a percentile was read is taken into account.
  r.Add(0.5);
  EXPECT_EQ(r.Min(), 0.5);
  EXPECT_EQ(r.Count(), 101u);
}

TEST(LoadLatency, SynRetransmitsStandOutAsClustersAfterTheirMarks) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, int>> bands;  // latency, samples at it
    std::vector<std::pair<int, uint64_t>> clusters;
  };
  // A cluster needs more than samples past a mark. The second case counts 150 + 40 = 190 after 1 s
  // and 12 after 3 s; the slow server also has 100 samples at 1100 ms, but as many at 900 ms, just
  // before the mark.
  const std::vector<Case> cases = {
      {"fast connects only", {{0.2, 1000}, {5, 50}}, {}},
      {"dropped SYNs sent again after 1 s and 3 s",
       {{0.3, 1800}, {1000.5, 150}, {1010, 40}, {3001, 12}},
       {{1, 190}, {3, 12}}},
      // A server that is merely slow spreads its latencies over the marks.
      {"a slow server", {{700, 100}, {900, 100}, {1100, 100}, {1300, 100}}, {}},
      {"two stragglers are no cluster", {{0.3, 500}, {1001, 2}}, {}},
      {"the 7 s retransmit", {{0.3, 500}, {7002, 5}}, {{7, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LatencyRecorder lat;
    for (const auto& [ms, n] : c.bands) {
      for (int i = 0; i < n; ++i) lat.Add(ms);
    }
    // Plain pairs let one comparison cover the marks, the counts and their order.
    std::vector<std::pair<int, uint64_t>> got;
    for (const auto& cl : FindRetransmitClusters(lat)) got.emplace_back(cl.after_s, cl.count);
    EXPECT_EQ(got, c.clusters);
  }
}

// Summarizes eleven evenly spaced samples, both ends included. Spread(0.5, 1.5) holds 0.5, 0.6 and
// so on up to 1.5, so p50 is the 6th sample, 1.0, p90 the 10th, 1.4, and p99 the 11th, 1.5.
LatencySummary Spread(double lo, double hi) {
  LatencyRecorder lat;
  for (int i = 0; i <= 10; ++i) lat.Add(lo + (hi - lo) * i / 10);
  return LatencySummary::Of(lat);
}

// Builds an unpaced phase without errors in which every operation sent also completed. Its ten
// samples of 1 to 10 ms give p50 5 and p99 10, whatever ops says; latency and service are equal
// until a test overwrites them.
PhaseReport SamplePhase(const std::string& name, uint64_t ops, double seconds) {
  PhaseReport p;
  p.name = name;
  p.ops = ops;
  p.sent = ops;
  p.seconds = seconds;
  LatencyRecorder lat;
  for (int i = 1; i <= 10; ++i) lat.Add(i);
  p.latency = p.service = LatencySummary::Of(lat);
  return p;
}

RunInfo SampleInfo() {
  RunInfo info;
  info.revision = "abc1234-dirty";
  info.started_at = "2026-12-21T10:00:00Z";
  info.finished_at = "2026-12-21T10:00:04Z";
  info.wall_s = 4;
  // 0.5 s of CPU in a run of 4 s is the 12.5 % the table test looks for.
  info.tool_cpu_s = 0.5;
  info.server_version = "VERSION Velkor 2.3.0.103 非公式日本語バージョン";
  return info;
}

TEST(LoadReport, JsonHasTypedFiguresPerPhaseAndTheRun) {
  PhaseReport login = SamplePhase("login", 200, 2.0);
  login.tool_cpu_s = 0.125;
  PhaseReport search = SamplePhase("search", 50, 0.5);
  search.items = 400;
  search.items_name = "results";
  // 53 requests in 0.5 s are 106 per second achieved, against 110 intended.
  search.sent = 53;
  search.paced = true;
  search.intended_rate = 110;
  search.latency = Spread(0, 1000);
  search.service = Spread(0.5, 1.5);
  search.Error("timeout", "no reply");
  search.Error("timeout");
  search.Error("refused", "検索失敗");
  // A count of 0 adds nothing to the total: 2 timeouts, 1 refused and 4 not run make 7.
  search.Error("not run", "nothing", 0);
  search.Error("not run", "gone", 4);
  search.counters["pings answered"] = 3;
  // The report gives the CPU time as a difference, 2.25 - 1.5 = 0.75 s, but both memory figures as
  // they are.
  search.before = {true, 1000, 1.5};
  search.after = {true, 1500, 2.25};
  PhaseReport connect = SamplePhase("connect", 2000, 3.5);
  connect.retransmits = {{1, 120}, {3, 30}};
  const json scenario = {{"clients", 200}, {"connect_only", false}, {"zipf", 1.5}};

  const std::string text = RunJson(SampleInfo(), scenario, {login, search, connect});
  std::vector<std::string> order;
  // nlohmann::json sorts its keys, so only ordered_json can show the order in the text.
  const nlohmann::ordered_json in_order = nlohmann::ordered_json::parse(text);
  for (const auto& [name, phase] : in_order.at("phases").items()) order.push_back(name);
  EXPECT_EQ(order, (std::vector<std::string>{"login", "search", "connect"}));  // run order, not sorted

  json v = json::parse(text);
  EXPECT_EQ(v["tool"], "velkor-load");
  EXPECT_EQ(v["revision"], "abc1234-dirty");
  EXPECT_EQ(v["started_at"], "2026-12-21T10:00:00Z");
  EXPECT_EQ(v["finished_at"], "2026-12-21T10:00:04Z");
  EXPECT_EQ(v["tool_cpu_s"], 0.5);
  EXPECT_EQ(v["server_version"], "VERSION Velkor 2.3.0.103 非公式日本語バージョン");
  EXPECT_EQ(v["scenario"], scenario);
  EXPECT_TRUE(v["scenario"]["clients"].is_number_unsigned());
  EXPECT_TRUE(v["scenario"]["connect_only"].is_boolean());

  json& phases = v["phases"];
  ASSERT_EQ(phases.size(), 3u);
  json& l = phases["login"];
  EXPECT_EQ(l["ops_per_sec"], 100);
  EXPECT_EQ(l["p50_ms"], 5);
  EXPECT_EQ(l["p99_ms"], 10);
  EXPECT_EQ(l["errors"], 0);
  EXPECT_TRUE(l["errors"].is_number_unsigned());
  EXPECT_EQ(l["short"], false);
  EXPECT_EQ(l["paced"], false);
  EXPECT_EQ(l["latency_from"], "send");
  // Figures without a meaning for an unpaced phase differ in form: the intended rate is null,
  // while service is left out.
  EXPECT_TRUE(l["intended_per_sec"].is_null());
  EXPECT_FALSE(l.contains("service"));
  EXPECT_EQ(l["tool_cpu_s"], 0.125);
  EXPECT_FALSE(l.contains("server"));
  EXPECT_FALSE(l.contains("syn_retransmits"));

  json& s = phases["search"];
  EXPECT_EQ(s["short"], true);
  EXPECT_EQ(s["paced"], true);
  EXPECT_EQ(s["latency_from"], "intended send");
  EXPECT_EQ(s["intended_per_sec"], 110);
  EXPECT_EQ(s["achieved_per_sec"], 106);
  EXPECT_EQ(s["p50_ms"], 500);
  EXPECT_EQ(s["service"]["p50_ms"], 1);
  EXPECT_EQ(s["service"]["max_ms"], 1.5);
  EXPECT_EQ(s["errors"], 7);
  EXPECT_EQ(s["error_kinds"]["timeout"], 2);
  EXPECT_EQ(s["error_kinds"]["refused"], 1);
  EXPECT_EQ(s["error_kinds"]["not run"], 4);
  // The first error keeps its kind and text; the later ones only count.
  EXPECT_EQ(s["first_error"], "timeout: no reply");
  EXPECT_EQ(s["items_per_sec"], 800);
  EXPECT_EQ(s["counters"]["pings answered"], 3);
  EXPECT_EQ(s["server"]["rss_before_kb"], 1000);
  EXPECT_EQ(s["server"]["rss_after_kb"], 1500);
  EXPECT_EQ(s["server"]["cpu_s"], 0.75);
  EXPECT_EQ(phases["connect"]["syn_retransmits"],
            json::parse(R"([{"after_s": 1, "count": 120}, {"after_s": 3, "count": 30}])"));
  // The run's total sums the phases, and only search has errors.
  EXPECT_EQ(v["errors"], 7);
}

TEST(LoadReport, JsonStaysValidWhateverTheServerSent) {
  PhaseReport p = SamplePhase("login", 1, 1.0);
  // 0xff and 0xfe occur nowhere in UTF-8, and e6 97 is a three-byte character without its last
  // byte.
  const std::string tricky = std::string("quote \" back \\ tab \t nl \n bell \x07 ") + "日本語 \xff\xfe raw \xe6\x97";
  p.Error("refused", tricky);
  // Keys need the same repair as values.
  p.counters["\xc0 odd"] = 1;
  RunInfo info = SampleInfo();
  info.server_version = "VERSION \x80\x81 Latin-1 \xe9t\xe9";
  const std::string text = RunJson(info, json::object(), {p});
  json v;
  ASSERT_NO_THROW(v = json::parse(text)) << text;
  const std::string first = v["phases"]["login"]["first_error"];
  // Valid text passes unchanged; each broken byte becomes U+FFFD.
  EXPECT_EQ(first.rfind("refused: quote \" back \\ tab \t nl \n bell \x07 日本語 \xef\xbf\xbd", 0), 0u) << first;
  EXPECT_NE(first.find(" raw \xef\xbf\xbd"), std::string::npos) << first;
  // 0xe9 announces two more bytes, yet the t after it must survive the replacement.
  EXPECT_EQ(v["server_version"], "VERSION \xef\xbf\xbd\xef\xbf\xbd Latin-1 \xef\xbf\xbdt\xef\xbf\xbd");
  EXPECT_EQ(v["phases"]["login"]["counters"].begin().key(), "\xef\xbf\xbd odd");
  EXPECT_EQ(text.find('\t'), std::string::npos);  // control characters are escaped
}

TEST(LoadReport, TableSaysHowEachPhaseWasMeasured) {
  PhaseReport share = SamplePhase("share", 10, 1.0);
  share.items = 1000;
  share.items_name = "files";
  share.Error("closed", "server closed the connection");
  PhaseReport connect = SamplePhase("connect", 2000, 3.2);
  connect.retransmits = {{1, 120}, {3, 30}};
  PhaseReport search = SamplePhase("search", 400, 4.0);
  search.paced = true;
  search.intended_rate = 100;
  // 396 sent in 4 s are the 99.0/s achieved.
  search.sent = 396;
  search.latency = Spread(0, 1000);
  search.service = Spread(0.5, 1.5);
  PhaseReport login = SamplePhase("login", 10, 0.25);
  const std::string table = RunTable({connect, login, share, search}, SampleInfo());
  EXPECT_NE(table.find("p99 ms"), std::string::npos);
  EXPECT_NE(table.find("tool cpu"), std::string::npos);
  // The newline ties the name to the start of a row, since it also occurs in the notes.
  EXPECT_NE(table.find("\nlogin "), std::string::npos);
  EXPECT_NE(table.find("\nshare "), std::string::npos);
  EXPECT_NE(table.find("share: 1000 files (1000.0/s)"), std::string::npos);
  EXPECT_NE(table.find("share: 1 errors (closed 1); first: closed: server closed the connection"), std::string::npos);
  EXPECT_NE(table.find("search: paced at 100.0/s intended, 99.0/s achieved; latency counts from each request's "
                       "intended send time; from its actual send: p50 1.00, p90 1.40, p99 1.50, max 1.50 ms"),
            std::string::npos)
      << table;
  // search is paced and so missing here; the others keep the order in which they were passed.
  EXPECT_NE(table.find("closed loop (latency per request, from its send to its reply; each client waits for its "
                       "reply): connect, login, share\n"),
            std::string::npos)
      << table;
  // share lasts exactly 1.0 s and is not listed, so the limit itself is long enough.
  EXPECT_NE(table.find("under one second, so their rates are noise: login 0.25 s\n"), std::string::npos) << table;
  EXPECT_NE(table.find("connect: 120 about 1 s and 30 about 3 s longer than the rest: SYN retransmits after 1 s, 3 s, "
                       "the server's listen backlog was full"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("velkor-load used 0.50 s of CPU in 4.00 s (12.5 % of one core)"), std::string::npos) << table;
  // Server columns appear only when the server was sampled.
  EXPECT_EQ(table.find("rss before"), std::string::npos);
}

TEST(LoadProcess, ReadsMemoryAndProcessorTimeOfALiveProcess) {
  const ProcessSample self = ReadProcessSample(getpid());
  ASSERT_TRUE(self.valid);
  EXPECT_GT(self.rss_kb, 0u);
  EXPECT_GE(self.cpu_s, 0.0);
  // Neither 0 nor a negative number names a process, so the sample comes back invalid rather than
  // as zeros that look measured.
  EXPECT_FALSE(ReadProcessSample(0).valid);
  EXPECT_FALSE(ReadProcessSample(-5).valid);
  // Beyond the largest process id the kernel hands out.
  EXPECT_FALSE(ReadProcessSample(1L << 30).valid);
}

}  // namespace
}  // namespace velkor::load
