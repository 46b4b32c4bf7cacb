// The insides of LoadRunner, shared by its two halves: connections.cpp (sockets, framing
// and what each reply means) and client.cpp (the phases and their schedule). Not part of
// the tool's interface; include client.h instead.
#pragma once

#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client.h"
#include "proto.h"
#include "stats.h"
#include "text_coding.h"
#include "workload.h"

namespace velkor::load {

inline int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline constexpr int64_t kMs = 1000000;
inline constexpr int64_t kSec = 1000000000;

// What a client waits for.
enum class Wait { kNone, kConnect, kLogin, kShare, kSearch, kBrowse, kJoin, kChat, kMessage };

struct Client {
  uint32_t index = 0;
  int fd = -1;
  std::string nick;
  bool connected = false;
  bool logged_in = false;
  bool closed = false;   // lost or failed; never reused
  bool joined = false;
  PacketReader reader;
  std::string out;
  size_t out_pos = 0;
  bool watching_out = false;

  Wait wait = Wait::kNone;
  int64_t intended_ns = 0;  // when the operation in progress was due; its send time if unpaced
  int64_t started_ns = 0;   // when it was sent
  int64_t deadline_ns = 0;
  uint32_t remaining = 0;
  ClientRng rng;            // this client's choices in the current phase

  // Scratch of the operation in progress.
  uint32_t results = 0;
  bool refused = false;
  bool bad = false;
  std::string note;
  std::vector<std::string> words;
  std::string target;
  uint64_t msg_id = 0;
  std::string channel;
};

// Scheduling state of the phase being run.
//
// A paced phase keeps a schedule: with `rate` the n-th operation of the phase is due n /
// rate seconds after its start, with `interval_ns` a client's k-th operation is due k
// intervals after its first. An operation that cannot be sent when due (its client still
// waits for the previous reply, the server is stalled) goes out as soon as it can, and its
// latency still counts from when it was due. Without either, each client sends when its
// last reply is in and latency counts from the send.
struct PhaseRun {
  std::vector<uint32_t> participants;
  LatencyRecorder latency;   // from the intended send time
  LatencyRecorder service;   // from the actual send
  using Slot = std::pair<int64_t, uint32_t>;  // earliest start, client
  std::priority_queue<Slot, std::vector<Slot>, std::greater<>> ready;
  uint32_t inflight = 0;
  uint32_t max_inflight = UINT32_MAX;
  double rate = 0;           // operations per second over the phase; 0: no phase-wide pace
  int64_t interval_ns = 0;   // one client's period between intended sends; 0: none
  uint32_t stream = 0;       // selects the clients' random streams for this phase
  int64_t start_ns = 0;
  int64_t last_done_ns = 0;
  uint64_t issued = 0;
  bool needs_login = true;
  std::function<void(Client&)> start;

  bool Paced() const { return rate > 0 || interval_ns > 0; }
  // When the operation about to be sent was due: `ready_at` is when its client became due
  // (by its own interval) or free (without one).
  int64_t IntendedTime(int64_t ready_at, int64_t now) const {
    if (!Paced()) return now;
    int64_t due = interval_ns > 0 ? ready_at : start_ns;
    if (rate > 0) due = std::max(due, start_ns + static_cast<int64_t>(static_cast<double>(issued) * 1e9 / rate));
    return due;
  }
};

// Stream numbers of ClientRng, one per phase that makes random choices.
enum Stream : uint32_t { kSearchStream = 1, kBrowseStream, kChatStream, kMessageStream };

inline constexpr int64_t kProgressEveryNs = 5 * kSec;

// Spreads `total` operations over `n` participants; the first ones take the remainder.
inline uint32_t Portion(uint64_t total, size_t n, size_t position) {
  if (n == 0) return 0;
  return static_cast<uint32_t>(total / n + (position < total % n ? 1 : 0));
}

struct LoadRunner::Impl {
  Scenario sc;
  std::string fatal;
  int epfd = -1;
  sockaddr_in addr{};
  std::vector<Client> clients;
  std::vector<PhaseReport> reports;
  PhaseRun* phase = nullptr;   // the phase whose operations are running, if any
  Vocabulary vocab;
  ZipfSampler zipf;
  TextCoding coding;           // the clients' text on the wire
  std::string prefix;
  std::string server_version;  // the first 621 "VERSION ..." line any client received
  uint64_t next_msg_id = 1;
  std::unordered_map<uint64_t, uint32_t> messages_out;  // id -> sender
  int64_t run_deadline = 0;

  explicit Impl(const Scenario& s)
      : sc(s), vocab(s.vocabulary, s.seed, s.kana), zipf(vocab.size(), s.zipf), coding(s.encoding) {}

  ~Impl() {
    for (auto& c : clients) {
      if (c.fd >= 0) close(c.fd);
    }
    if (epfd >= 0) close(epfd);
  }

  // The report that collects events outside an operation (lost connections, pings).
  PhaseReport* Blame() { return reports.empty() ? nullptr : &reports.back(); }
  PhaseReport* Report(std::string_view name) {
    for (auto it = reports.rbegin(); it != reports.rend(); ++it) {
      if (it->name == name) return &*it;
    }
    return nullptr;
  }

  bool Setup();
  void RaiseFileLimit();
  std::vector<PhaseReport> Run();

  // Connections.
  void StartConnect(Client& c);
  void OnConnectDone(Client& c);
  void Send(Client& c, uint16_t code, std::string_view payload);
  void Flush(Client& c);
  void WatchOut(Client& c, bool on);
  void Lost(Client& c, const std::string& why);
  void OnReadable(Client& c);
  void OnPacket(Client& c, Packet& p);
  void Poll(int timeout_ms);

  // Phases.
  void Done(Client& c, bool ok, const std::string& kind = {}, const std::string& text = {});
  void TimeOut(Client& c, const std::string& why);
  bool RunPhase(const std::string& name, const std::string& items_name, PhaseRun& run,
                const std::function<uint32_t(const Client&, size_t)>& count);
  void Settle();
  void Hold(double seconds);
  void SampleBefore(PhaseReport& r) { r.before = ReadProcessSample(sc.server_pid); }
  void SampleAfter(PhaseReport& r) { r.after = ReadProcessSample(sc.server_pid); }
  std::vector<uint32_t> FirstClients(uint32_t n) const;
  std::vector<uint32_t> LoggedIn() const;
  int64_t PhaseDeadline(int64_t from) const;
  std::string ChannelName(uint32_t n) const { return "#" + prefix + "c" + std::to_string(n); }
  std::string ChatWords(Client& c) {
    std::string t;
    for (int i = 0; i < 3; ++i) t += " " + vocab.Word(zipf.Sample(c.rng));
    return t;
  }
  void Progress(const PhaseRun& run, const PhaseReport& r, int64_t now) const;
};

}  // namespace velkor::load
