// Benchmarks of a client connection's edge, where a CP932 client's text is converted: a
// search result queued (framed) for the connection, ten packets read from its socket, cut
// and dispatched (to a handler that does nothing), and the codec alone on one result line.
// Each runs on a UTF-8 connection (the default, which must cost what it cost before there
// was a coding) and on a CP932 one, with an ASCII and a Japanese line.
//
// The file also builds against a tree without the wire coding (the CP932 cases are left
// out), so that the UTF-8 figures can be compared with the code before it.
//
// Run: velkor_bench --benchmark_filter='Edge|Cp932'
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/headless_frontend.h"
#include "net/connections.h"
#include "net/packet.h"
#include "server/server.h"
#include "users/local_user.h"
#include "users/online_users.h"
#include "users/users.h"

#if __has_include("net/wire_text.h")
#include "core/cp932.h"
#include "net/wire_text.h"
#define VELKOR_BENCH_WIRE_TEXT 1
#endif

namespace velkor {
namespace {

const std::string kAsciiLine =
    "\"C:\\Music\\Queen\\Bohemian Rhapsody.mp3\" 00000000000000000000000000000000 5000000 192 44100 355 sharer 0 4";
const std::string kJapaneseLine =
    "\"C:\\音楽\\宇多田ヒカル\\First Love 初恋.mp3\" 00000000000000000000000000000000 5000000 192 44100 355 sharer 0 4";

const std::string& Line(int64_t kind) { return kind == 0 ? kAsciiLine : kJapaneseLine; }

// The line as a client of that coding sends it.
std::string OnTheWire(int64_t kind, int64_t coding) {
#ifdef VELKOR_BENCH_WIRE_TEXT
  if (coding == 1) return cp932::FromUtf8(Line(kind));
#endif
  (void)coding;
  return Line(kind);
}

class EdgeBench {
 public:
  EdgeBench()
      : dir_(std::filesystem::temp_directory_path() / ("velkor-edge-bench-" + std::to_string(::getpid()))),
        frontend_(nullptr),
        server_(std::make_unique<Server>(dir_.string(), clock_, frontend_)) {
    Server& s = *server_;
    s.settings.max_cpu_disable = true;
    s.settings.max_send_queue = 1 << 30;
    s.ServerRunning.store(true);
    s.handler_overrides[9000] = [](Server&) {};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds_) != 0) fds_[0] = fds_[1] = -1;
    s.users->connection_arena.push_back(std::make_unique<TLocalUser>(s));
    conn_ = s.users->connection_arena.back().get();
    conn_->AcceptOrder = ++s.users->connections_taken;
    s.users->LocalUsers.push_back(conn_);
    TOnlineUser record;
    record.Nick = "bench";
    record.Client = "bench 1.0";
    record.IP = 0x0100007f;
    record.Local = conn_;
    conn_->OnlineUser = s.users->OnlineUsers.Add(record);
    conn_->ConnectTick = s.NowTick;
    conn_->Socket = fds_[0];
    s.totals.users.local_users++;
#ifdef VELKOR_BENCH_WIRE_TEXT
    cp932::Available();  // the tables are built once per process, not in a timed loop
#endif
  }

  ~EdgeBench() {
    conn_->Socket = -1;
    server_.reset();
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void SetCoding(int64_t coding) {
#ifdef VELKOR_BENCH_WIRE_TEXT
    conn_->Text = coding == 1 ? WireText::kCp932 : WireText::kUtf8;
#endif
    (void)coding;
  }

  // One result queued on the bulk queue, which is emptied (nothing is sent).
  void QueueResult(const std::string& line) {
    QueuePacket(*server_, *conn_, 201, line);
    conn_->BulkQueue.Clear();
  }

  // Writes `bytes` (whole packets) into the connection's socket and reads them all.
  void Receive(const std::string& bytes) {
    ::send(fds_[1], bytes.data(), bytes.size(), 0);
    ReceiveData(*server_, *conn_);
  }

 private:
  std::filesystem::path dir_;
  ManualClock clock_;
  HeadlessFrontend frontend_;
  std::unique_ptr<Server> server_;
  TLocalUser* conn_ = nullptr;
  int fds_[2] = {-1, -1};
};

EdgeBench& Bench() {
  static EdgeBench bench;
  return bench;
}

// Arguments: the line (0 ASCII, 1 Japanese), the connection's coding (0 UTF-8, 1 CP932).
void EdgeArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"japanese", "cp932"});
  for (int kind : {0, 1}) b->Args({kind, 0});
#ifdef VELKOR_BENCH_WIRE_TEXT
  for (int kind : {0, 1}) b->Args({kind, 1});
#endif
}

void BM_EdgeQueueResult(benchmark::State& state) {
  EdgeBench& b = Bench();
  b.SetCoding(state.range(1));
  const std::string& line = Line(state.range(0));
  for (auto _ : state) b.QueueResult(line);
  b.SetCoding(0);
}

// Ten packets per iteration: the reader's budget for one connection in one pass.
void BM_EdgeReceiveTenPackets(benchmark::State& state) {
  EdgeBench& b = Bench();
  b.SetCoding(state.range(1));
  std::string burst;
  const std::string wire = OnTheWire(state.range(0), state.range(1));
  for (int i = 0; i < 10; ++i) burst += FramePacket(9000, wire, false);
  for (auto _ : state) b.Receive(burst);
  b.SetCoding(0);
}

BENCHMARK(BM_EdgeQueueResult)->Apply(EdgeArgs);
BENCHMARK(BM_EdgeReceiveTenPackets)->Apply(EdgeArgs);

#ifdef VELKOR_BENCH_WIRE_TEXT
void BM_Cp932ToUtf8Line(benchmark::State& state) {
  cp932::Available();
  const std::string wire = OnTheWire(state.range(0), 1);
  std::string out;
  for (auto _ : state) {
    out.clear();
    cp932::AppendUtf8(wire, out);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_Utf8ToCp932Line(benchmark::State& state) {
  cp932::Available();
  const std::string& line = Line(state.range(0));
  std::string out;
  for (auto _ : state) {
    out.clear();
    cp932::AppendCp932(line, out);
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(BM_Cp932ToUtf8Line)->ArgName("japanese")->Arg(0)->Arg(1);
BENCHMARK(BM_Utf8ToCp932Line)->ArgName("japanese")->Arg(0)->Arg(1);
#endif

}  // namespace
}  // namespace velkor
