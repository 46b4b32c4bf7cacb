// Benchmarks of a private message inside a server (the argument split, the target's look-up,
// the mode, muzzle and ignore tests, the cut and the 205 queued on the target's connection)
// and of the hotlist notices of a log-in, which visit the watchers of the nickname only.
// Users are made directly (no sockets are read or written); the cooperative pause is off
// (CPUDisable on), as load tests run.
//
// Run: velkor_bench --benchmark_filter='Message|Hotlist'
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_users.h"
#include "chat/messages.h"
#include "core/clock.h"
#include "core/headless_frontend.h"
#include "server/server.h"
#include "users/hotlist.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/users.h"

namespace velkor {
namespace {

constexpr int kUsers = 2'000;

class MessageBench {
 public:
  MessageBench()
      : dir_(std::filesystem::temp_directory_path() / ("velkor-message-bench-" + std::to_string(::getpid()))),
        frontend_(nullptr),
        server_(std::make_unique<Server>(dir_.string(), clock_, frontend_)) {
    Server& s = *server_;
    s.settings.max_cpu_disable = true;
    s.settings.max_send_queue = 1 << 30;
    s.ServerRunning.store(true);
    // Queued packets need a socket to be kept; nothing reads the other end and nothing is
    // flushed.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0) fds_[0] = fds_[1] = -1;
    std::mt19937_64 rng(11);
    for (int u = 0; u < kUsers; ++u) users_.push_back(&NewUser("user" + std::to_string(u)));
    // Everybody ignores a few others and watches ten.
    for (TLocalUser* c : users_) {
      for (int i = 0; i < 5; ++i) c->IgnoreList.Push("user" + std::to_string(rng() % kUsers) + "x");
      for (int i = 0; i < 10; ++i) c->Hotlist.Push("user" + std::to_string(rng() % kUsers));
    }
  }

  ~MessageBench() {
    for (TLocalUser* c : users_) c->Socket = -1;
    server_.reset();
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // One 205 from user `from` to user `to` with `text`.
  void Send(int from, int to, const std::string& text) {
    Server& s = *server_;
    TLocalUser* sender = users_[static_cast<size_t>(from)];
    s.current.cmd.id = 205;
    s.current.cmd.cmd = "user" + std::to_string(to) + " " + text;
    s.current.connection = sender;
    s.current.user = sender->OnlineUser;
    s.current.query = 0;
    Handler_PrivateMessage(s);
    TLocalUser* target = users_[static_cast<size_t>(to)];
    target->SendQueue.Clear();
  }

  // The 209 notices of user `who` logging in.
  size_t AnnounceLogin(int who) {
    Server& s = *server_;
    TLocalUser* c = users_[static_cast<size_t>(who)];
    TellWatchersOnline(s, *c->OnlineUser, c);
    size_t sent = 0;
    const std::vector<HotlistIndex::Watch>* watchers = s.users->hotlist_watchers.Find(c->OnlineUser->Nick);
    if (watchers)
      for (const HotlistIndex::Watch& w : *watchers) {
        sent += static_cast<size_t>(w.watcher->SendQueue.Count());
        w.watcher->SendQueue.Clear();
      }
    return sent;
  }

 private:
  TLocalUser& NewUser(const std::string& nick) {
    TLocalUser& c = bench::AddBenchUser(*server_, nick);
    c.Socket = fds_[0];
    return c;
  }

  std::filesystem::path dir_;
  ManualClock clock_;
  HeadlessFrontend frontend_;
  std::unique_ptr<Server> server_;
  std::vector<TLocalUser*> users_;
  int fds_[2] = {-1, -1};
};

MessageBench& Bench() {
  static MessageBench bench;
  return bench;
}

// The load tool's message: a numbered line of some 40 bytes.
void BM_MessageCommand(benchmark::State& state) {
  MessageBench& b = Bench();
  const std::string text = "message number 12345 from the load tool";
  int i = 0;
  for (auto _ : state) {
    b.Send(i % kUsers, (i * 7 + 3) % kUsers, text);
    ++i;
  }
}

// A message at the limit: 2,000 bytes cut to 1,024.
void BM_MessageCommandCut(benchmark::State& state) {
  MessageBench& b = Bench();
  const std::string text(2000, 'm');
  int i = 0;
  for (auto _ : state) {
    b.Send(i % kUsers, (i * 7 + 3) % kUsers, text);
    ++i;
  }
}

// A log-in's 209 notices: about ten watchers per nickname among 2,000 connections.
void BM_HotlistLoginNotices(benchmark::State& state) {
  MessageBench& b = Bench();
  size_t sent = 0;
  int i = 0;
  for (auto _ : state) sent += b.AnnounceLogin(i++ % kUsers);
  state.counters["notices"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_MessageCommand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MessageCommandCut)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HotlistLoginNotices)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velkor
