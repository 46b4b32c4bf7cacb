// What the monitoring listener answers: every subsystem's counters read through its front
// door into the Prometheus text (GET /metrics) and the status summary (GET /status, and
// `velkord --status`). Only the composition root sees every front door, so the figures are
// gathered here. Every figure is a counter or a running total the subsystems keep; nothing
// walks the connections, so an answer costs the same with ten users or ten thousand.
// Worker thread only.
#pragma once

#include <string>

namespace velkor {

class Server;

// The exposition text of every metric (names velkor_..., counters ending in _total).
std::string MetricsText(Server& s);
// The status summary as an indented JSON object, ending with a line feed.
std::string StatusJson(Server& s);

}  // namespace velkor
