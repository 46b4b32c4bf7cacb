/*
 * Keeps the running sums of shared files and bytes, with local shares entering both the local and
 * the network figures and remote ones only the network's. Additions end by raising the peaks;
 * removals leave them standing.
 */
#include "net/totals.h"

#include <algorithm>

namespace velkor {

namespace {

// The counters are unsigned: 3 - 5 would wrap to a huge number, so it gives 0.
uint64_t SubtractClamped(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

}  // namespace

void ShareTotals::AddLocal(uint64_t files, uint64_t bytes) {
  LocalFiles += files;
  NetworkFiles += files;
  LocalBytes += bytes;
  NetworkBytes += bytes;
  RaisePeaks();
}

// Pass the amounts given to AddLocal, or both sums drift.
void ShareTotals::RemoveLocal(uint64_t files, uint64_t bytes) {
  LocalFiles = SubtractClamped(LocalFiles, files);
  NetworkFiles = SubtractClamped(NetworkFiles, files);
  LocalBytes = SubtractClamped(LocalBytes, bytes);
  NetworkBytes = SubtractClamped(NetworkBytes, bytes);
}

void ShareTotals::AddRemote(uint64_t files, uint64_t bytes) {
  NetworkFiles += files;
  NetworkBytes += bytes;
  RaisePeaks();
}

void ShareTotals::RemoveRemote(uint64_t files, uint64_t bytes) {
  NetworkFiles = SubtractClamped(NetworkFiles, files);
  NetworkBytes = SubtractClamped(NetworkBytes, bytes);
}

void ShareTotals::RaisePeaks() {
  PeakLocalFiles = std::max(PeakLocalFiles, LocalFiles);
  PeakNetworkFiles = std::max(PeakNetworkFiles, NetworkFiles);
  PeakLocalBytes = std::max(PeakLocalBytes, LocalBytes);
  PeakNetworkBytes = std::max(PeakNetworkBytes, NetworkBytes);
}

}  // namespace velkor
