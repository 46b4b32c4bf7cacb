// LoadRunner's phases: who takes part, what each operation sends, and the schedule that
// paces them and times them.
#include "client.h"

#include <cstdio>

#include "runner.h"

namespace velkor::load {

// Ends the operation that `c` was waiting for.
void LoadRunner::Impl::Done(Client& c, bool ok, const std::string& kind, const std::string& text) {
  // The wait is cleared first, so a second call for the same operation finds kNone and returns
  // before it touches the counters.
  const Wait was = c.wait;
  c.wait = Wait::kNone;
  // This comes before the early return so that a message's id leaves the map even when no phase is
  // running.
  if (was == Wait::kMessage) messages_out.erase(c.msg_id);
  if (phase == nullptr || was == Wait::kNone) return;
  // RunPhase adds its report before it sets phase, so the last report is the running phase's own.
  PhaseReport& r = reports.back();
  const int64_t now = NowNs();
  if (ok) {
    ++r.ops;
    // Latency counts from when the operation was due, service from when it was sent. Due at 100
    // ms, sent at 130 and answered at 150, it has a latency of 50 ms and a service time of 20 ms,
    // so the tool's own delay stays visible.
    phase->latency.Add(static_cast<double>(now - c.intended_ns) / kMs);
    phase->service.Add(static_cast<double>(now - c.started_ns) / kMs);
  } else {
    r.Error(kind, text.empty() ? c.nick : c.nick + ": " + text);
  }
  // Failures move this mark as well, so the phase's length covers them.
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
  // Callers may pass any client: one that waits for nothing is left alone.
  if (c.wait == Wait::kNone) return;
  if (c.wait == Wait::kConnect) {
    Lost(c, why);
  } else {
    Done(c, false, "timeout", why);
  }
}

// Gives the earlier of the phase's own limit and the end of the run. With a 60 s limit, a phase
// begun at second 10 of a run that ends at second 50 must stop at 50. A run_deadline of 0 sets no
// limit.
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
    // The generator is seeded anew from the seed, the client and the phase's stream, so what a
    // client draws here does not depend on how many numbers earlier phases used.
    c.rng = ClientRng(sc.seed, c.index, run.stream);
    total += c.remaining;
    working += c.remaining > 0 ? 1 : 0;
  }
  // Both early returns come before a report is added, so a skipped phase leaves no empty entry.
  if (total == 0) return false;
  if (run_deadline > 0 && NowNs() >= run_deadline) {
    std::fprintf(stderr, "velkor-load: %s skipped: the run's duration is used up\n", name.c_str());
    return false;
  }
  reports.emplace_back();
  // The reference is used until the phase ends, so nothing may add to reports meanwhile: a growing
  // vector would move its elements and leave r dangling.
  PhaseReport& r = reports.back();
  r.name = name;
  r.items_name = items_name;
  r.paced = run.Paced();
  if (r.paced) {
    // The interval alone allows this rate: 20 working clients at 500 ms each make 40/s. The report
    // shows the lower of the two limits, so an overall rate of 10 gives 10 and one of 100 gives
    // 40; a 0 means that limit is not set.
    const double per_client = run.interval_ns > 0 ? static_cast<double>(working) * kSec / run.interval_ns : 0;
    r.intended_rate = run.rate > 0 && (per_client == 0 || run.rate < per_client) ? run.rate : per_client;
  }
  SampleBefore(r);
  // A full listen queue shows where connections are made: a SYN dropped there waits a
  // second for its retransmit.
  const bool connects = name == "connect" || name == "login";
  const int64_t overflows_before = connects ? ReadListenOverflows() : -1;
  const double cpu_before = OwnCpuSeconds();
  if (r.paced) {
    std::fprintf(stderr, "velkor-load: %-8s started: %u clients, %llu operations, paced at %.1f/s\n", name.c_str(),
                 working, static_cast<unsigned long long>(total), r.intended_rate);
  } else {
    std::fprintf(stderr, "velkor-load: %-8s started: %u clients, %llu operations, closed loop\n", name.c_str(),
                 working, static_cast<unsigned long long>(total));
  }
  run.start_ns = NowNs();
  // If no operation ever finishes, the phase then lasts 0 seconds.
  run.last_done_ns = run.start_ns;
  // Paced clients start spread over one interval, so that their requests arrive evenly
  // instead of in bursts of every client at once.
  int64_t slot = 0;
  // Four clients with an interval of 1000 ms start at 0, 250, 500 and 750 ms. Without an interval
  // the spread is 0 and all are due at once.
  const int64_t spread = run.participants.empty() ? 0 : run.interval_ns / static_cast<int64_t>(run.participants.size());
  for (uint32_t idx : run.participants) {
    if (clients[idx].remaining > 0) run.ready.emplace(run.start_ns + spread * slot++, idx);
  }
  // From here on Done charges results to this run. It must be set before the first start, as Done
  // drops whatever ends while phase is null.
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
      // The phase's overall pace may put the start later than the client's own due time. The entry
      // is popped only after both checks, so a client that has to wait keeps its place in the
      // queue.
      const int64_t intended = run.IntendedTime(when, now);
      if (intended > now) break;
      run.ready.pop();
      Client& c = clients[idx];
      if (c.closed || (run.needs_login && !c.logged_in)) {
        // A client that is gone cannot do its part; each operation it owed is an error.
        r.Error("not run", c.nick + ": no connection", c.remaining);
        // The client is already off the queue and is not put back, so it cannot keep the loop from
        // ending.
        c.remaining = 0;
        continue;
      }
      // This must precede run.start, which may call Done at once, as a login without a connection
      // does. Done lowers the count only when it is above 0, so counting afterwards would leave a
      // slot taken for good.
      ++run.inflight;
      ++run.issued;
      c.intended_ns = intended;
      c.started_ns = now;
      // The timeout runs from the actual send, so an operation that started late still gets its
      // full time.
      c.deadline_ns = now + timeout_ns;
      c.results = 0;
      c.refused = false;
      c.bad = false;
      c.note.clear();
      run.start(c);
    }
    // A client with work left is either in flight or queued, so when both are empty the phase is
    // done.
    if (run.inflight == 0 && run.ready.empty()) break;
    if (now >= deadline) {
      // PhaseDeadline returns run_deadline only when the run ends no later than the phase's own
      // limit, so this comparison tells which limit was hit.
      const std::string why = run_deadline > 0 && deadline >= run_deadline ? "run duration reached"
                                                                            : "phase time limit reached";
      for (uint32_t idx : run.participants) {
        Client& c = clients[idx];
        // The pending operation is ended first, and what is still owed is charged after it. A
        // client waiting for a search reply with 5 operations remaining gives one timeout and 4
        // not run. Done may queue the client again, but the loop is left right after.
        TimeOut(c, why);
        r.Error("not run", c.nick + ": " + why, c.remaining);
        c.remaining = 0;
      }
      run.last_done_ns = now;
      break;
    }
    // The scan visits every participant, so it runs at most once every 10 ms. A timeout may
    // therefore be noticed that much later than its deadline.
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
      // Adding to the old mark keeps the lines on a fixed grid. The mark is not part of the wake
      // time below, as the scan already wakes the loop often enough.
      next_progress += kProgressEveryNs;
    }
    int64_t wake = std::min(deadline, next_scan);
    // A queued client matters for the wake time only while a slot is free. With all slots taken,
    // the loop has to wait for a reply or a timeout first.
    if (!run.ready.empty() && run.inflight < run.max_inflight) {
      const int64_t ready_at = run.ready.top().first;
      wake = std::min(wake, std::max(ready_at, run.IntendedTime(ready_at, ready_at)));
    }
    now = NowNs();
    const int64_t wait_ns = wake > now ? wake - now : 0;
    // Rounded up to whole milliseconds: 0.3 ms becomes 1. Rounding down would give 0 and keep the
    // loop spinning until the time came.
    Poll(static_cast<int>((wait_ns + kMs - 1) / kMs));
  }
  // The run belongs to the caller and goes away after this call, and replies that arrive during
  // Settle must not count for it.
  phase = nullptr;
  // Measured to the last finished operation, so neither the final wait nor Settle lowers the rate.
  r.seconds = static_cast<double>(run.last_done_ns - run.start_ns) / kSec;
  r.sent = run.issued;
  r.latency = LatencySummary::Of(run.latency);
  r.service = LatencySummary::Of(run.service);
  // Only connects and logins meet the listen backlog; the mark is the send, not the schedule.
  if (name == "connect" || name == "login") r.retransmits = FindRetransmitClusters(run.service);
  r.tool_cpu_s = OwnCpuSeconds() - cpu_before;
  SampleAfter(r);
  // A reading of -1 stands for none, and then no counter is written. The figure is the growth over
  // the phase, not the machine's total.
  if (const int64_t after = connects ? ReadListenOverflows() : -1; overflows_before >= 0 && after >= overflows_before)
    r.counters["listen queue overflows (whole machine)"] = static_cast<uint64_t>(after - overflows_before);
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
  // The remaining time is worked out anew on each pass, so a Poll that returns early for a packet
  // does not shorten the pause.
  const int64_t until = NowNs() + static_cast<int64_t>(sc.settle_ms) * kMs;
  for (int64_t now = NowNs(); now < until; now = NowNs()) Poll(static_cast<int>((until - now + kMs - 1) / kMs));
}

// Keeps the connections open and goes on polling them, without starting operations. No phase is
// set, so Done records nothing here, and the report gets the number of connections still open at
// the end. The run's deadline can cut the time short.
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
    // The lower bound of now keeps the wait from turning negative when the progress line is
    // already overdue.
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

// Returns the indexes 0 to n - 1, cut off at the number of clients: 50 asked for out of 20 gives
// 20. Every role starts from index 0, so the same clients search, browse and chat in turn.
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

// Runs the phases one after another, each building on what the earlier ones left in the clients:
// connections, logins, shared files and joined channels. The order therefore matters. If Setup
// fails, the result is empty.
std::vector<PhaseReport> LoadRunner::Impl::Run() {
  if (!Setup()) return {};
  // The clock starts after Setup, so preparation does not use up the duration. PhaseDeadline then
  // shortens a running phase, and RunPhase skips those that would start too late.
  if (sc.duration_s > 0) run_deadline = NowNs() + static_cast<int64_t>(sc.duration_s * kSec);
  // connect_only stops the work phases but not the login below; only no_login leaves that out.
  const bool work = !sc.connect_only && !sc.no_login;
  // This only warns; the limit itself is applied by FirstClients.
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
    // Nobody is logged in yet, so the usual check would turn every connect into an error.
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
      // The wait is set before the connection is checked, because Done ignores a client that waits
      // for nothing and the failure would go uncounted.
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
      // Any value other than 100 selects the 870 form; payloads and command must be chosen by the
      // same test.
      const auto payloads = sc.share_with == 100 ? SharePackets100(files) : SharePackets870(files);
      const uint16_t cmd = sc.share_with == 100 ? code::kShareFile : code::kShareDirectory;
      for (const auto& p : payloads) AppendPacket(c.out, cmd, coding.ToWire(p));
      // Files are counted when they are queued, before the server has answered.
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
    // Each searcher keeps its own interval, so the total rate grows with the number of searchers.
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
    // The list is taken once, before the phase starts, so a client that drops out later can still
    // be picked as a target.
    run.start = [this, others = LoggedIn()](Client& c) {
      c.wait = Wait::kBrowse;
      // With fewer than two names, the loop below might never find anyone but the client itself
      // and would not end.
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
  // Clients also join when no lines are to be sent but a hold follows, so that the held
  // connections sit in channels.
  if (work && sc.chatters > 0 && (lines > 0 || sc.HoldSeconds() > 0)) {
    PhaseRun run;
    run.participants = FirstClients(sc.chatters);
    run.max_inflight = sc.parallel;
    run.start = [this](Client& c) {
      // Spreads the clients evenly by index: with 10 channels, client 23 joins the one numbered 3.
      c.channel = ChannelName(c.index % sc.channels);
      c.wait = Wait::kJoin;
      Send(c, code::kJoin, c.channel);
    };
    RunPhase("join", "", run, [](const Client&, size_t) { return 1u; });
  }
  if (work && sc.chatters > 0 && lines > 0) {
    PhaseRun run;
    for (uint32_t idx : FirstClients(sc.chatters)) {
      // A client whose join failed is left out, as it has no channel to speak in.
      if (clients[idx].joined) run.participants.push_back(idx);
    }
    run.rate = sc.chat_rate;
    run.stream = kChatStream;
    run.start = [this](Client& c) {
      // Chat lines and private messages draw from the same counter, so an id is not used twice in
      // a run; the letter L or P before it tells the two kinds apart.
      c.msg_id = next_msg_id++;
      c.wait = Wait::kChat;
      Send(c, code::kChannelSay, c.channel + " L" + std::to_string(c.msg_id) + ChatWords(c));
    };
    const size_t n = run.participants.size();
    if (n == 0) {
      std::fprintf(stderr, "velkor-load: chat skipped: no client joined a channel\n");
    } else {
      // The share of lines goes by position in the list, not by client index, because failed joins
      // leave gaps in the indexes.
      RunPhase("chat", "deliveries", run, [lines, n](const Client&, size_t pos) { return Portion(lines, n, pos); });
    }
  }
  if (work && sc.messages > 0) {
    PhaseRun run;
    run.participants = LoggedIn();
    run.rate = sc.message_rate;
    run.stream = kMessageStream;
    run.start = [this](Client& c) {
      // RunPhase sets phase before it calls start, so the list is this run's own participants.
      const auto& others = phase->participants;
      uint32_t t = c.index;
      while (t == c.index) t = others[c.rng() % others.size()];
      c.msg_id = next_msg_id++;
      c.target = clients[t].nick;
      c.wait = Wait::kMessage;
      // Remembers the sender under the message's id before the send; Done removes the entry when
      // the wait ends, also after a timeout.
      messages_out[c.msg_id] = c.index;
      Send(c, code::kPrivateMessage, c.target + " P" + std::to_string(c.msg_id) + ChatWords(c));
    };
    const size_t n = run.participants.size();
    // The choice of a target above needs a second client, or its loop would not end.
    if (n < 2) {
      std::fprintf(stderr, "velkor-load: message skipped: fewer than two clients logged in\n");
    } else {
      const uint64_t total = sc.messages;
      RunPhase("message", "deliveries", run, [total, n](const Client&, size_t pos) { return Portion(total, n, pos); });
    }
  }
  if (sc.HoldSeconds() > 0) Hold(sc.HoldSeconds());
  // reports is a member, so without the move it would be copied. The runner is left without its
  // results, which makes Run a call to make once.
  return std::move(reports);
}

LoadRunner::LoadRunner(const Scenario& scenario) : impl_(std::make_unique<Impl>(scenario)) {}
// Defined here, where Impl is a complete type, as unique_ptr needs that to delete it.
LoadRunner::~LoadRunner() = default;
std::vector<PhaseReport> LoadRunner::Run() { return impl_->Run(); }
// This and the two getters below return references into Impl, valid only as long as the runner
// lives.
const std::string& LoadRunner::fatal_error() const { return impl_->fatal; }
const std::string& LoadRunner::server_version() const { return impl_->server_version; }
const std::string& LoadRunner::nick_prefix() const { return impl_->prefix; }

}  // namespace velkor::load
