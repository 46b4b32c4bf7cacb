// The exposition writer and histogram: families as a scraper reads them (checked by the
// tests' own strict reader), escaping, value texts and cumulative buckets.
#include <gtest/gtest.h>

#include <cmath>

#include "net/exposition.h"
#include "support/exposition_parser.h"

namespace velkor {
namespace {

// Builds metrics text with ExpositionWriter and reads it back with the tests' own ParseExposition,
// which yields a list of errors, a value for each series and a type for each family. An empty
// error list means something only if that reader is strict, so the second test feeds it malformed
// texts and expects each to be refused. The last test checks number formatting on its own.
TEST(Exposition, WritesFamiliesAScraperReads) {
  ExpositionWriter w;
  w.Counter("velkor_things_total", "Things.\nWith a \\ second line.", 3);
  w.Gauge("velkor_level", "A level by place.",
          {{{{"place", "a \"quoted\" name"}}, 1.5}, {{{"place", "back\\slash\nline"}}, -2}});
  w.Gauge("velkor_empty", "A family without samples.", {});
  Histogram h{0.0001, 0.001, 0.01, 0.1};
  // Buckets are cumulative: 0.0005 and 0.001 give 2 at le 0.001, 0.002 makes it 3, 0.05 makes it
  // 4, and 7.0 lies above the last bound, so only +Inf counts it.
  for (double v : {0.0005, 0.001, 0.002, 0.05, 7.0}) h.Observe(v);
  w.HistogramFamily("velkor_pass_seconds", "Passes.", h);

  const test::Exposition e = test::ParseExposition(w.Text());
  EXPECT_TRUE(e.errors.empty()) << testing::PrintToString(e.errors) << "\n" << w.Text();
  EXPECT_EQ(e.Get("velkor_things_total"), 3);
  // Series are looked up by their escaped text, and the C++ literal escapes it once more.
  EXPECT_EQ(e.Get("velkor_level{place=\"a \\\"quoted\\\" name\"}"), 1.5);
  EXPECT_EQ(e.Get("velkor_level{place=\"back\\\\slash\\nline\"}"), -2);
  EXPECT_EQ(e.types.at("velkor_empty"), "gauge");
  EXPECT_EQ(e.Get("velkor_pass_seconds_bucket{le=\"0.0001\"}"), 0);  // written as people write it
  EXPECT_EQ(e.Get("velkor_pass_seconds_bucket{le=\"0.001\"}"), 2);   // bounds are inclusive
  EXPECT_EQ(e.Get("velkor_pass_seconds_bucket{le=\"0.01\"}"), 3);
  EXPECT_EQ(e.Get("velkor_pass_seconds_bucket{le=\"0.1\"}"), 4);
  EXPECT_EQ(e.Get("velkor_pass_seconds_bucket{le=\"+Inf\"}"), 5);
  EXPECT_EQ(e.Get("velkor_pass_seconds_count"), 5);
  // The sum is built from binary fractions, so it is compared with a tolerance.
  EXPECT_NEAR(e.Get("velkor_pass_seconds_sum"), 7.0535, 1e-9);
  EXPECT_NE(w.Text().find("# HELP velkor_things_total Things.\\nWith a \\\\ second line.\n"), std::string::npos);
}

TEST(Exposition, TheTestReaderCatchesWhatAScraperRefuses) {
  const char* bad[] = {
      "velkor_x_total 1\n",                                                      // no TYPE
      "# HELP velkor_x A.\n# TYPE velkor_x counter\nvelkor_x 1\n",              // counter without _total
      "# HELP velkor_x A.\n# TYPE velkor_x gauge\nvelkor_x{a=\"1} 1\n",         // label not closed
      "# HELP velkor_x A.\n# TYPE velkor_x gauge\nvelkor_x one\n",              // no number
      "# HELP velkor_x A.\n# TYPE velkor_x gauge\nvelkor_x 1\nvelkor_x 2\n",    // series twice
      "# HELP other A.\n# TYPE other gauge\nother 1\n",                          // not ours
      "# HELP velkor_x A.\n# TYPE velkor_x gauge\nvelkor_x 1",                   // no final line feed
      "# HELP velkor_h A.\n# TYPE velkor_h histogram\nvelkor_h_bucket{le=\"1\"} 2\nvelkor_h_bucket{le=\"+Inf\"} 1\n"
      "velkor_h_count 1\n",  // buckets not cumulative
  };
  // Any error will do; which rule was broken is not compared.
  for (const char* text : bad) EXPECT_FALSE(test::ParseExposition(text).errors.empty()) << text;
}

TEST(Exposition, ValuesAreWrittenAsTheyReadBack) {
  EXPECT_EQ(MetricValueText(0), "0");
  // A double cannot hold 2^64 - 1, so the literal is already rounded to 2^64 before the call. The
  // text must show all its digits, without an exponent.
  EXPECT_EQ(MetricValueText(18446744073709551615.0), "18446744073709551616");
  EXPECT_EQ(MetricValueText(9007199254740991.0), "9007199254740991");
  EXPECT_EQ(MetricValueText(0.00025), "0.00025");
  EXPECT_EQ(MetricValueText(INFINITY), "+Inf");
  EXPECT_EQ(MetricValueText(NAN), "NaN");
}

}  // namespace
}  // namespace velkor
