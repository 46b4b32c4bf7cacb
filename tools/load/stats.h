// Measurements of velkor-load: latency samples and their percentiles, the per-phase report,
// the server's memory and processor time read from /proc, and the tool's own processor time.
// report.h renders them.
//
// Header-only so that the tests compile it directly. Plain values, not thread-safe; the
// load tool fills them from its single event-loop thread.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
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

  // Samples in [lo, hi).
  size_t CountBetween(double lo, double hi) {
    Sort();
    return static_cast<size_t>(std::lower_bound(samples_.begin(), samples_.end(), hi) -
                               std::lower_bound(samples_.begin(), samples_.end(), lo));
  }

 private:
  void Sort() {
    if (!sorted_) std::sort(samples_.begin(), samples_.end());
    sorted_ = true;
  }
  std::vector<double> samples_;
  bool sorted_ = true;
};

struct LatencySummary {
  uint64_t count = 0;
  double min_ms = 0, p50_ms = 0, p90_ms = 0, p99_ms = 0, max_ms = 0;

  static LatencySummary Of(LatencyRecorder& lat) {
    return {lat.Count(), lat.Min(), lat.Percentile(50), lat.Percentile(90), lat.Percentile(99), lat.Max()};
  }
};

// Connects that waited for a retransmitted SYN. When the server's accept queue (its listen
// backlog) is full, the kernel drops a new SYN without an answer, and the client sends it
// again only after its initial retransmission time-out of one second, then after 3, 7, 15
// and 31 seconds as the time-out doubles. Such connects pile up just after those marks,
// well apart from the rest; a server that is merely slow spreads its latencies instead.
struct RetransmitCluster {
  int after_s = 0;     // 1, 3, 7, ...: seconds after the first SYN
  uint64_t count = 0;  // operations that ended within the window after that mark
};

inline std::vector<RetransmitCluster> FindRetransmitClusters(LatencyRecorder& lat) {
  // Wide enough for the server's accept delay under load, narrow enough to stay apart from
  // a latency hump that merely happens to reach a mark.
  constexpr double kWindowMs = 400;
  std::vector<RetransmitCluster> found;
  for (int after_s : {1, 3, 7, 15, 31}) {
    const double mark = after_s * 1000.0;
    const size_t in = lat.CountBetween(mark, mark + kWindowMs);
    const size_t before = lat.CountBetween(mark - kWindowMs, mark);
    if (in >= 3 && in >= 4 * before) found.push_back({after_s, in});
  }
  return found;
}

// One look at the server process.
struct ProcessSample {
  bool valid = false;
  uint64_t rss_kb = 0;   // VmRSS
  double cpu_s = 0;      // utime + stime
};

// The machine's count of connections that found a listen queue full (TcpExt
// ListenOverflows in /proc/net/netstat, what `nstat` shows), or -1 when it cannot be read.
// It counts every listener of the machine, not only the server's.
inline int64_t ReadListenOverflows() {
  std::ifstream netstat("/proc/net/netstat");
  std::string names, values;
  while (std::getline(netstat, names) && std::getline(netstat, values)) {
    if (names.rfind("TcpExt:", 0) != 0) continue;
    std::istringstream n(names), v(values);
    std::string name, value;
    while (n >> name && v >> value)
      if (name == "ListenOverflows") return static_cast<int64_t>(std::strtoll(value.c_str(), nullptr, 10));
  }
  return -1;
}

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

// Processor time (user + system) that this process has used so far, in seconds.
inline double OwnCpuSeconds() {
  rusage u{};
  if (getrusage(RUSAGE_SELF, &u) != 0) return 0;
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

// What one phase measured.
struct PhaseReport {
  std::string name;
  uint64_t ops = 0;          // operations that succeeded
  uint64_t errors = 0;       // operations that failed, timed out, or connections lost
  uint64_t sent = 0;         // operations started (the rest of `errors` never started)
  uint64_t items = 0;        // what the operations moved: files, results, lines, deliveries
  std::string items_name;    // what `items` counts, for the table
  double seconds = 0;        // wall time of the phase

  // A paced phase gives every request an intended send time from the scenario's rate, and
  // its latency counts from that time: a request that had to wait (behind a stalled server,
  // or behind its own client's previous request) shows the wait. An unpaced phase is a
  // closed loop: each client sends when its last reply is in, and latency is per request.
  bool paced = false;
  double intended_rate = 0;  // requests per second asked for; 0 when not paced
  LatencySummary latency;    // from the intended send time when paced, else from the send
  LatencySummary service;    // from the actual send
  std::vector<RetransmitCluster> retransmits;

  std::map<std::string, uint64_t> error_kinds;
  std::map<std::string, uint64_t> counters;  // side figures: pings answered, notices, ...
  std::string first_error;   // the first error text seen, for diagnosis
  ProcessSample before, after;
  double tool_cpu_s = 0;     // this tool's own processor time in the phase

  double OpsPerSec() const { return seconds > 0 ? static_cast<double>(ops) / seconds : 0; }
  double ItemsPerSec() const { return seconds > 0 ? static_cast<double>(items) / seconds : 0; }
  double AchievedRate() const { return seconds > 0 ? static_cast<double>(sent) / seconds : 0; }
  // Under a second, a handful of late or early replies moves every rate a lot.
  bool Short() const { return ops + errors > 0 && seconds < 1.0; }

  void Error(const std::string& kind, const std::string& text = {}, uint64_t count = 1) {
    if (count == 0) return;
    errors += count;
    error_kinds[kind] += count;
    if (first_error.empty()) first_error = text.empty() ? kind : kind + ": " + text;
  }
};

}  // namespace velkor::load
