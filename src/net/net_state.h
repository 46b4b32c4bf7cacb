// The server's side of its client sockets: listeners, counters, the bandwidth window,
// delayed closes, and the bookkeeping that lets a pass visit only connections with work.
#pragma once

#include <array>
#include <cstdint>
#include <queue>
#include <string>
#include <vector>

#include "net/poller.h"
#include "net/side_services.h"

namespace velkor {

class TLocalUser;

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

struct PendingClose {
  uint32_t tick;
  int socket;
};

enum class ListenerKind : uint8_t { kUser, kOldReport, kNewReport, kMeta };

struct Listener {
  int socket = -1;
  uint16_t port = 0;
  bool ready = false;  // the poller reported waiting connections
};

// Poller tokens: listeners are below kConnectionTokenBase, connections carry their arena
// index above it.
inline constexpr uint64_t kConnectionTokenBase = 1u << 16;

struct TimeoutEntry {
  uint64_t connect_ext;  // extended (non-wrapping) tick of ConnectTick
  TLocalUser* user;
  uint32_t generation;
  bool operator>(const TimeoutEntry& o) const { return connect_ext > o.connect_ext; }
};

struct NetState {
  std::array<Listener, 8> user_listeners{};
  Listener old_report, new_report, meta;
  std::vector<PendingClose> PendingCloses;
  uint32_t open_sockets = 0;
  BandwidthWindow bandwidth;
  TrafficCounters traffic;
  bool LinkSetupActive = false;

  Poller poller;
  std::vector<Poller::Event> events;
  // Connections to visit in the next pass although the poller did not report them
  // (packets left over after their budget, queued output, throttled, a due search end).
  std::vector<TLocalUser*> service;
  // Connections to visit again only after a full wait (the limiter holds them back, or they
  // wait for a search to end): visiting them at once would make the loop spin.
  std::vector<TLocalUser*> deferred;
  // Connections that have not logged in, oldest first, for the login time-out.
  std::priority_queue<TimeoutEntry, std::vector<TimeoutEntry>, std::greater<>> login_timeouts;
  // Connections dropped in this pass, collected by CheckTimeouts.
  std::vector<TLocalUser*> dead;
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
