#include "client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <queue>
#include <unordered_map>

#include "proto.h"
#include "workload.h"

namespace velkor::load {
namespace {

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr int64_t kMs = 1000000;
constexpr int64_t kSec = 1000000000;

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

constexpr int64_t kProgressEveryNs = 5 * kSec;

// Spreads `total` operations over `n` participants; the first ones take the remainder.
uint32_t Portion(uint64_t total, size_t n, size_t position) {
  if (n == 0) return 0;
  return static_cast<uint32_t>(total / n + (position < total % n ? 1 : 0));
}

}  // namespace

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
  std::string prefix;
  std::string server_version;  // the first 621 "VERSION ..." line any client received
  uint64_t next_msg_id = 1;
  std::unordered_map<uint64_t, uint32_t> messages_out;  // id -> sender
  int64_t run_deadline = 0;

  explicit Impl(const Scenario& s)
      : sc(s), vocab(s.vocabulary, s.seed), zipf(vocab.size(), s.zipf) {}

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

bool LoadRunner::Impl::Setup() {
  epfd = epoll_create1(EPOLL_CLOEXEC);
  if (epfd < 0) {
    fatal = std::string("epoll_create1: ") + std::strerror(errno);
    return false;
  }
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(sc.port));
  if (inet_pton(AF_INET, sc.host.c_str(), &addr.sin_addr) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(sc.host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) {
      fatal = "cannot resolve host " + sc.host;
      return false;
    }
    addr.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
  }
  RaiseFileLimit();
  prefix = sc.nick_prefix.empty()
               ? AutoNickPrefix(static_cast<uint64_t>(getpid()) * 1000003ULL + static_cast<uint64_t>(NowNs() / kMs))
               : sc.nick_prefix;
  if (!IsValidNickPrefix(prefix, sc.clients)) {
    fatal = "too many clients for nickname prefix " + prefix;
    return false;
  }
  clients.resize(sc.clients);
  for (uint32_t i = 0; i < sc.clients; ++i) {
    clients[i].index = i;
    clients[i].nick = Nickname(prefix, i);
  }
  return true;
}

// Every connection is a descriptor; the usual soft limit of 1024 would stop far short of
// the 10,000 connections of the idle scenario.
void LoadRunner::Impl::RaiseFileLimit() {
  const rlim_t need = static_cast<rlim_t>(sc.clients) + 64;
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
  if (lim.rlim_cur >= need) return;
  rlimit want = lim;
  want.rlim_cur = (lim.rlim_max == RLIM_INFINITY || lim.rlim_max >= need) ? need : lim.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &want) != 0) want = lim;
  if (want.rlim_cur < need) {
    std::fprintf(stderr, "velkor-load: open-files limit %llu is below the %llu that %u clients need\n",
                 static_cast<unsigned long long>(want.rlim_cur), static_cast<unsigned long long>(need),
                 sc.clients);
  }
}

void LoadRunner::Impl::WatchOut(Client& c, bool on) {
  if (c.fd < 0 || c.watching_out == on) return;
  epoll_event ev{};
  ev.events = EPOLLIN | (on ? static_cast<uint32_t>(EPOLLOUT) : 0u);
  ev.data.u32 = c.index;
  epoll_ctl(epfd, EPOLL_CTL_MOD, c.fd, &ev);
  c.watching_out = on;
}

void LoadRunner::Impl::StartConnect(Client& c) {
  c.wait = Wait::kConnect;
  c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (c.fd < 0) {
    const std::string why = std::strerror(errno);
    c.closed = true;
    Done(c, false, "connect", why);
    return;
  }
  const int one = 1;
  setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLOUT;
  ev.data.u32 = c.index;
  epoll_ctl(epfd, EPOLL_CTL_ADD, c.fd, &ev);
  c.watching_out = true;
  if (connect(c.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
    OnConnectDone(c);
  } else if (errno != EINPROGRESS) {
    const std::string why = std::strerror(errno);
    Lost(c, why);
  }
}

void LoadRunner::Impl::OnConnectDone(Client& c) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0) {
    Lost(c, std::strerror(err));
    return;
  }
  c.connected = true;
  WatchOut(c, !c.out.empty());
  Done(c, true);
}

void LoadRunner::Impl::Send(Client& c, uint16_t code, std::string_view payload) {
  if (c.closed || c.fd < 0) return;
  AppendPacket(c.out, code, payload);
  Flush(c);
}

void LoadRunner::Impl::Flush(Client& c) {
  if (!c.connected) return;
  while (c.out_pos < c.out.size()) {
    const ssize_t n = send(c.fd, c.out.data() + c.out_pos, c.out.size() - c.out_pos, MSG_NOSIGNAL);
    if (n > 0) {
      c.out_pos += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WatchOut(c, true);
      return;
    }
    Lost(c, std::string("send: ") + std::strerror(errno));
    return;
  }
  c.out.clear();
  c.out_pos = 0;
  WatchOut(c, false);
}

// The connection is gone: what it waited for failed, and a loss outside an operation is an
// error of the phase in which it happened.
void LoadRunner::Impl::Lost(Client& c, const std::string& why) {
  if (c.fd >= 0) {
    epoll_ctl(epfd, EPOLL_CTL_DEL, c.fd, nullptr);
    close(c.fd);
    c.fd = -1;
  }
  // A refused login ends with the server closing; that refusal is already counted.
  const bool counts = c.connected && (c.logged_in || sc.no_login);
  c.connected = false;
  c.logged_in = false;
  c.closed = true;
  c.out.clear();
  c.out_pos = 0;
  if (c.wait != Wait::kNone) {
    Done(c, false, c.wait == Wait::kConnect ? "connect" : "closed", why);
  } else if (counts) {
    if (PhaseReport* r = Blame()) r->Error("disconnected", c.nick + ": " + why);
  }
}

void LoadRunner::Impl::OnReadable(Client& c) {
  char buf[65536];
  for (int round = 0; round < 4 && !c.closed; ++round) {
    const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) {
      c.reader.Append(buf, static_cast<size_t>(n));
      Packet p;
      while (!c.closed && c.reader.Next(p)) OnPacket(c, p);
      if (static_cast<size_t>(n) < sizeof buf) return;
      continue;
    }
    if (n == 0) {
      Lost(c, "server closed the connection");
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) Lost(c, std::string("recv: ") + std::strerror(errno));
    return;
  }
}

void LoadRunner::Impl::OnPacket(Client& c, Packet& p) {
  PhaseReport* blame = Blame();
  switch (p.code) {
    case code::kPing:
      // Real clients answer the server's ping; servers tell them from impostors by it.
      Send(c, code::kPong, p.payload);
      if (blame) ++blame->counters["pings answered"];
      return;
    case code::kMotd:
      // The server names itself in the first line of its message of the day.
      if (server_version.empty() && p.payload.rfind("VERSION", 0) == 0) server_version = p.payload;
      return;
    case code::kLoginAck:
      if (c.wait == Wait::kLogin) {
        c.logged_in = true;
        Done(c, true);
      }
      return;
    case code::kError:
      if (c.wait == Wait::kLogin) Done(c, false, "refused", p.payload);
      return;
    case code::kStats:
      if (c.wait == Wait::kShare) Done(c, !c.refused, "refused", c.note);
      return;
    case code::kNotice:
      if (c.wait == Wait::kNone || c.wait == Wait::kConnect || c.wait == Wait::kLogin) {
        if (blame) ++blame->counters["notices"];
        return;
      }
      if (c.wait == Wait::kJoin || c.wait == Wait::kChat || c.wait == Wait::kMessage) {
        Done(c, false, "refused", p.payload);
        return;
      }
      // Searches, browses and shares still end with their own reply.
      if (!c.refused) c.note = p.payload;
      c.refused = true;
      return;
    case code::kSearchResult: {
      if (c.wait != Wait::kSearch) return;
      ++c.results;
      std::string_view rest = p.payload;
      const std::string_view path = NextArg(rest);
      if (!PathHasWords(path, c.words) && !c.bad) {
        c.bad = true;
        c.note = "result without the query words: " + std::string(path);
      }
      if (c.results > static_cast<uint32_t>(std::max(sc.max_results, 1)) && !c.bad) {
        c.bad = true;
        c.note = "more results than MAX_RESULTS";
      }
      return;
    }
    case code::kSearchEnd:
      if (c.wait != Wait::kSearch) return;
      if (phase) reports.back().items += c.results;
      if (c.refused) {
        Done(c, false, "refused", c.note);
      } else if (c.bad) {
        Done(c, false, "bad result", c.note);
      } else {
        Done(c, true);
      }
      return;
    case code::kBrowseLine: {
      if (c.wait != Wait::kBrowse) return;
      ++c.results;
      std::string_view rest = p.payload;
      const std::string_view owner = NextArg(rest);
      if (!EqualsIgnoreCase(owner, c.target) && !c.bad) {
        c.bad = true;
        c.note = "line of " + std::string(owner) + " while browsing " + c.target;
      }
      return;
    }
    case code::kBrowseEnd:
      if (c.wait != Wait::kBrowse) return;
      if (phase) reports.back().items += c.results;
      // The refusal form is the nickname alone; a completed browse adds a count after it.
      if (c.results == 0 && EqualsIgnoreCase(p.payload, c.target)) {
        Done(c, false, "refused", c.note.empty() ? "browse of " + c.target + " refused" : c.note);
      } else if (c.bad) {
        Done(c, false, "bad result", c.note);
      } else if (c.refused) {
        Done(c, false, "refused", c.note);
      } else {
        Done(c, true);
      }
      return;
    case code::kJoinAck:
      if (c.wait == Wait::kJoin) {
        c.joined = true;
        Done(c, true);
      }
      return;
    case code::kChannelLine: {
      std::string_view rest = p.payload;
      NextArg(rest);  // channel
      const std::string_view who = NextArg(rest);
      if (EqualsIgnoreCase(who, c.nick)) {
        if (c.wait == Wait::kChat && rest.rfind("L" + std::to_string(c.msg_id) + " ", 0) == 0) Done(c, true);
        return;
      }
      if (who == "Server") {
        if (blame) ++blame->counters["server lines"];
        return;
      }
      // Copies to the other members may still arrive after the sender's own echo ended
      // the phase; they belong to the chat phase all the same.
      if (PhaseReport* chat = Report("chat")) ++chat->items;
      return;
    }
    case code::kPrivateMessage: {
      std::string_view rest = p.payload;
      NextArg(rest);  // sender
      if (rest.size() < 2 || rest[0] != 'P') return;
      const uint64_t id = std::strtoull(std::string(rest.substr(1, rest.find(' '))).c_str(), nullptr, 10);
      const auto it = messages_out.find(id);
      if (it == messages_out.end()) return;
      Client& sender = clients[it->second];
      messages_out.erase(it);
      if (PhaseReport* r = Report("message")) ++r->items;
      if (sender.wait == Wait::kMessage && sender.msg_id == id) Done(sender, true);
      return;
    }
    default:
      return;
  }
}

void LoadRunner::Impl::Poll(int timeout_ms) {
  epoll_event events[256];
  const int n = epoll_wait(epfd, events, 256, timeout_ms);
  for (int i = 0; i < n; ++i) {
    const uint32_t idx = events[i].data.u32;
    if (idx >= clients.size()) continue;
    Client& c = clients[idx];
    if (c.fd < 0) continue;
    if (!c.connected) {
      if (events[i].events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) OnConnectDone(c);
      continue;
    }
    if (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP)) OnReadable(c);
    if (!c.closed && c.connected && (events[i].events & EPOLLOUT)) Flush(c);
  }
}

// Ends the operation that `c` was waiting for.
void LoadRunner::Impl::Done(Client& c, bool ok, const std::string& kind, const std::string& text) {
  const Wait was = c.wait;
  c.wait = Wait::kNone;
  if (was == Wait::kMessage) messages_out.erase(c.msg_id);
  if (phase == nullptr || was == Wait::kNone) return;
  PhaseReport& r = reports.back();
  const int64_t now = NowNs();
  if (ok) {
    ++r.ops;
    phase->latency.Add(static_cast<double>(now - c.intended_ns) / kMs);
    phase->service.Add(static_cast<double>(now - c.started_ns) / kMs);
  } else {
    r.Error(kind, text.empty() ? c.nick : c.nick + ": " + text);
  }
  phase->last_done_ns = now;
  if (phase->inflight > 0) --phase->inflight;
  if (c.remaining > 0) --c.remaining;
  // A paced client's next operation is due one interval after this one was due, not after
  // it ended: a late reply must not push the rest of the schedule back.
  if (c.remaining > 0) phase->ready.emplace(phase->interval_ns > 0 ? c.intended_ns + phase->interval_ns : now, c.index);
}

// A connect that takes too long is abandoned, so that a late success cannot leave a
// connection the tool has already counted as failed.
void LoadRunner::Impl::TimeOut(Client& c, const std::string& why) {
  if (c.wait == Wait::kNone) return;
  if (c.wait == Wait::kConnect) {
    Lost(c, why);
  } else {
    Done(c, false, "timeout", why);
  }
}

int64_t LoadRunner::Impl::PhaseDeadline(int64_t from) const {
  int64_t d = from + static_cast<int64_t>(sc.phase_timeout_s * kSec);
  if (run_deadline > 0 && run_deadline < d) d = run_deadline;
  return d;
}

// Runs one phase: every participant performs count(client, position) operations, one at a
// time, at most max_inflight in flight over all and no faster than the phase's pace.
// Returns false when the phase had no work (nothing is reported then).
bool LoadRunner::Impl::RunPhase(const std::string& name, const std::string& items_name, PhaseRun& run,
                                const std::function<uint32_t(const Client&, size_t)>& count) {
  uint64_t total = 0;
  uint32_t working = 0;
  for (size_t i = 0; i < run.participants.size(); ++i) {
    Client& c = clients[run.participants[i]];
    c.remaining = count(c, i);
    c.rng = ClientRng(sc.seed, c.index, run.stream);
    total += c.remaining;
    working += c.remaining > 0 ? 1 : 0;
  }
  if (total == 0) return false;
  if (run_deadline > 0 && NowNs() >= run_deadline) {
    std::fprintf(stderr, "velkor-load: %s skipped: the run's duration is used up\n", name.c_str());
    return false;
  }
  reports.emplace_back();
  PhaseReport& r = reports.back();
  r.name = name;
  r.items_name = items_name;
  r.paced = run.Paced();
  if (r.paced) {
    const double per_client = run.interval_ns > 0 ? static_cast<double>(working) * kSec / run.interval_ns : 0;
    r.intended_rate = run.rate > 0 && (per_client == 0 || run.rate < per_client) ? run.rate : per_client;
  }
  SampleBefore(r);
  const double cpu_before = OwnCpuSeconds();
  if (r.paced) {
    std::fprintf(stderr, "velkor-load: %-8s started: %u clients, %llu operations, paced at %.1f/s\n", name.c_str(),
                 working, static_cast<unsigned long long>(total), r.intended_rate);
  } else {
    std::fprintf(stderr, "velkor-load: %-8s started: %u clients, %llu operations, closed loop\n", name.c_str(),
                 working, static_cast<unsigned long long>(total));
  }
  run.start_ns = NowNs();
  run.last_done_ns = run.start_ns;
  // Paced clients start spread over one interval, so that their requests arrive evenly
  // instead of in bursts of every client at once.
  int64_t slot = 0;
  const int64_t spread = run.participants.empty() ? 0 : run.interval_ns / static_cast<int64_t>(run.participants.size());
  for (uint32_t idx : run.participants) {
    if (clients[idx].remaining > 0) run.ready.emplace(run.start_ns + spread * slot++, idx);
  }
  phase = &run;
  const int64_t deadline = PhaseDeadline(run.start_ns);
  const int64_t timeout_ns = static_cast<int64_t>(sc.timeout_ms) * kMs;
  int64_t next_scan = run.start_ns;
  int64_t next_progress = run.start_ns + kProgressEveryNs;
  while (true) {
    int64_t now = NowNs();
    // Start what may start now.
    while (!run.ready.empty() && run.inflight < run.max_inflight) {
      const auto [when, idx] = run.ready.top();
      if (when > now) break;
      const int64_t intended = run.IntendedTime(when, now);
      if (intended > now) break;
      run.ready.pop();
      Client& c = clients[idx];
      if (c.closed || (run.needs_login && !c.logged_in)) {
        // A client that is gone cannot do its part; each operation it owed is an error.
        r.Error("not run", c.nick + ": no connection", c.remaining);
        c.remaining = 0;
        continue;
      }
      ++run.inflight;
      ++run.issued;
      c.intended_ns = intended;
      c.started_ns = now;
      c.deadline_ns = now + timeout_ns;
      c.results = 0;
      c.refused = false;
      c.bad = false;
      c.note.clear();
      run.start(c);
    }
    if (run.inflight == 0 && run.ready.empty()) break;
    if (now >= deadline) {
      const std::string why = run_deadline > 0 && deadline >= run_deadline ? "run duration reached"
                                                                            : "phase time limit reached";
      for (uint32_t idx : run.participants) {
        Client& c = clients[idx];
        TimeOut(c, why);
        r.Error("not run", c.nick + ": " + why, c.remaining);
        c.remaining = 0;
      }
      run.last_done_ns = now;
      break;
    }
    if (now >= next_scan) {
      for (uint32_t idx : run.participants) {
        Client& c = clients[idx];
        if (c.wait != Wait::kNone && now >= c.deadline_ns) {
          TimeOut(c, "no reply within " + std::to_string(sc.timeout_ms) + " ms");
        }
      }
      next_scan = now + 10 * kMs;
    }
    if (now >= next_progress) {
      Progress(run, r, now);
      next_progress += kProgressEveryNs;
    }
    int64_t wake = std::min(deadline, next_scan);
    if (!run.ready.empty() && run.inflight < run.max_inflight) {
      const int64_t ready_at = run.ready.top().first;
      wake = std::min(wake, std::max(ready_at, run.IntendedTime(ready_at, ready_at)));
    }
    now = NowNs();
    const int64_t wait_ns = wake > now ? wake - now : 0;
    Poll(static_cast<int>((wait_ns + kMs - 1) / kMs));
  }
  phase = nullptr;
  r.seconds = static_cast<double>(run.last_done_ns - run.start_ns) / kSec;
  r.sent = run.issued;
  r.latency = LatencySummary::Of(run.latency);
  r.service = LatencySummary::Of(run.service);
  // Only connects and logins meet the listen backlog; the mark is the send, not the schedule.
  if (name == "connect" || name == "login") r.retransmits = FindRetransmitClusters(run.service);
  r.tool_cpu_s = OwnCpuSeconds() - cpu_before;
  SampleAfter(r);
  std::fprintf(stderr, "velkor-load: %-8s %llu ops, %llu errors, %.2f s\n", name.c_str(),
               static_cast<unsigned long long>(r.ops), static_cast<unsigned long long>(r.errors), r.seconds);
  Settle();
  return true;
}

// A line every few seconds, so that a long phase shows it is moving (or that it is not).
void LoadRunner::Impl::Progress(const PhaseRun& run, const PhaseReport& r, int64_t now) const {
  const double elapsed = static_cast<double>(now - run.start_ns) / kSec;
  std::fprintf(stderr, "velkor-load: %-8s %6.1f s: %llu ops, %llu errors, %u in flight, %.1f ops/s\n",
               r.name.c_str(), elapsed, static_cast<unsigned long long>(r.ops),
               static_cast<unsigned long long>(r.errors), run.inflight,
               elapsed > 0 ? static_cast<double>(r.ops) / elapsed : 0.0);
}

// Lets the replies that follow an operation (a login's message of the day and ping, say)
// arrive before the next phase starts its clocks.
void LoadRunner::Impl::Settle() {
  const int64_t until = NowNs() + static_cast<int64_t>(sc.settle_ms) * kMs;
  for (int64_t now = NowNs(); now < until; now = NowNs()) Poll(static_cast<int>((until - now + kMs - 1) / kMs));
}

void LoadRunner::Impl::Hold(double seconds) {
  reports.emplace_back();
  PhaseReport& r = reports.back();
  r.name = "hold";
  SampleBefore(r);
  const double cpu_before = OwnCpuSeconds();
  auto alive = [this] {
    uint64_t n = 0;
    for (const auto& c : clients) n += (c.connected && !c.closed) ? 1 : 0;
    return n;
  };
  const int64_t start = NowNs();
  int64_t until = start + static_cast<int64_t>(seconds * kSec);
  if (run_deadline > 0 && run_deadline < until) until = run_deadline;
  std::fprintf(stderr, "velkor-load: %-8s started: %.1f s\n", "hold", static_cast<double>(until - start) / kSec);
  int64_t next_progress = start + kProgressEveryNs;
  for (int64_t now = NowNs(); now < until; now = NowNs()) {
    if (now >= next_progress) {
      std::fprintf(stderr, "velkor-load: %-8s %6.1f s: %llu connections, %llu errors\n", "hold",
                   static_cast<double>(now - start) / kSec, static_cast<unsigned long long>(alive()),
                   static_cast<unsigned long long>(r.errors));
      next_progress += kProgressEveryNs;
    }
    const int64_t wake = std::max(now, std::min(until, next_progress));
    Poll(static_cast<int>((wake - now + kMs - 1) / kMs));
  }
  r.counters["connections held"] = alive();
  r.seconds = static_cast<double>(NowNs() - start) / kSec;
  r.tool_cpu_s = OwnCpuSeconds() - cpu_before;
  SampleAfter(r);
  std::fprintf(stderr, "velkor-load: %-8s %llu connections, %llu errors, %.2f s\n", "hold",
               static_cast<unsigned long long>(r.counters["connections held"]), static_cast<unsigned long long>(r.errors),
               r.seconds);
}

std::vector<uint32_t> LoadRunner::Impl::FirstClients(uint32_t n) const {
  std::vector<uint32_t> v;
  for (uint32_t i = 0; i < n && i < clients.size(); ++i) v.push_back(i);
  return v;
}

std::vector<uint32_t> LoadRunner::Impl::LoggedIn() const {
  std::vector<uint32_t> v;
  for (const auto& c : clients) {
    if (c.logged_in && !c.closed) v.push_back(c.index);
  }
  return v;
}

std::vector<PhaseReport> LoadRunner::Impl::Run() {
  if (!Setup()) return {};
  if (sc.duration_s > 0) run_deadline = NowNs() + static_cast<int64_t>(sc.duration_s * kSec);
  const bool work = !sc.connect_only && !sc.no_login;
  auto warn_clamp = [this](const char* what, uint32_t asked) {
    if (asked > sc.clients) {
      std::fprintf(stderr, "velkor-load: %u %s asked for, only %u clients\n", asked, what, sc.clients);
    }
  };
  warn_clamp("searchers", sc.searchers);
  warn_clamp("browsers", sc.browsers);
  warn_clamp("chatters", sc.chatters);

  {
    PhaseRun run;
    run.participants = FirstClients(sc.clients);
    run.max_inflight = sc.parallel;
    run.rate = sc.connect_rate;
    run.needs_login = false;
    run.start = [this](Client& c) { StartConnect(c); };
    RunPhase("connect", "", run, [](const Client&, size_t) { return 1u; });
  }
  if (!sc.no_login) {
    PhaseRun run;
    run.participants = FirstClients(sc.clients);
    run.max_inflight = sc.parallel;
    run.needs_login = false;
    run.start = [this](Client& c) {
      c.wait = Wait::kLogin;
      if (!c.connected) {
        Done(c, false, "not run", "no connection");
        return;
      }
      Send(c, code::kLogin,
           c.nick + " " + sc.password + " " + std::to_string(sc.data_port) + " \"" + sc.client_text + "\" " +
               std::to_string(sc.speed));
    };
    RunPhase("login", "", run, [](const Client&, size_t) { return 1u; });
  }
  if (work && sc.files > 0) {
    PhaseRun run;
    run.participants = FirstClients(sc.clients);
    run.max_inflight = sc.parallel;
    run.start = [this](Client& c) {
      c.wait = Wait::kShare;
      const auto files = MakeFiles(vocab, zipf, sc.seed, c.index, sc.files);
      const auto payloads = sc.share_with == 100 ? SharePackets100(files) : SharePackets870(files);
      const uint16_t cmd = sc.share_with == 100 ? code::kShareFile : code::kShareDirectory;
      for (const auto& p : payloads) AppendPacket(c.out, cmd, p);
      reports.back().items += files.size();
      // No reply confirms a share; the stats reply to 214 tells that the server has read
      // everything sent before it.
      Send(c, code::kStats, "");
    };
    RunPhase("share", "files", run, [](const Client&, size_t) { return 1u; });
  }
  if (work && sc.searchers > 0 && sc.searches > 0) {
    PhaseRun run;
    run.participants = FirstClients(sc.searchers);
    run.interval_ns = static_cast<int64_t>(sc.search_interval_ms) * kMs;
    run.stream = kSearchStream;
    run.start = [this](Client& c) {
      c.wait = Wait::kSearch;
      c.words = MakeQueryWords(vocab, zipf, c.rng, sc.query_min_words, sc.query_max_words);
      Send(c, code::kSearch, SearchPayload(c.words, sc.max_results));
    };
    RunPhase("search", "results", run, [this](const Client&, size_t) { return sc.searches; });
  }
  if (work && sc.browsers > 0 && sc.browses > 0) {
    PhaseRun run;
    run.participants = FirstClients(sc.browsers);
    run.stream = kBrowseStream;
    run.start = [this, others = LoggedIn()](Client& c) {
      c.wait = Wait::kBrowse;
      if (others.size() < 2) {
        Done(c, false, "not run", "no other client to browse");
        return;
      }
      uint32_t t = c.index;
      while (t == c.index) t = others[c.rng() % others.size()];
      c.target = clients[t].nick;
      Send(c, code::kBrowse, c.target);
    };
    RunPhase("browse", "lines", run, [this](const Client&, size_t) { return sc.browses; });
  }
  const uint64_t lines = sc.ChatLines();
  if (work && sc.chatters > 0 && (lines > 0 || sc.HoldSeconds() > 0)) {
    PhaseRun run;
    run.participants = FirstClients(sc.chatters);
    run.max_inflight = sc.parallel;
    run.start = [this](Client& c) {
      c.channel = ChannelName(c.index % sc.channels);
      c.wait = Wait::kJoin;
      Send(c, code::kJoin, c.channel);
    };
    RunPhase("join", "", run, [](const Client&, size_t) { return 1u; });
  }
  if (work && sc.chatters > 0 && lines > 0) {
    PhaseRun run;
    for (uint32_t idx : FirstClients(sc.chatters)) {
      if (clients[idx].joined) run.participants.push_back(idx);
    }
    run.rate = sc.chat_rate;
    run.stream = kChatStream;
    run.start = [this](Client& c) {
      c.msg_id = next_msg_id++;
      c.wait = Wait::kChat;
      Send(c, code::kChannelSay, c.channel + " L" + std::to_string(c.msg_id) + ChatWords(c));
    };
    const size_t n = run.participants.size();
    if (n == 0) {
      std::fprintf(stderr, "velkor-load: chat skipped: no client joined a channel\n");
    } else {
      RunPhase("chat", "deliveries", run, [lines, n](const Client&, size_t pos) { return Portion(lines, n, pos); });
    }
  }
  if (work && sc.messages > 0) {
    PhaseRun run;
    run.participants = LoggedIn();
    run.rate = sc.message_rate;
    run.stream = kMessageStream;
    run.start = [this](Client& c) {
      const auto& others = phase->participants;
      uint32_t t = c.index;
      while (t == c.index) t = others[c.rng() % others.size()];
      c.msg_id = next_msg_id++;
      c.target = clients[t].nick;
      c.wait = Wait::kMessage;
      messages_out[c.msg_id] = c.index;
      Send(c, code::kPrivateMessage, c.target + " P" + std::to_string(c.msg_id) + ChatWords(c));
    };
    const size_t n = run.participants.size();
    if (n < 2) {
      std::fprintf(stderr, "velkor-load: message skipped: fewer than two clients logged in\n");
    } else {
      const uint64_t total = sc.messages;
      RunPhase("message", "deliveries", run, [total, n](const Client&, size_t pos) { return Portion(total, n, pos); });
    }
  }
  if (sc.HoldSeconds() > 0) Hold(sc.HoldSeconds());
  return std::move(reports);
}

LoadRunner::LoadRunner(const Scenario& scenario) : impl_(std::make_unique<Impl>(scenario)) {}
LoadRunner::~LoadRunner() = default;
std::vector<PhaseReport> LoadRunner::Run() { return impl_->Run(); }
const std::string& LoadRunner::fatal_error() const { return impl_->fatal; }
const std::string& LoadRunner::server_version() const { return impl_->server_version; }
const std::string& LoadRunner::nick_prefix() const { return impl_->prefix; }

}  // namespace velkor::load
