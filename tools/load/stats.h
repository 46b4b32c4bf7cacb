// Measurements of velkor-load: latency samples and their percentiles, the per-phase report,
// the server's memory and processor time read from /proc, and the two renderings of a run
// (a readable table and JSON).
//
// Header-only so that the tests compile it directly. Plain values, not thread-safe; the
// load tool fills them from its single event-loop thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace velkor::load {

// Latency samples of one phase, in milliseconds.
class LatencyRecorder {
 public:
  void Add(double ms) {
    samples_.push_back(ms);
    sorted_ = false;
  }
  size_t Count() const { return samples_.size(); }

  // Nearest-rank percentile: the smallest sample with at least p percent of the samples at
  // or below it. 0 when there are no samples.
  double Percentile(double p) {
    if (samples_.empty()) return 0;
    Sort();
    if (p <= 0) return samples_.front();
    if (p >= 100) return samples_.back();
    size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(samples_.size())));
    if (rank < 1) rank = 1;
    return samples_[rank - 1];
  }
  double Min() { return Percentile(0); }
  double Max() { return Percentile(100); }

 private:
  void Sort() {
    if (!sorted_) std::sort(samples_.begin(), samples_.end());
    sorted_ = true;
  }
  std::vector<double> samples_;
  bool sorted_ = true;
};

// One look at the server process.
struct ProcessSample {
  bool valid = false;
  uint64_t rss_kb = 0;   // VmRSS
  double cpu_s = 0;      // utime + stime
};

// Reads VmRSS from /proc/PID/status and utime + stime from /proc/PID/stat. Invalid when
// the process is gone or the files cannot be read.
inline ProcessSample ReadProcessSample(long pid) {
  ProcessSample s;
  if (pid <= 0) return s;
  const std::string base = "/proc/" + std::to_string(pid);
  bool have_rss = false;
  {
    std::ifstream status(base + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmRSS:", 0) == 0) {
        s.rss_kb = std::strtoull(line.c_str() + 6, nullptr, 10);
        have_rss = true;
        break;
      }
    }
  }
  std::ifstream stat(base + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold blanks; the fields are counted after it.
  const size_t close = text.rfind(')');
  if (!have_rss || close == std::string::npos) return s;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && (fields >> field); ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  const long ticks = sysconf(_SC_CLK_TCK);
  s.cpu_s = static_cast<double>(utime + stime) / static_cast<double>(ticks > 0 ? ticks : 100);
  s.valid = true;
  return s;
}

// What one phase measured.
struct PhaseReport {
  std::string name;
  uint64_t ops = 0;          // operations that succeeded
  uint64_t errors = 0;       // operations that failed, timed out, or connections lost
  uint64_t items = 0;        // what the operations moved: files, results, lines, deliveries
  std::string items_name;    // what `items` counts, for the table
  double seconds = 0;        // wall time of the phase
  double min_ms = 0, p50_ms = 0, p90_ms = 0, p99_ms = 0, max_ms = 0;
  std::map<std::string, uint64_t> error_kinds;
  std::map<std::string, uint64_t> counters;  // side figures: pings answered, notices, ...
  std::string first_error;   // the first error text seen, for diagnosis
  ProcessSample before, after;

  double OpsPerSec() const { return seconds > 0 ? static_cast<double>(ops) / seconds : 0; }
  double ItemsPerSec() const { return seconds > 0 ? static_cast<double>(items) / seconds : 0; }

  void Error(const std::string& kind, const std::string& text = {}, uint64_t count = 1) {
    if (count == 0) return;
    errors += count;
    error_kinds[kind] += count;
    if (first_error.empty()) first_error = text.empty() ? kind : kind + ": " + text;
  }
  void Summarize(LatencyRecorder& lat) {
    min_ms = lat.Min();
    p50_ms = lat.Percentile(50);
    p90_ms = lat.Percentile(90);
    p99_ms = lat.Percentile(99);
    max_ms = lat.Max();
  }
};

// A small streaming JSON writer: objects, arrays, strings, numbers; commas are its job.
class JsonWriter {
 public:
  JsonWriter& BeginObject() { Prefix(); out_ += '{'; first_ = true; ++depth_; return *this; }
  JsonWriter& EndObject() { --depth_; Newline(); out_ += '}'; first_ = false; return *this; }
  JsonWriter& BeginArray() { Prefix(); out_ += '['; first_ = true; ++depth_; return *this; }
  JsonWriter& EndArray() { --depth_; Newline(); out_ += ']'; first_ = false; return *this; }
  JsonWriter& Key(std::string_view k) {
    Prefix();
    AppendString(k);
    out_ += ": ";
    after_key_ = true;
    return *this;
  }
  JsonWriter& String(std::string_view v) { Prefix(); AppendString(v); return *this; }
  JsonWriter& Number(double v) {
    Prefix();
    if (!std::isfinite(v)) {
      out_ += "null";
    } else if (v == std::floor(v) && std::fabs(v) < 1e15) {
      out_ += std::to_string(static_cast<long long>(v));
    } else {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.6g", v);
      out_ += buf;
    }
    return *this;
  }
  JsonWriter& Bool(bool v) { Prefix(); out_ += v ? "true" : "false"; return *this; }
  JsonWriter& Null() { Prefix(); out_ += "null"; return *this; }

  const std::string& str() const { return out_; }

  static std::string Escape(std::string_view v) {
    JsonWriter w;
    w.AppendString(v);
    return w.out_;
  }

 private:
  void Prefix() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (depth_ > 0) {
      if (!first_) out_ += ',';
      Newline();
    }
    first_ = false;
  }
  void Newline() {
    out_ += '\n';
    out_.append(static_cast<size_t>(depth_ > 0 ? depth_ : 0) * 2, ' ');
  }
  // Bytes from 0x80 pass unchanged: payload text is meant to be UTF-8, and text that is not
  // still must not be altered by the report.
  void AppendString(std::string_view v) {
    out_ += '"';
    for (unsigned char c : v) {
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out_ += buf;
          } else {
            out_ += static_cast<char>(c);
          }
      }
    }
    out_ += '"';
  }

  std::string out_;
  int depth_ = 0;
  bool first_ = true;
  bool after_key_ = false;
};

inline double Round3(double v) { return std::round(v * 1000.0) / 1000.0; }

inline void WritePhaseJson(JsonWriter& w, const PhaseReport& p) {
  w.BeginObject();
  w.Key("ops").Number(static_cast<double>(p.ops));
  w.Key("seconds").Number(Round3(p.seconds));
  w.Key("ops_per_sec").Number(Round3(p.OpsPerSec()));
  w.Key("min_ms").Number(Round3(p.min_ms));
  w.Key("p50_ms").Number(Round3(p.p50_ms));
  w.Key("p90_ms").Number(Round3(p.p90_ms));
  w.Key("p99_ms").Number(Round3(p.p99_ms));
  w.Key("max_ms").Number(Round3(p.max_ms));
  w.Key("errors").Number(static_cast<double>(p.errors));
  w.Key("error_kinds").BeginObject();
  for (const auto& [kind, n] : p.error_kinds) w.Key(kind).Number(static_cast<double>(n));
  w.EndObject();
  if (!p.first_error.empty()) w.Key("first_error").String(p.first_error);
  w.Key("items").Number(static_cast<double>(p.items));
  if (!p.items_name.empty()) w.Key("items_name").String(p.items_name);
  w.Key("items_per_sec").Number(Round3(p.ItemsPerSec()));
  w.Key("counters").BeginObject();
  for (const auto& [name, n] : p.counters) w.Key(name).Number(static_cast<double>(n));
  w.EndObject();
  if (p.before.valid || p.after.valid) {
    w.Key("server").BeginObject();
    w.Key("rss_before_kb").Number(static_cast<double>(p.before.rss_kb));
    w.Key("rss_after_kb").Number(static_cast<double>(p.after.rss_kb));
    w.Key("cpu_before_s").Number(Round3(p.before.cpu_s));
    w.Key("cpu_after_s").Number(Round3(p.after.cpu_s));
    w.Key("cpu_s").Number(Round3(p.after.cpu_s - p.before.cpu_s));
    w.EndObject();
  }
  w.EndObject();
}

// The JSON document of a run: `scenario` (name/value pairs as given), then `phases`, one
// object per phase keyed by its name in run order, then the total of errors.
inline std::string RunJson(const std::vector<std::pair<std::string, std::string>>& scenario,
                           const std::vector<PhaseReport>& phases) {
  JsonWriter w;
  w.BeginObject();
  w.Key("tool").String("velkor-load");
  w.Key("version").String("1.0");
  w.Key("scenario").BeginObject();
  for (const auto& [k, v] : scenario) w.Key(k).String(v);
  w.EndObject();
  w.Key("phases").BeginObject();
  uint64_t errors = 0;
  for (const auto& p : phases) {
    w.Key(p.name);
    WritePhaseJson(w, p);
    errors += p.errors;
  }
  w.EndObject();
  w.Key("errors").Number(static_cast<double>(errors));
  w.EndObject();
  return w.str() + "\n";
}

// The readable table: one row per phase, then a line per phase that had errors.
inline std::string RunTable(const std::vector<PhaseReport>& phases) {
  bool server = false;
  for (const auto& p : phases) server = server || p.before.valid || p.after.valid;
  std::string out;
  char line[512];
  std::snprintf(line, sizeof line, "%-9s %8s %9s %10s %8s %8s %8s %8s %8s %7s %10s", "phase", "ops",
                "seconds", "ops/s", "min ms", "p50 ms", "p90 ms", "p99 ms", "max ms", "errors", "items");
  out += line;
  if (server) {
    std::snprintf(line, sizeof line, " %11s %11s %8s", "rss before", "rss after", "cpu s");
    out += line;
  }
  out += '\n';
  for (const auto& p : phases) {
    std::snprintf(line, sizeof line, "%-9s %8llu %9.2f %10.1f %8.2f %8.2f %8.2f %8.2f %8.2f %7llu %10llu",
                  p.name.c_str(), static_cast<unsigned long long>(p.ops), p.seconds, p.OpsPerSec(), p.min_ms,
                  p.p50_ms, p.p90_ms, p.p99_ms, p.max_ms, static_cast<unsigned long long>(p.errors),
                  static_cast<unsigned long long>(p.items));
    out += line;
    if (server) {
      std::snprintf(line, sizeof line, " %8llu kB %8llu kB %8.2f", static_cast<unsigned long long>(p.before.rss_kb),
                    static_cast<unsigned long long>(p.after.rss_kb), p.after.cpu_s - p.before.cpu_s);
      out += line;
    }
    out += '\n';
  }
  for (const auto& p : phases) {
    std::string extra;
    if (!p.items_name.empty() && p.items > 0) {
      std::snprintf(line, sizeof line, "%llu %s (%.1f/s)", static_cast<unsigned long long>(p.items),
                    p.items_name.c_str(), p.ItemsPerSec());
      extra = line;
    }
    for (const auto& [name, n] : p.counters) {
      if (!extra.empty()) extra += ", ";
      extra += std::to_string(n) + " " + name;
    }
    if (!extra.empty()) out += p.name + ": " + extra + "\n";
  }
  for (const auto& p : phases) {
    if (p.errors == 0) continue;
    out += p.name + ": " + std::to_string(p.errors) + " errors (";
    bool first = true;
    for (const auto& [kind, n] : p.error_kinds) {
      if (!first) out += ", ";
      out += kind + " " + std::to_string(n);
      first = false;
    }
    out += ")";
    if (!p.first_error.empty()) out += "; first: " + p.first_error;
    out += '\n';
  }
  return out;
}

}  // namespace velkor::load
