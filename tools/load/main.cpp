// velkor-load: drives many Napster clients against a server and reports, per phase,
// throughput, latency percentiles, errors and (given its process id) the server's memory
// and processor time. See --help and docs/performance.md.
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "client.h"
#include "load_revision.h"
#include "options.h"
#include "report.h"
#include "stats.h"

namespace {

// Written beside the target and renamed over it, so a reader never sees half a report.
bool WriteFileAtomically(const std::string& path, const std::string& text) {
  // The temporary file sits in the target's directory, because rename cannot cross file systems.
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    // Buffered text may fail to reach the file only now, on a full disk for instance, so the
    // stream is tested again after the flush. The inner scope closes the file before the rename.
    out.flush();
    if (!out) return false;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

std::string UtcNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Used for the run's length, since this clock does not jump when the system time is set.
double MonotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

// Exit status 2 covers more than wrong options: a run that could not start and a JSON report that
// could not be written also give it.
int main(int argc, char** argv) {
  using namespace velkor::load;
  Scenario scenario;
  std::string error;
  switch (ParseOptions(argc, argv, scenario, error)) {
    case ParseResult::kHelp:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case ParseResult::kVersion:
      std::printf("velkor-load 1.0 (%s)\n", VELKOR_LOAD_REVISION);
      return 0;
    case ParseResult::kError:
      std::fprintf(stderr, "velkor-load: %s\n", error.c_str());
      return 2;
    case ParseResult::kRun:
      break;
  }
  // A write to a closed pipe, such as standard output whose reader has gone, then returns an error
  // instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  RunInfo info;
  info.revision = VELKOR_LOAD_REVISION;
  info.started_at = UtcNow();
  const double start = MonotonicSeconds();
  LoadRunner runner(scenario);
  const std::vector<PhaseReport> phases = runner.Run();
  if (!runner.fatal_error().empty()) {
    std::fprintf(stderr, "velkor-load: %s\n", runner.fatal_error().c_str());
    return 2;
  }
  info.finished_at = UtcNow();
  info.wall_s = MonotonicSeconds() - start;
  info.tool_cpu_s = OwnCpuSeconds();
  info.server_version = runner.server_version();

  std::printf("velkor-load: %u clients against %s:%d\n", scenario.clients, scenario.host.c_str(), scenario.port);
  if (!info.server_version.empty()) std::printf("server: %s\n", info.server_version.c_str());
  std::fputs(RunTable(phases, info).c_str(), stdout);
  // The table is flushed before the JSON is written, so it is out even if that fails.
  std::fflush(stdout);

  if (!scenario.json_path.empty()) {
    Json described = scenario.Describe();
    // Describe gives the prefix as the option had it, possibly empty. The report needs the one
    // actually used.
    described["nick_prefix"] = runner.nick_prefix();
    if (!WriteFileAtomically(scenario.json_path, RunJson(info, described, phases))) {
      std::fprintf(stderr, "velkor-load: cannot write %s\n", scenario.json_path.c_str());
      return 2;
    }
  }
  uint64_t errors = 0;
  for (const auto& p : phases) errors += p.errors;
  return errors == 0 ? 0 : 1;
}
