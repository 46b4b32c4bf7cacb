// Micro-benchmarks of the folding that every shared path and search text goes through
// (core/fold.h), for a path in ASCII, one in Japanese and one with accented letters in
// mixed case (one of them decomposed).
//
// Run: velkor_bench --benchmark_filter=Fold
#include <benchmark/benchmark.h>

#include <string>

#include "core/fold.h"

namespace velkor {
namespace {

void FoldPath(benchmark::State& state, const std::string& path) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    AppendFolded(path, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(path.size()));
}

void BM_FoldAsciiPath(benchmark::State& state) {
  FoldPath(state, "C:\\Music\\Karomi Tadorel\\Sky Blu Mar\\07 - Vimo Lentin Hol.mp3");
}
void BM_FoldJapanesePath(benchmark::State& state) {
  FoldPath(state, "C:\\音楽\\かさた東京\\夜明けの歌\\07 - 愛心空 海花風.mp3");
}
void BM_FoldAccentedPath(benchmark::State& state) {
  FoldPath(state, "C:\\Music\\ÉLÉça Mürè\\Cafe\u0301na Tolé\\07 - Ösrine Åltoön.mp3");
}
BENCHMARK(BM_FoldAsciiPath);
BENCHMARK(BM_FoldJapanesePath);
BENCHMARK(BM_FoldAccentedPath);

}  // namespace
}  // namespace velkor
