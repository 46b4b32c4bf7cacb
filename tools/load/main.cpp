// velkor-load: drives many Napster clients against a server and reports, per phase,
// throughput, latency percentiles, errors and (given its process id) the server's memory
// and processor time. See --help and docs/performance.md.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include "client.h"
#include "options.h"
#include "stats.h"

namespace {

// Written beside the target and renamed over it, so a reader never sees half a report.
bool WriteFileAtomically(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    out.flush();
    if (!out) return false;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velkor::load;
  Scenario scenario;
  std::string error;
  switch (ParseOptions(argc, argv, scenario, error)) {
    case ParseResult::kHelp:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case ParseResult::kVersion:
      std::puts("velkor-load 1.0");
      return 0;
    case ParseResult::kError:
      std::fprintf(stderr, "velkor-load: %s\n", error.c_str());
      return 2;
    case ParseResult::kRun:
      break;
  }
  std::signal(SIGPIPE, SIG_IGN);

  LoadRunner runner(scenario);
  const std::vector<PhaseReport> phases = runner.Run();
  if (!runner.fatal_error().empty()) {
    std::fprintf(stderr, "velkor-load: %s\n", runner.fatal_error().c_str());
    return 2;
  }

  std::printf("velkor-load: %u clients against %s:%d\n", scenario.clients, scenario.host.c_str(), scenario.port);
  std::fputs(RunTable(phases).c_str(), stdout);
  std::fflush(stdout);

  if (!scenario.json_path.empty() && !WriteFileAtomically(scenario.json_path, RunJson(scenario.Describe(), phases))) {
    std::fprintf(stderr, "velkor-load: cannot write %s\n", scenario.json_path.c_str());
    return 2;
  }
  uint64_t errors = 0;
  for (const auto& p : phases) errors += p.errors;
  return errors == 0 ? 0 : 1;
}
