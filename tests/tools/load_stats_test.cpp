// Percentiles, process sampling and the two report renderings of velkor-load.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../tools/load/stats.h"
#include "tools/mini_json.h"

namespace velkor::load {
namespace {

using velkor::testing::JsonParser;
using velkor::testing::JsonValue;

TEST(LoadLatency, NearestRankPercentiles) {
  struct Case {
    std::vector<double> samples;
    double min, p50, p90, p99, max;
  };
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
  EXPECT_EQ(r.Percentile(99.5), 100);
  // A sample added after a percentile was read is taken into account.
  r.Add(0.5);
  EXPECT_EQ(r.Min(), 0.5);
  EXPECT_EQ(r.Count(), 101u);
}

TEST(LoadJson, EscapesTextSoThatItReadsBack) {
  const std::string tricky = std::string("quote \" back \\ tab \t nl \n cr \r bell \x07 ") + "日本語 \xff raw";
  JsonWriter w;
  w.BeginObject().Key("k\"ey").String(tricky).Key("n").Number(-12).Key("f").Number(0.25).Key("b").Bool(true);
  w.Key("z").Null().Key("a").BeginArray().Number(1).String("two").BeginObject().EndObject().EndArray().EndObject();
  const std::string text = w.str();
  EXPECT_EQ(text.find('\t'), std::string::npos);
  EXPECT_NE(text.find("\\u0007"), std::string::npos);
  // Bytes from 0x80 pass unchanged, valid UTF-8 or not.
  EXPECT_NE(text.find("日本語 \xff raw"), std::string::npos);

  // The reader under test takes only ASCII escapes, so check the structure on an ASCII copy.
  JsonWriter ascii;
  ascii.BeginObject().Key("k\"ey").String("quote \" back \\ tab \t bell \x07").Key("a").BeginArray();
  ascii.Number(1).String("two").BeginObject().EndObject().EndArray().Key("n").Number(-12).EndObject();
  const auto v = JsonParser::Parse(ascii.str());
  ASSERT_TRUE(v.has_value()) << ascii.str();
  EXPECT_EQ((*v)["k\"ey"].text, "quote \" back \\ tab \t bell \x07");
  ASSERT_EQ((*v)["a"].items.size(), 3u);
  EXPECT_EQ((*v)["a"].items[1].text, "two");
  EXPECT_EQ((*v)["a"].items[2].kind, JsonValue::Kind::kObject);
  EXPECT_EQ((*v)["n"].number, -12);
}

TEST(LoadJson, NumbersAreFiniteJson) {
  JsonWriter w;
  w.BeginArray().Number(1.0 / 0.0).Number(0.0 / 0.0).Number(1e20).Number(123456789012.0).Number(0.001).EndArray();
  const auto v = JsonParser::Parse(w.str());
  ASSERT_TRUE(v.has_value()) << w.str();
  EXPECT_EQ(v->items[0].kind, JsonValue::Kind::kNull);
  EXPECT_EQ(v->items[1].kind, JsonValue::Kind::kNull);
  EXPECT_DOUBLE_EQ(v->items[2].number, 1e20);
  EXPECT_EQ(v->items[3].number, 123456789012.0);
  EXPECT_DOUBLE_EQ(v->items[4].number, 0.001);
}

PhaseReport SamplePhase(const std::string& name, uint64_t ops, double seconds) {
  PhaseReport p;
  p.name = name;
  p.ops = ops;
  p.seconds = seconds;
  LatencyRecorder lat;
  for (int i = 1; i <= 10; ++i) lat.Add(i);
  p.Summarize(lat);
  return p;
}

TEST(LoadReport, JsonHasOneObjectPerPhaseWithItsFigures) {
  PhaseReport login = SamplePhase("login", 200, 2.0);
  PhaseReport search = SamplePhase("search", 50, 0.5);
  search.items = 400;
  search.items_name = "results";
  search.Error("timeout", "no reply");
  search.Error("timeout");
  search.Error("refused", "検索失敗");
  search.Error("not run", "nothing", 0);
  search.Error("not run", "gone", 4);
  search.counters["pings answered"] = 3;
  search.before = {true, 1000, 1.5};
  search.after = {true, 1500, 2.25};
  const auto v = JsonParser::Parse(RunJson({{"clients", "200"}}, {login, search}));
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ((*v)["scenario"]["clients"].text, "200");
  const JsonValue& phases = (*v)["phases"];
  ASSERT_EQ(phases.members.size(), 2u);
  EXPECT_EQ(phases.members[0].first, "login");
  EXPECT_EQ(phases["login"]["ops_per_sec"].number, 100);
  EXPECT_EQ(phases["login"]["p50_ms"].number, 5);
  EXPECT_EQ(phases["login"]["p99_ms"].number, 10);
  EXPECT_EQ(phases["login"]["errors"].number, 0);
  EXPECT_FALSE(phases["login"].Has("server"));
  const JsonValue& s = phases["search"];
  EXPECT_EQ(s["ops_per_sec"].number, 100);
  EXPECT_EQ(s["errors"].number, 7);
  EXPECT_EQ(s["error_kinds"]["timeout"].number, 2);
  EXPECT_EQ(s["error_kinds"]["refused"].number, 1);
  EXPECT_EQ(s["error_kinds"]["not run"].number, 4);
  EXPECT_EQ(s["first_error"].text, "timeout: no reply");
  EXPECT_EQ(s["items_per_sec"].number, 800);
  EXPECT_EQ(s["counters"]["pings answered"].number, 3);
  EXPECT_EQ(s["server"]["rss_before_kb"].number, 1000);
  EXPECT_EQ(s["server"]["rss_after_kb"].number, 1500);
  EXPECT_EQ(s["server"]["cpu_s"].number, 0.75);
  EXPECT_EQ((*v)["errors"].number, 7);
}

TEST(LoadReport, TableHasARowPerPhaseAndExplainsErrors) {
  PhaseReport share = SamplePhase("share", 10, 1.0);
  share.items = 1000;
  share.items_name = "files";
  share.Error("closed", "server closed the connection");
  const std::string table = RunTable({SamplePhase("login", 10, 1.0), share});
  EXPECT_NE(table.find("p99 ms"), std::string::npos);
  EXPECT_NE(table.find("\nlogin "), std::string::npos);
  EXPECT_NE(table.find("\nshare "), std::string::npos);
  EXPECT_NE(table.find("share: 1000 files (1000.0/s)"), std::string::npos);
  EXPECT_NE(table.find("share: 1 errors (closed 1); first: closed: server closed the connection"), std::string::npos);
  // Server columns appear only when the server was sampled.
  EXPECT_EQ(table.find("rss before"), std::string::npos);
}

TEST(LoadProcess, ReadsMemoryAndProcessorTimeOfALiveProcess) {
  const ProcessSample self = ReadProcessSample(getpid());
  ASSERT_TRUE(self.valid);
  EXPECT_GT(self.rss_kb, 0u);
  EXPECT_GE(self.cpu_s, 0.0);
  EXPECT_FALSE(ReadProcessSample(0).valid);
  EXPECT_FALSE(ReadProcessSample(-5).valid);
  // Beyond the largest process id the kernel hands out.
  EXPECT_FALSE(ReadProcessSample(1L << 30).valid);
}

}  // namespace
}  // namespace velkor::load
