// The two renderings of a velkor-load run: a readable table for standard output and a JSON
// document (nlohmann-json) for scripts.
//
// Header-only so that the tests compile it directly. Pure functions of their arguments.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "stats.h"

namespace velkor::load {

using Json = nlohmann::ordered_json;  // keys stay in the order written: phases in run order

// What the report says about the run as a whole.
struct RunInfo {
  std::string revision;        // of the tool's source, from git when it was built
  std::string started_at;      // ISO 8601, UTC
  std::string finished_at;
  double wall_s = 0;
  double tool_cpu_s = 0;       // this tool's processor time over the whole run
  std::string server_version;  // the server's 621 "VERSION ..." line; empty when none came
};

inline double Round3(double v) { return std::round(v * 1000.0) / 1000.0; }

inline Json LatencyJson(const LatencySummary& l) {
  return Json{{"min_ms", Round3(l.min_ms)},
              {"p50_ms", Round3(l.p50_ms)},
              {"p90_ms", Round3(l.p90_ms)},
              {"p99_ms", Round3(l.p99_ms)},
              {"max_ms", Round3(l.max_ms)}};
}

inline Json PhaseJson(const PhaseReport& p) {
  Json j;
  j["ops"] = p.ops;
  j["errors"] = p.errors;
  j["sent"] = p.sent;
  j["seconds"] = Round3(p.seconds);
  j["short"] = p.Short();
  j["ops_per_sec"] = Round3(p.OpsPerSec());
  j["paced"] = p.paced;
  j["latency_from"] = p.paced ? "intended send" : "send";
  j["intended_per_sec"] = p.paced ? Json(Round3(p.intended_rate)) : Json(nullptr);
  j["achieved_per_sec"] = Round3(p.AchievedRate());
  j.update(LatencyJson(p.latency));
  if (p.paced) j["service"] = LatencyJson(p.service);
  j["error_kinds"] = Json::object();
  for (const auto& [kind, n] : p.error_kinds) j["error_kinds"][kind] = n;
  if (!p.first_error.empty()) j["first_error"] = p.first_error;
  j["items"] = p.items;
  if (!p.items_name.empty()) j["items_name"] = p.items_name;
  j["items_per_sec"] = Round3(p.ItemsPerSec());
  j["counters"] = Json::object();
  for (const auto& [name, n] : p.counters) j["counters"][name] = n;
  if (!p.retransmits.empty()) {
    j["syn_retransmits"] = Json::array();
    for (const auto& c : p.retransmits) j["syn_retransmits"].push_back(Json{{"after_s", c.after_s}, {"count", c.count}});
  }
  j["tool_cpu_s"] = Round3(p.tool_cpu_s);
  if (p.before.valid || p.after.valid) {
    j["server"] = {{"rss_before_kb", p.before.rss_kb},
                   {"rss_after_kb", p.after.rss_kb},
                   {"cpu_before_s", Round3(p.before.cpu_s)},
                   {"cpu_after_s", Round3(p.after.cpu_s)},
                   {"cpu_s", Round3(p.after.cpu_s - p.before.cpu_s)}};
  }
  return j;
}

// The JSON document of a run: the tool and the run, `scenario` (every option, typed), then
// `phases`, one object per phase keyed by its name in run order, then the total of errors.
// Text from the server that is not UTF-8 is replaced character by character (U+FFFD), so
// the document is always valid JSON.
inline std::string RunJson(const RunInfo& info, const Json& scenario, const std::vector<PhaseReport>& phases) {
  Json doc;
  doc["tool"] = "velkor-load";
  doc["version"] = "1.0";
  doc["revision"] = info.revision;
  doc["started_at"] = info.started_at;
  doc["finished_at"] = info.finished_at;
  doc["wall_s"] = Round3(info.wall_s);
  doc["tool_cpu_s"] = Round3(info.tool_cpu_s);
  doc["server_version"] = info.server_version.empty() ? Json(nullptr) : Json(info.server_version);
  doc["scenario"] = scenario;
  doc["phases"] = Json::object();
  uint64_t errors = 0;
  for (const auto& p : phases) {
    doc["phases"][p.name] = PhaseJson(p);
    errors += p.errors;
  }
  doc["errors"] = errors;
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

namespace report_detail {

inline std::string Format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

inline std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

inline std::string RetransmitNote(const PhaseReport& p) {
  std::string counts, marks;
  for (const auto& c : p.retransmits) {
    if (!counts.empty()) counts += " and ";
    counts += std::to_string(c.count) + " about " + std::to_string(c.after_s) + " s";
    marks += (marks.empty() ? "" : ", ") + std::to_string(c.after_s) + " s";
  }
  return p.name + ": " + counts + " longer than the rest: SYN retransmits after " + marks +
         ", the server's listen backlog was full (pace with --connect-rate; see docs/performance.md)\n";
}

}  // namespace report_detail

// The readable table: one row per phase, then notes: how each phase's latency was measured,
// items and side counts, phases too short for their rates, SYN-retransmit clusters, errors,
// and what the tool itself cost.
inline std::string RunTable(const std::vector<PhaseReport>& phases, const RunInfo& info = {}) {
  using report_detail::Format;
  bool server = false;
  for (const auto& p : phases) server = server || p.before.valid || p.after.valid;
  std::string out;
  char line[512];
  std::snprintf(line, sizeof line, "%-9s %8s %9s %10s %8s %8s %8s %8s %8s %7s %10s %8s", "phase", "ops",
                "seconds", "ops/s", "min ms", "p50 ms", "p90 ms", "p99 ms", "max ms", "errors", "items", "tool cpu");
  out += line;
  if (server) {
    std::snprintf(line, sizeof line, " %11s %11s %8s", "rss before", "rss after", "cpu s");
    out += line;
  }
  out += '\n';
  for (const auto& p : phases) {
    const LatencySummary& l = p.latency;
    std::snprintf(line, sizeof line, "%-9s %8llu %9.2f %10.1f %8.2f %8.2f %8.2f %8.2f %8.2f %7llu %10llu %8.2f",
                  p.name.c_str(), static_cast<unsigned long long>(p.ops), p.seconds, p.OpsPerSec(), l.min_ms,
                  l.p50_ms, l.p90_ms, l.p99_ms, l.max_ms, static_cast<unsigned long long>(p.errors),
                  static_cast<unsigned long long>(p.items), p.tool_cpu_s);
    out += line;
    if (server) {
      std::snprintf(line, sizeof line, " %8llu kB %8llu kB %8.2f", static_cast<unsigned long long>(p.before.rss_kb),
                    static_cast<unsigned long long>(p.after.rss_kb), p.after.cpu_s - p.before.cpu_s);
      out += line;
    }
    out += '\n';
  }

  std::vector<std::string> closed, short_phases;
  for (const auto& p : phases) {
    if (p.ops + p.errors == 0) continue;
    if (p.Short()) short_phases.push_back(p.name + " " + Format("%.2f s", p.seconds));
    if (!p.paced) {
      closed.push_back(p.name);
      continue;
    }
    const LatencySummary& s = p.service;
    out += p.name + ": paced at " + Format("%.1f/s", p.intended_rate) + " intended, " +
           Format("%.1f/s", p.AchievedRate()) +
           " achieved; latency counts from each request's intended send time; from its actual send: p50 " +
           Format("%.2f", s.p50_ms) + ", p90 " + Format("%.2f", s.p90_ms) + ", p99 " + Format("%.2f", s.p99_ms) +
           ", max " + Format("%.2f", s.max_ms) + " ms\n";
  }
  if (!closed.empty()) {
    out += "closed loop (latency per request, from its send to its reply; each client waits for its reply): " +
           report_detail::JoinNames(closed) + "\n";
  }
  if (!short_phases.empty()) {
    out += "under one second, so their rates are noise: " + report_detail::JoinNames(short_phases) + "\n";
  }
  for (const auto& p : phases) {
    if (!p.retransmits.empty()) out += report_detail::RetransmitNote(p);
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
  if (info.wall_s > 0) {
    out += "velkor-load used " + Format("%.2f", info.tool_cpu_s) + " s of CPU in " + Format("%.2f", info.wall_s) +
           " s (" + Format("%.1f", 100.0 * info.tool_cpu_s / info.wall_s) + " % of one core)\n";
  }
  return out;
}

}  // namespace velkor::load
