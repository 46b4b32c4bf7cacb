// Benchmark of the folder share command (870) inside a server, with the files the load tool
// shares (tools/load/workload.h): 2,000 users with 200 files each, in folders of ten. Each
// iteration is one user's whole share (twenty 870 commands: the split, the per-file checks,
// the list and the index); once every user has shared, the shares are dropped (untimed) and
// the round starts again, so the index holds between none and 400,000 shares.
//
// Run: velkor_bench --benchmark_filter=ShareFolder
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_users.h"
#include "core/clock.h"
#include "core/headless_frontend.h"
#include "server/server.h"
#include "share/share_commands.h"
#include "share/share_state.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/users.h"
#include "workload.h"

namespace velkor {
void Handler_AddDirectory(Server& s);

namespace {

constexpr int kUsers = 2'000;
constexpr size_t kFilesPerUser = 200;

class ShareBench {
 public:
  ShareBench()
      : dir_(std::filesystem::temp_directory_path() / ("velkor-share-bench-" + std::to_string(::getpid()))),
        frontend_(nullptr),
        server_(std::make_unique<Server>(dir_.string(), clock_, frontend_)) {
    Server& s = *server_;
    s.settings.max_cpu_disable = true;
    s.ServerRunning.store(true);
    const load::Vocabulary vocab(2000, 1);
    const load::ZipfSampler zipf(vocab.size(), 1.0);
    for (int u = 0; u < kUsers; ++u) {
      users_.push_back(&NewUser("user" + std::to_string(u)));
      payloads_.push_back(load::SharePackets870(load::MakeFiles(vocab, zipf, 1, static_cast<uint32_t>(u), kFilesPerUser)));
    }
  }

  ~ShareBench() {
    server_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Shares the next user's files; false when every user has shared (nothing done then).
  bool ShareNext() {
    if (next_ == users_.size()) return false;
    Server& s = *server_;
    TLocalUser* c = users_[next_];
    for (const std::string& p : payloads_[next_]) {
      s.current.cmd.id = 870;
      s.current.cmd.cmd = p;
      s.current.connection = c;
      s.current.user = c->OnlineUser;
      s.current.query = 0;
      Handler_AddDirectory(s);
    }
    ++next_;
    return true;
  }

  // Drops every share; the next round starts with the first user again.
  void Reset() {
    Server& s = *server_;
    for (TLocalUser* c : users_) {
      if (!c->SharedFiles) continue;
      TShareCounts counts = CountsOf(*c);
      c->SharedFiles->UnshareAll(counts, s.totals.shares);
      StoreCounts(*c, counts);
    }
    next_ = 0;
  }

  size_t SharedFiles() const { return server_->totals.shares.LocalFiles; }

 private:
  TLocalUser& NewUser(const std::string& nick) { return bench::AddBenchUser(*server_, nick); }

  std::filesystem::path dir_;
  ManualClock clock_;
  HeadlessFrontend frontend_;
  std::unique_ptr<Server> server_;
  std::vector<TLocalUser*> users_;
  std::vector<std::vector<std::string>> payloads_;
  size_t next_ = 0;
};

void BM_ShareFolderCommand(benchmark::State& state) {
  static ShareBench bench;
  for (auto _ : state) {
    if (!bench.ShareNext()) {
      state.PauseTiming();
      bench.Reset();
      state.ResumeTiming();
      bench.ShareNext();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kFilesPerUser));
  state.counters["index_files"] = static_cast<double>(bench.SharedFiles());
}
BENCHMARK(BM_ShareFolderCommand)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velkor
