// A logged-in sharing client over loopback for the share, unshare and browse tests: sends a
// command and collects every reply up to a marker command the server always answers.
#pragma once

#include <string>
#include <vector>

#include "server/server.h"
#include "share/share_state.h"
#include "support/session.h"
#include "support/test_client.h"
#include "support/test_server.h"
#include "users/local_user.h"
#include "users/online_users.h"

namespace velkor::test {

// The replies to `code` + `payload`: everything the server sent before its answer to a
// following 10123 (answered on every connection whatever its state).
inline std::vector<Packet> Exchange(TestServer& ts, TestClient& client, uint32_t code, const std::string& payload) {
  std::vector<Packet> out;
  client.Send(code, payload);
  client.Send(10123, "");
  for (;;) {
    auto p = client.Read(ts.pump());
    if (!p || p->code == 10124) break;
    out.push_back(std::move(*p));
  }
  return out;
}

// Everything the client was sent so far: the packets before the answer to one 10123.
inline std::vector<Packet> Drain(TestServer& ts, TestClient& client) {
  std::vector<Packet> out;
  client.Send(10123, "");
  for (;;) {
    auto p = client.Read(ts.pump());
    if (!p || p->code == 10124) break;
    out.push_back(std::move(*p));
  }
  return out;
}

// The payloads of the packets with this code.
inline std::vector<std::string> PayloadsOf(const std::vector<Packet>& packets, uint32_t code) {
  std::vector<std::string> out;
  for (const Packet& p : packets)
    if (p.code == code) out.push_back(p.payload);
  return out;
}

// One file line of 100 / 870: quoted name, md5 placeholder, size, bitrate, frequency, duration.
inline std::string FileArgs(const std::string& name, uint64_t size = 5000000, int bitrate = 128, int freq = 44100,
                            int duration = 240) {
  return "\"" + name + "\" 00000000000000000000000000000000 " + std::to_string(size) + " " + std::to_string(bitrate) +
         " " + std::to_string(freq) + " " + std::to_string(duration);
}

// Index and totals in one value, to compare before and after.
struct ShareSnapshot {
  size_t shares = 0, keywords = 0, blocks = 0;
  int64_t buckets = 0;
  uint64_t local_files = 0, local_bytes = 0, network_files = 0, network_bytes = 0;

  static ShareSnapshot Of(Server& s) {
    ShareSnapshot x;
    const ShareIndex& i = KeywordIndex(s);
    x.shares = i.SharesInUse();
    x.keywords = i.KeywordsInUse();
    x.blocks = i.BlocksInUse();
    x.buckets = i.BucketTotal();
    x.local_files = s.totals.shares.LocalFiles;
    x.local_bytes = s.totals.shares.LocalBytes;
    x.network_files = s.totals.shares.NetworkFiles;
    x.network_bytes = s.totals.shares.NetworkBytes;
    return x;
  }
  bool operator==(const ShareSnapshot&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const ShareSnapshot& x) {
  return o << "{shares " << x.shares << ", keywords " << x.keywords << ", blocks " << x.blocks << ", buckets "
           << x.buckets << ", local " << x.local_files << "/" << x.local_bytes << ", network " << x.network_files
           << "/" << x.network_bytes << "}";
}

}  // namespace velkor::test
