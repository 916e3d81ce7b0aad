#!/usr/bin/env bash
# Build the fuzz target with clang++ and run it for a given time.
#
#     tools/fuzz.sh SECONDS [JOBS]
#
# TARGET picks the fuzz target (default fuzz_tovrik, the whole path of one
# file; fuzz_methods, the method decoders of the archives) and SEEDS its
# seeds (default fuzz/seeds; fuzz/method-seeds for fuzz_methods).
# JOBS fuzzers run side by side on one corpus (default 1). The corpus grows
# in $BUILD/corpus, starting from the seeds in fuzz/seeds, which it never
# changes; inputs that fail (a crash, a leak, a timeout, a failed check, too
# much memory) are kept in $BUILD/artifacts. Ends with status 1, naming
# them, when there are any. Inputs that were merely slow, which a loaded
# machine makes of any input, are reported and moved to $BUILD/slow; they
# fail nothing. BUILD defaults to build-fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: tools/fuzz.sh SECONDS [JOBS]}
jobs=${2:-1}
build=${BUILD:-build-fuzz}
target=${TARGET:-fuzz_tovrik}
seeds=${SEEDS:-fuzz/seeds}
# Each target grows a corpus of its own.
corpus=corpus
[ "$target" = fuzz_tovrik ] || corpus=corpus-$target
root=$PWD
# The build folder as an absolute path, wherever BUILD names it.
case $build in
  /*) abs=$build ;;
  *) abs=$root/$build ;;
esac

CXX=${CXX:-clang++} cmake -S . -B "$build" -DTOVRIK_FUZZ=ON \
  -DBUILD_TESTING=OFF -DTOVRIK_BENCH=OFF >/dev/null
cmake --build "$build" -j --target "$target" >/dev/null

mkdir -p "$build/$corpus" "$build/artifacts" "$build/slow"
rm -f "$build"/fuzz-*.log
# Inputs up to 256 KiB, four times the stream's window, so that reads and
# seeks across windows are fuzzed too. Slow inputs (megabytes of output)
# get less of the fuzzers' time, and the fuzzers do not rerun each other's
# finds: they share the corpus folder only to leave them there.
flags=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048
       -max_len=262144
       -artifact_prefix="$abs/artifacts/" -print_final_stats=1
       -entropic_scale_per_exec_time=1)
status=0
if [ "$jobs" -gt 1 ]; then
  (cd "$build" && "./fuzz/$target" "${flags[@]}" -jobs="$jobs" \
     -workers="$jobs" -reload=0 "$corpus" "$root/$seeds" >/dev/null 2>&1) || status=$?
  logs=("$build"/fuzz-*.log)
else
  "$build/fuzz/$target" "${flags[@]}" "$build/$corpus" "$seeds" \
    >"$build/fuzz-0.log" 2>&1 || status=$?
  logs=("$build/fuzz-0.log")
fi

# Sum the runs of every fuzzer; take the coverage from the last report.
runs=0
for log in "${logs[@]}"; do
  n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  runs=$((runs + ${n:-0}))
done
last=$(grep -h -E '^#[0-9]+' "${logs[@]}" | grep -E 'cov: [0-9]+' | tail -1 || true)
echo "fuzz: $jobs job(s), $seconds s, $runs executions"
echo "fuzz: corpus $(ls "$build/$corpus" | wc -l) inputs; last report: $last"

# A slow input is no fault: report it and keep it aside.
slow=$(cd "$build/artifacts" && ls -d slow-unit-* 2>/dev/null || true)
if [ -n "$slow" ]; then
  echo "fuzz: $(echo "$slow" | wc -l) slow input(s), not failures; kept in $build/slow:"
  for f in $slow; do
    echo "  $f ($(wc -c <"$build/artifacts/$f") bytes)"
    mv "$build/artifacts/$f" "$build/slow/"
  done
fi

found=$(ls "$build/artifacts")
if [ -n "$found" ] || [ "$status" -ne 0 ]; then
  echo "fuzz: FAILED (status $status); inputs in $build/artifacts:"
  ls -l "$build/artifacts"
  for log in "${logs[@]}"; do
    grep -h -E -A20 'ERROR|fuzz: |SUMMARY' "$log" | head -60 || true
  done
  exit 1
fi
