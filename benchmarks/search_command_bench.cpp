// Benchmarks of the whole search command inside a server: the refusal checks, the query
// parse, the index walk, the 201 lines and their queueing on the searcher's connection,
// the 202. Users and shares are made directly (no sockets); the server runs with the
// cooperative pause off (CPUDisable on), as load tests do.
//
// The "padded" variants add shares that carry none of the searched words: the cost must
// stay the same, since a search visits only the shares of its rarest word.
//
// Run: velkor_bench --benchmark_filter=SearchCommand
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_users.h"
#include "core/clock.h"
#include "core/headless_frontend.h"
#include "server/server.h"
#include "share/search.h"
#include "share/extensions.h"
#include "share/share_state.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/users.h"

namespace velkor {
namespace {

constexpr int kUsers = 2'000;
constexpr int kSharesPerUser = 100;  // 200,000 shares that the queries can match

class SearchBench {
 public:
  explicit SearchBench(int padding_per_user)
      : dir_(std::filesystem::temp_directory_path() / ("velkor-search-bench-" + std::to_string(::getpid()))),
        frontend_(nullptr),
        server_(std::make_unique<Server>(dir_.string(), clock_, frontend_)) {
    Server& s = *server_;
    s.settings.max_cpu_disable = true;
    s.settings.max_searches_pm = 1 << 30;
    s.ServerRunning.store(true);
    std::mt19937_64 rng(7);
    const char* kWords[] = {"love", "night", "dance", "heart", "dream", "blue", "fire", "rain", "summer", "road"};
    for (int u = 0; u < kUsers; ++u) {
      TLocalUser& c = NewUser("user" + std::to_string(u));
      for (int i = 0; i < kSharesPerUser; ++i) {
        // Every share carries "track"; one in five "live"; 120 shares "gem"; the rest varies.
        std::string title = std::string(kWords[rng() % 10]) + " " + kWords[rng() % 10] + " track" +
                            std::to_string(i) + (i % 5 == 0 ? " live" : "") + (u % 50 == 0 && i < 3 ? " gem" : "") + " track";
        Share(c, "C:\\Music\\Artist" + std::to_string(u % 300) + "\\Album" + std::to_string(i % 7) + "\\" + title +
                     ".mp3",
              (i % 3 == 0) ? 192 : 128);
      }
      for (int i = 0; i < padding_per_user; ++i)
        Share(c, "C:\\Other\\Band" + std::to_string(u) + "\\pad" + std::to_string(i) + " other words.mp3", 128);
    }
    searcher_ = &NewUser("searcher");
    // Replies are queued only on a connection with a socket; nothing reads the other end,
    // and nothing is flushed.
    s.settings.max_send_queue = 1 << 30;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) == 0) searcher_->Socket = fds_[0];
  }

  ~SearchBench() {
    searcher_->Socket = -1;
    server_.reset();
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // One search; returns the number of 201 lines queued.
  size_t Run(const std::string& query) {
    Server& s = *server_;
    searcher_->BulkQueue.Clear();
    searcher_->SendQueue.Clear();
    searcher_->SearchesThisMinute = 0;
    s.current.cmd.id = 200;
    s.current.cmd.cmd = query;
    s.current.connection = searcher_;
    s.current.user = searcher_->OnlineUser;
    s.current.query = 0;
    Handler_Search(s);
    return searcher_->BulkQueue.Count() - 1;  // the last one is the 202
  }

 private:
  TLocalUser& NewUser(const std::string& nick) { return bench::AddBenchUser(*server_, nick); }

  void Share(TLocalUser& c, const std::string& path, int bitrate) {
    Server& s = *server_;
    auto [dir, name] = SplitSharePath(path);
    ShareFileRequest r;
    r.keyword_source = path;
    r.directory = dir;
    r.name = name;
    r.size = 4'000'000;
    r.bitrate = static_cast<uint16_t>(bitrate);
    r.frequency = 44100;
    r.duration = 240;
    r.type = kTypeMp3;
    r.category = ShareCategory(kTypeMp3, bitrate, false);
    TShareCounts counts = CountsOf(c);
    SharedFilesOf(s, c).ShareFile(r, false, counts, s.totals.shares);
    StoreCounts(c, counts);
  }

  std::filesystem::path dir_;
  ManualClock clock_;
  HeadlessFrontend frontend_;
  std::unique_ptr<Server> server_;
  TLocalUser* searcher_ = nullptr;
  int fds_[2] = {-1, -1};
};

SearchBench& Bench(int padding) {
  static std::unique_ptr<SearchBench> plain, padded;
  auto& slot = padding == 0 ? plain : padded;
  if (!slot) slot = std::make_unique<SearchBench>(padding);
  return *slot;
}

void RunQuery(benchmark::State& state, const std::string& query) {
  SearchBench& b = Bench(static_cast<int>(state.range(0)));
  size_t results = 0;
  for (auto _ : state) results = b.Run(query);
  state.counters["results"] = static_cast<double>(results);
}

// Two words, 100 results (the default limit): the reference search.
void BM_SearchCommandTwoWords100(benchmark::State& state) {
  RunQuery(state, "MAX_RESULTS 100 FILENAME CONTAINS \"live track\"");
}
// A rare word with a common one: few results, the rare word drives.
void BM_SearchCommandRareAndCommon(benchmark::State& state) {
  RunQuery(state, "FILENAME CONTAINS \"gem track\" BITRATE \"AT LEAST\" \"192\"");
}
// A word nobody shares: answered from the index alone.
void BM_SearchCommandNoMatch(benchmark::State& state) {
  RunQuery(state, "FILENAME CONTAINS \"zzyzx track\"");
}

BENCHMARK(BM_SearchCommandTwoWords100)->Arg(0)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchCommandRareAndCommon)->Arg(0)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchCommandNoMatch)->Arg(0)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velkor
