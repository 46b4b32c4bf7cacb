// The Prometheus text exposition format (version 0.0.4) and the fixed-bucket histogram the
// server keeps its timings in. The writer knows nothing of the server: the composition root
// reads the counters of every subsystem and writes them through it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkor {

// Observations (seconds) counted into buckets fixed at construction, with their sum: what a
// Prometheus histogram exposes. Worker thread only, like everything it measures.
class Histogram {
 public:
  // `bounds`: the buckets' upper bounds, ascending; an overflow bucket (+Inf) follows.
  explicit Histogram(std::initializer_list<double> bounds);

  void Observe(double value);

  const std::vector<double>& bounds() const { return bounds_; }
  // Observations at or below each bound (cumulative, as exposed), then the total.
  std::vector<uint64_t> Cumulative() const;
  uint64_t count() const { return count_; }
  double sum() const { return sum_; }

 private:
  std::vector<double> bounds_;
  std::vector<uint64_t> buckets_;  // per bucket, the last one for values above every bound
  uint64_t count_ = 0;
  double sum_ = 0;
};

using MetricLabels = std::vector<std::pair<std::string_view, std::string>>;

// Writes families one after the other: each name once, with its HELP and TYPE lines, then
// its samples. Label values are escaped; names are the caller's (they must be valid).
class ExpositionWriter {
 public:
  void Counter(std::string_view name, std::string_view help, double value) { Counter(name, help, {{{}, value}}); }
  void Gauge(std::string_view name, std::string_view help, double value) { Gauge(name, help, {{{}, value}}); }
  // A family with one sample per label set.
  void Counter(std::string_view name, std::string_view help, const std::vector<std::pair<MetricLabels, double>>& samples);
  void Gauge(std::string_view name, std::string_view help, const std::vector<std::pair<MetricLabels, double>>& samples);
  void HistogramFamily(std::string_view name, std::string_view help, const Histogram& h);

  const std::string& Text() const { return text_; }

  // The media type of the text.
  static constexpr std::string_view kContentType = "text/plain; version=0.0.4; charset=utf-8";

 private:
  void Header(std::string_view name, std::string_view help, std::string_view type);
  void Sample(std::string_view name, const MetricLabels& labels, double value);

  std::string text_;
};

// A sample value as the format writes it: integers without a fraction, others in the
// shortest form that reads back the same, and +Inf, -Inf, NaN.
std::string MetricValueText(double value);

}  // namespace velkor
