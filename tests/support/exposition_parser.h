// A strict reader of the Prometheus text exposition format, for tests: it fails on anything
// a scraper would reject (and on a few things it tolerates but this server must not do),
// and gives the samples by their series text.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace velkor::test {

struct Exposition {
  // "name" or "name{a=\"x\",b=\"y\"}" (labels in the order written) -> value.
  std::map<std::string, double> samples;
  // Family name -> "counter", "gauge" or "histogram".
  std::map<std::string, std::string> types;
  // Why the text is not valid; empty when it is.
  std::vector<std::string> errors;

  // The value of a series; NaN when it is missing.
  double Get(const std::string& series) const;
};

// Parses and checks: HELP and TYPE lines before each family's samples, each family once,
// names of this server (velkor_...), counters ending in _total, valid label syntax and
// escapes, numeric values, no series twice, histograms with cumulative buckets ending in
// le="+Inf" equal to their _count, and a final line feed.
Exposition ParseExposition(const std::string& text);

}  // namespace velkor::test
