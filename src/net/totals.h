// The figures of this server and of the whole network that statistics, reports and the
// linked servers show: users and connections, shared files and bytes, with their peaks.
// Kept by the users and share folders as users come and go and files are shared; read by
// everybody. Worker thread only.
#pragma once

#include <cstdint>

namespace velkor {

// Users and connections.
struct UserCounters {
  uint32_t local_users = 0, total_users = 0;
  uint32_t peak_local_users = 0, peak_total_users = 0;
  uint32_t winmx_users = 0;
  uint32_t logins_this_minute = 0;
  uint64_t connections_since_start = 0;
};

// Files and bytes shared on this server and in the whole network, with their peaks since
// start. Removals never take a counter below 0.
struct ShareTotals {
  uint64_t LocalFiles = 0, LocalBytes = 0, NetworkFiles = 0, NetworkBytes = 0;
  uint64_t PeakLocalFiles = 0, PeakNetworkFiles = 0, PeakLocalBytes = 0, PeakNetworkBytes = 0;

  // Local shares count in the network totals too.
  void AddLocal(uint64_t files, uint64_t bytes);
  void RemoveLocal(uint64_t files, uint64_t bytes);
  // What linked servers report for their users.
  void AddRemote(uint64_t files, uint64_t bytes);
  void RemoveRemote(uint64_t files, uint64_t bytes);
  void RaisePeaks();
};

struct NetworkTotals {
  UserCounters users;
  ShareTotals shares;
};

}  // namespace velkor
