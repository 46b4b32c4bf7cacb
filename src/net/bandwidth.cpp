// The bandwidth limiter: a 10-second window whose allowance grows with the configured rates,
// shared by client connections and (when LimitServersBandwidth is on) the server links.
#include "server/server.h"
#include "core/text.h"
#include "net/connections.h"

namespace velkor {

namespace {

bool MayTransfer(Server& s, bool serverLink, bool down) {
  BandwidthWindow& w = s.net.bandwidth;
  if (++w.calls >= 20) {
    w.calls -= 20;
    CheckBandwidthTime(s);
  }
  // Read after the evaluation above, which may just have granted more.
  int limit = down ? s.settings.max_bandwidth_down : s.settings.max_bandwidth_up;
  if (limit <= 0) return true;
  if (serverLink && !s.settings.limit_servers_bandwidth) return true;
  return down ? w.bytes_in < w.allowance_in : w.bytes_out < w.allowance_out;
}

}  // namespace

bool MayRead(Server& s, bool serverLink) { return MayTransfer(s, serverLink, true); }

bool MayWrite(Server& s, bool serverLink) { return MayTransfer(s, serverLink, false); }

void CheckBandwidthTime(Server& s) {
  BandwidthWindow& w = s.net.bandwidth;
  uint32_t elapsed = TickDiff(s.NowTick, w.start);
  if (elapsed > 10000) {
    w.start += 10000;
    if (TickDiff(s.NowTick, w.start) > 10000) w.start = s.NowTick;  // long idle: start afresh
    w.bytes_in = w.bytes_out = w.allowance_in = w.allowance_out = 0;
    w.overload = false;
    return;
  }
  // 64-bit: elapsed × limit overflows 32 bits above about 214 KB/s.
  if (s.settings.max_bandwidth_down > 0) {
    w.allowance_in = static_cast<uint64_t>(elapsed) * static_cast<uint64_t>(s.settings.max_bandwidth_down) / 1000;
    if (w.bytes_in * 3 > w.allowance_in * 2) w.overload = true;  // 1.5 × bytes, without rounding
  }
  if (s.settings.max_bandwidth_up > 0) {
    w.allowance_out = static_cast<uint64_t>(elapsed) * static_cast<uint64_t>(s.settings.max_bandwidth_up) / 1000;
    if (w.bytes_out * 3 > w.allowance_out * 2) w.overload = true;
  }
}

}  // namespace velkor
