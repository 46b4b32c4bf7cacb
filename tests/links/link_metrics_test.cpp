// The monitoring of a linked server: each direct link with its waiting output, as long as
// it is up.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "links/link_support.h"
#include "support/exposition_parser.h"
#include "support/http_ask.h"

namespace velkor {
namespace {

using test::LinkNode;

std::string MetricsConfig(uint16_t port) {
  return "[Metrics]\nEnabled=1\nAddress=127.0.0.1\nPort=" + std::to_string(port) + "\n";
}

class LinkMetricsTest : public ::testing::Test {
 protected:
  // Must stay above alpha: members are initialised in declaration order, and alpha's configuration
  // is built from this port.
  uint16_t port = test::FreePort();
  LinkNode alpha{"alpha.test", 101, "AlphaOp", MetricsConfig(port)};
  LinkNode beta{"beta.test", 202, "BetaOp"};

  // Runs while AskHttp waits for its answer, so alpha's loop can serve the request and beta keeps
  // up its end of the link.
  void PumpBoth() {
    alpha.ts.Pump();
    beta.ts.Pump();
  }
  test::Exposition Scrape() {
    std::optional<test::HttpAnswer> a = test::AskHttp([this] { PumpBoth(); }, port, "GET /metrics HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(a);
    // EXPECT_TRUE records a failure but carries on, so this return keeps an empty answer from
    // being dereferenced; ASSERT_TRUE cannot be used in a function that returns a value.
    if (!a) return {};
    test::Exposition e = test::ParseExposition(a->body);
    EXPECT_TRUE(e.errors.empty()) << testing::PrintToString(e.errors);
    return e;
  }
};

TEST_F(LinkMetricsTest, EachLinkShowsWhileItIsUp) {
  alpha.Entry(beta);
  beta.Entry(alpha);
  alpha.Console(10100, "beta.test");
  ASSERT_TRUE(test::PumpUntil({&alpha, &beta}, [&] { return alpha.LoggedIn("beta.test") && beta.LoggedIn("alpha.test"); }));
  test::Exposition e = Scrape();
  EXPECT_EQ(e.Get("velkor_links_up"), 1);
  // Get gives NaN for an absent series, and NaN >= 0 is false, so both checks also fail if the
  // link has no series.
  EXPECT_GE(e.Get("velkor_link_queued_bytes{server=\"beta.test\"}"), 0);
  EXPECT_GE(e.Get("velkor_link_lag_seconds{server=\"beta.test\"}"), 0);

  std::optional<test::HttpAnswer> status =
      test::AskHttp([this] { PumpBoth(); }, port, "GET /status HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(status);
  EXPECT_NE(status->body.find("\"name\": \"beta.test\""), std::string::npos) << status->body;

  // Down again, the link leaves the figures.
  alpha.Console(10101, "beta.test");
  ASSERT_TRUE(test::PumpUntil({&alpha, &beta}, [&] { return !alpha.LoggedIn("beta.test"); }));
  e = Scrape();
  EXPECT_EQ(e.Get("velkor_links_up"), 0);
  // The series must be gone rather than 0, and NaN compares equal to nothing, hence isnan.
  EXPECT_TRUE(std::isnan(e.Get("velkor_link_queued_bytes{server=\"beta.test\"}")));
}

}  // namespace
}  // namespace velkor
