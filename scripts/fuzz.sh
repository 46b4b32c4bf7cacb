#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang++ in build-fuzz/ (the whole library under
# fuzzer instrumentation, AddressSanitizer and UndefinedBehaviorSanitizer) and runs each one
# over its seed corpus fuzz/corpus/TARGET plus what earlier runs found (build-fuzz/corpus).
#
#   scripts/fuzz.sh                    every target for 2000 inputs (what CI runs)
#   scripts/fuzz.sh --runs 50000       every target for 50000 inputs
#   scripts/fuzz.sh --time 330         every target for 330 seconds: about an hour in all
#   scripts/fuzz.sh --time 600 search  only the named targets
#
# An input that fails is kept as build-fuzz/artifacts/TARGET-crash-...; replay it with
# build-fuzz/fuzz/fuzz_TARGET FILE. Exits non-zero when a target failed.
set -euo pipefail
cd "$(dirname "$0")/.."

limit=(-runs=2000)
targets=()
while (($#)); do
  case "$1" in
    --runs) limit=(-runs="$2"); shift 2 ;;
    --time) limit=(-max_total_time="$2"); shift 2 ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if ((${#targets[@]} == 0)); then
  targets=($(sed -n 's/^set(VELKOR_FUZZ_TARGETS \(.*\))$/\1/p' fuzz/CMakeLists.txt))
fi

cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELKOR_FUZZ=ON -DVELKOR_TESTS=OFF -DVELKOR_BENCHMARKS=OFF -DVELKOR_GUI=OFF > /dev/null
cmake --build build-fuzz --target velkor_fuzzers

mkdir -p build-fuzz/artifacts build-fuzz/logs
failed=0
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t"
  log="build-fuzz/logs/$t.log"
  # New inputs go to the first folder; the seeds in the tree stay as they are.
  if build-fuzz/fuzz/"fuzz_$t" "${limit[@]}" -timeout=30 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/artifacts/$t-" "build-fuzz/corpus/$t" "fuzz/corpus/$t" > "$log" 2>&1; then
    echo "fuzz_$t: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') inputs, no failure"
  else
    echo "fuzz_$t: FAILED (log $log)"
    tail -n 40 "$log"
    failed=1
  fi
done
exit "$failed"
