/*
 * Keeps observations in per-bucket counts and renders metric families as text. Observe touches a
 * single bucket, and the running totals the format wants are worked out only when Cumulative is
 * called. ExpositionWriter appends to one string: a public family method writes the header first
 * and then its samples, with numbers going through MetricValueText and bucket bounds through
 * BoundText.
 */
#include "net/exposition.h"

#include <charconv>
#include <cmath>

namespace velkor {

// One bucket more than there are bounds, so the index Observe ends on is valid even for a value
// above the last bound.
Histogram::Histogram(std::initializer_list<double> bounds) : bounds_(bounds), buckets_(bounds.size() + 1, 0) {}

void Histogram::Observe(double value) {
  // A value equal to a bound belongs to that bound's bucket. With bounds 0.1 and 1, the value 0.1
  // goes to bucket 0, 0.5 to bucket 1 and 3 to the overflow bucket 2.
  size_t i = 0;
  while (i < bounds_.size() && value > bounds_[i]) ++i;
  ++buckets_[i];
  ++count_;
  sum_ += value;
}

std::vector<uint64_t> Histogram::Cumulative() const {
  std::vector<uint64_t> out(buckets_.size());
  uint64_t running = 0;
  // Bucket counts 2, 0, 3 come out as 2, 2, 5; the last element equals count().
  for (size_t i = 0; i < buckets_.size(); ++i) out[i] = running += buckets_[i];
  return out;
}

std::string MetricValueText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buf[32];
  // Counts up to 2^53 are exact in a double and read best without a fraction.
  if (value == std::floor(value) && std::fabs(value) < 9007199254740992.0) {
    // The limit checked above also keeps the value well inside int64_t, so the cast is exact.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(value));
    return std::string(buf, end);
  }
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, end);
}

namespace {

// A bucket bound as people write it ("0.0001", not "1e-04"), still the shortest text that
// reads back as the same number.
std::string BoundText(double bound) {
  char buf[64];
  // Fixed notation of a very small or very large bound can outgrow the buffer (1e-300 needs some
  // 300 digits); to_chars then reports an error and the general form is used.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, bound, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : MetricValueText(bound);
}

// HELP text escapes backslash and line feed; label values also the double quote.
void AppendEscaped(std::string& out, std::string_view text, bool quote) {
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && quote) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
}

}  // namespace

void ExpositionWriter::Header(std::string_view name, std::string_view help, std::string_view type) {
  text_ += "# HELP ";
  text_ += name;
  text_ += ' ';
  AppendEscaped(text_, help, false);
  text_ += "\n# TYPE ";
  text_ += name;
  text_ += ' ';
  text_ += type;
  text_ += '\n';
}

void ExpositionWriter::Sample(std::string_view name, const MetricLabels& labels, double value) {
  // A labelled sample becomes a line such as name{le="0.1"} 2, and one without labels omits the
  // braces.
  text_ += name;
  if (!labels.empty()) {
    text_ += '{';
    for (size_t i = 0; i < labels.size(); ++i) {
      if (i) text_ += ',';
      text_ += labels[i].first;
      text_ += "=\"";
      AppendEscaped(text_, labels[i].second, true);
      text_ += '"';
    }
    text_ += '}';
  }
  text_ += ' ';
  text_ += MetricValueText(value);
  text_ += '\n';
}

void ExpositionWriter::Counter(std::string_view name, std::string_view help,
                               const std::vector<std::pair<MetricLabels, double>>& samples) {
  Header(name, help, "counter");
  for (const auto& [labels, value] : samples) Sample(name, labels, value);
}

void ExpositionWriter::Gauge(std::string_view name, std::string_view help,
                             const std::vector<std::pair<MetricLabels, double>>& samples) {
  Header(name, help, "gauge");
  for (const auto& [labels, value] : samples) Sample(name, labels, value);
}

void ExpositionWriter::HistogramFamily(std::string_view name, std::string_view help, const Histogram& h) {
  Header(name, help, "histogram");
  const std::string base(name);
  const std::vector<uint64_t> cumulative = h.Cumulative();
  for (size_t i = 0; i < cumulative.size(); ++i) {
    // The last bucket has no entry in bounds(), so it takes the label +Inf.
    Sample(base + "_bucket", {{"le", i < h.bounds().size() ? BoundText(h.bounds()[i]) : "+Inf"}},
           static_cast<double>(cumulative[i]));
  }
  Sample(base + "_sum", {}, h.sum());
  Sample(base + "_count", {}, static_cast<double>(h.count()));
}

}  // namespace velkor
