// The server's side of its client sockets: listeners, counters, the bandwidth window,
// delayed closes, and the bookkeeping that lets a pass visit only connections with work.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/link_port.h"
#include "net/metrics_listener.h"
#include "net/poller.h"
#include "net/side_services.h"

namespace velkor {

class Connection;
class Server;

// Traffic and bandwidth of the current 10-second window.
struct BandwidthWindow {
  uint32_t start = 0;
  uint64_t bytes_in = 0;
  uint64_t bytes_out = 0;
  uint64_t allowance_in = 0;
  uint64_t allowance_out = 0;
  bool overload = false;
  int calls = 0;
};

struct TrafficCounters {
  uint64_t bytes_in_minute = 0, bytes_out_minute = 0;
  uint64_t bytes_in_total = 0, bytes_out_total = 0;
  uint64_t bytes_in_last_minute = 0, bytes_out_last_minute = 0;
  uint32_t searches_minute = 0, transfers_minute = 0, logins_minute = 0, refused_minute = 0;
  uint32_t searches_last_minute = 0, transfers_last_minute = 0, logins_last_minute = 0, refused_last_minute = 0;
  uint64_t searches_total = 0, transfers_total = 0, logins_total = 0, refused_total = 0;
};

// Output waiting in the connections' queues, kept as queues change (never by walking the
// connections).
struct OutputGauge {
  uint64_t queued_bytes = 0;
  uint32_t waiting_connections = 0;  // connections with output waiting
};

// What the connection layer counts of its own.
struct NetCounters {
  uint64_t accepted = 0;           // client connections accepted on the user listeners
  uint64_t slow_reader_drops = 0;  // connections dropped for output they did not take
  uint64_t protocol_drops = 0;     // dropped for a frame the protocol does not allow
  // Closed at accept because their address held MaxPendingPerAddress connections that had
  // not logged in.
  uint64_t pending_limit_refusals = 0;
};

struct PendingClose {
  uint32_t tick;
  int socket;
};

enum class ListenerKind : uint8_t { kUser, kOldReport, kNewReport, kMeta };

struct Listener {
  int socket = -1;
  uint16_t port = 0;
  bool ready = false;  // the poller reported waiting connections
  int error = 0;       // why the socket could not be opened (errno), when it could not
};

// Poller tokens: listeners are below kConnectionTokenBase, connections carry their token
// (slot in NetState::connections) above it.
inline constexpr uint64_t kConnectionTokenBase = 1u << 16;
inline constexpr uint64_t kOldReportToken = 100;
inline constexpr uint64_t kNewReportToken = 101;
inline constexpr uint64_t kMetaToken = 102;
inline constexpr uint64_t kMetricsToken = 103;

struct TimeoutEntry {
  uint64_t connect_ext;  // extended (non-wrapping) tick of ConnectTick
  Connection* connection;
  uint32_t generation;
  bool operator>(const TimeoutEntry& o) const { return connect_ext > o.connect_ext; }
};

// A connection whose channel output waits (HoldOutput), from `since`.
struct HeldOutput {
  Connection* connection;
  uint32_t generation;
  uint32_t since;
};

// A connection whose output was outstanding at the last stall check or has been queued
// since, with what the check saw of it.
struct OutputWatch {
  Connection* connection;
  uint32_t generation;
  uint32_t checked;      // tick of the last check that looked at it, or when it joined
  size_t kernel_unsent;  // bytes the kernel held unsent then
};

struct NetState {
  // The server links as the layers below them see them; `no_links` until the links folder
  // is wired in.
  LinkPort no_links;
  LinkPort* links = &no_links;

  std::array<Listener, 8> user_listeners{};
  Listener old_report, new_report, meta, metrics_port;
  std::vector<PendingClose> PendingCloses;
  uint32_t open_sockets = 0;
  BandwidthWindow bandwidth;
  TrafficCounters traffic;
  OutputGauge output;
  NetCounters counters;
  // The monitoring listener's HTTP connections, answers and counters.
  MetricsState metrics;
  bool LinkSetupActive = false;

  Poller poller;
  std::vector<Poller::Event> events;
  // Every connection object the owners made, by token (never shrinks; objects are reused).
  std::vector<Connection*> connections;
  // Makes the connection object for a socket accepted on a listener (the users folder's
  // pooled client connection); the layer then gives it the socket.
  std::function<Connection&(Server&, int socket)> make_client;
  // The nickname of this server's operator (the console user), for the reports.
  std::function<std::string()> console_nick;
  // Connections to visit in the next pass although the poller did not report them
  // (packets left over after their budget, queued output, throttled, a due search end).
  std::vector<Connection*> service;
  // Connections to visit again only after a full wait (the limiter holds them back, or they
  // wait for a search to end): visiting them at once would make the loop spin.
  std::vector<Connection*> deferred;
  // Number of the pass over connections under way (Connection::ServedInPass).
  uint32_t pass = 0;
  // The poller's last answer since the pass began reported something: right after a wait
  // that woke for input, the pass should begin with it, and asking again without waiting
  // would mostly tell nothing new (one system call per message saved).
  bool woke_for_work = false;
  // The head of `service` that TakeNewInput has already looked through in this pass and
  // found nothing new to read in; `service_rescan` is set when an event reports input for
  // one of them, so that the next look goes through all of it again.
  size_t service_checked = 0;
  bool service_rescan = false;
  // Connections that have not logged in, oldest first, for the login time-out.
  std::priority_queue<TimeoutEntry, std::vector<TimeoutEntry>, std::greater<>> login_timeouts;
  // Connections with output outstanding, for the 30-second stall check: the writer adds a
  // connection when output starts to wait, the check keeps those whose output (queued, or
  // held unsent by the kernel) still waits. Idle connections are on it at most until the
  // next check, so the check costs nothing for them.
  std::vector<OutputWatch> output_watch;
  // Connections whose channel output waits, oldest first; an entry whose connection was
  // served or recycled since is skipped.
  std::deque<HeldOutput> held;
  // Connections that have not logged in yet, by peer address (entries at 0 are removed),
  // for MaxPendingPerAddress; kept as connections arrive, log in, are dropped and recycled.
  std::unordered_map<uint32_t, uint32_t> pending_logins;
  // Connections dropped in this pass, collected by CheckTimeouts.
  std::vector<Connection*> dead;
  // Descriptor kept free so an overloaded server can still accept and shed a connection.
  int spare_fd = -1;
  // The address of ReportHost and those of the linked servers' hosts, resolved off the
  // worker thread.
  HostResolver report_host_resolver;
  HostNameCache link_host_names;
  // Extended tick: NowTick without wrap-around, for ordering.
  uint64_t now_ext = 0;
  uint32_t last_tick = 0;
};

}  // namespace velkor
