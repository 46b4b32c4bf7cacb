// The monitoring listener ([Metrics] in `config`): an HTTP port answering GET /metrics in
// the Prometheus text format and GET /status as JSON, 404 for anything else. It is served
// by the worker loop like the report ports: its connections go through the connection
// layer (readiness, the writer, the delayed close, the time-out of connections that have
// not logged in), so it costs nothing while nobody asks.
//
// A request must arrive whole within kRequestMs of the connect and be at most
// kMostRequestBytes long; anything else, bytes that no request holds included, is dropped
// without an answer. At most kMostConnections are served at once; more are closed at
// accept. What the answers say comes from the composition root through the two hooks.
//
// Owned by NetState (members `metrics_port`, the listener, and `metrics`); worker thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velkor {

class Connection;
class Server;

struct MetricsCounters {
  uint64_t metrics_requests = 0;  // GET /metrics answered
  uint64_t status_requests = 0;   // GET /status answered
  uint64_t other_requests = 0;    // answered 404
  uint64_t dropped_too_large = 0;
  uint64_t dropped_malformed = 0;
  uint64_t dropped_slow = 0;  // the whole request did not arrive in time
  uint64_t dropped_busy = 0;  // closed at accept: too many connections open already
};

struct MetricsState {
  static constexpr size_t kMostRequestBytes = 8192;
  static constexpr uint32_t kRequestMs = 5000;
  static constexpr uint32_t kMostConnections = 16;

  MetricsState();
  ~MetricsState();
  MetricsState(const MetricsState&) = delete;
  MetricsState& operator=(const MetricsState&) = delete;

  // The bodies of the two answers.
  std::function<std::string(Server&)> metrics_text;
  std::function<std::string(Server&)> status_json;

  MetricsCounters counters;
  uint32_t open = 0;  // HTTP connections with a socket

  // Every HTTP connection object made (by token in NetState::connections too), and the
  // spare ones.
  std::vector<std::unique_ptr<Connection>> arena;
  std::vector<Connection*> pool;
};

// Opens the listener when [Metrics] Enabled is on (logged either way it goes).
void OpenMetricsListener(Server& s);
// Closes every HTTP connection still open (the listener closes with the others).
void CloseMetricsConnections(Server& s);
// Serves a socket accepted on the listener, or closes it when too many are open.
void AdmitMetricsConnection(Server& s, int socket);

}  // namespace velkor
