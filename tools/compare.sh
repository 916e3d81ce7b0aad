#!/usr/bin/env bash
# Compare what two tovrik binaries print, byte for byte: standard output,
# standard error and exit status, over the benchmark's inputs at widths 0,
# 1, 10, 78, 200 and 32767 and tab stops 0, 1, 4 and 8, with -u and with
# pages, over the MS Word inputs with -a, and over the files of a folder
# (a corpus of real documents, say) under several options, -a among them
# where both builds have it. Use it to check that a faster build prints
# exactly what an older one did.
#
#     tools/compare.sh OLD NEW [FOLDER]
#
# The benchmark's inputs are taken from BENCH_DIR (default
# /tmp/tovrik-bench; `cmake --build build --target bench` makes them).
# Ends with status 1, naming each difference, when there is any.
set -euo pipefail

old=$(realpath "$1")
new=$(realpath "$2")
folder=${3:-}
dir=${BENCH_DIR:-/tmp/tovrik-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

runs=0 diffs=0
# same FILE OPTIONS...: run both binaries and compare.
same() {
  local f=$1
  shift
  local so sn
  so=0 sn=0
  "$old" "$@" "$f" >"$work/old.out" 2>"$work/old.err" </dev/null || so=$?
  "$new" "$@" "$f" >"$work/new.out" 2>"$work/new.err" </dev/null || sn=$?
  runs=$((runs + 1))
  if [ "$so" != "$sn" ] || ! cmp -s "$work/old.out" "$work/new.out" ||
    ! cmp -s "$work/old.err" "$work/new.err"; then
    echo "compare: differs: $* $f (status $so / $sn)"
    diffs=$((diffs + 1))
  fi
}

for f in text1m.txt text15.bin oneline.txt mw32767.data mw32767.bin mwpacked.data \
  mwlong.data text200.txt text100.hqx; do
  [ -f "$dir/$f" ] || { echo "compare: no $dir/$f; skipped"; continue; }
  for w in 0 1 10 78 200 32767; do
    for t in 0 1 4 8; do
      same "$dir/$f" "-w$w" "-t$t"
    done
    # UTF-8 output, and pages whose prompts read the end of the answers.
    same "$dir/$f" -u "-w$w"
  done
  same "$dir/$f" -p5
  same "$dir/$f" -u -p3 -w40
done
[ -f "$dir/text1g.txt" ] && same "$dir/text1g.txt"

# With -a, where both binaries have it (an older one gives its usage): the
# MS Word inputs, and the folder's files below.
all=
if ! "$old" -a /dev/null 2>&1 | grep -q '^usage:' &&
  ! "$new" -a /dev/null 2>&1 | grep -q '^usage:'; then
  all=-a
  for f in word.as word-fast.as; do
    [ -f "$dir/$f" ] || { echo "compare: no $dir/$f; skipped"; continue; }
    for w in 0 1 10 78 200 32767; do
      same "$dir/$f" -a "-w$w"
      same "$dir/$f" -a -u "-w$w"
    done
    same "$dir/$f" -a -t0 -w40
    same "$dir/$f" -a -p5
  done
fi

if [ -n "$folder" ]; then
  while IFS= read -r -d '' f; do
    for opts in "" "-w0" "-w1" "-w10 -t0" "-w40 -t8" "-w200 -t1" "-w32767" "-t1000 -w300" \
      "-u" "-u -w1" "-u -w10 -t0" "-u -w32767" "-p5" "-u -p3 -w40" \
      ${all:+"-a" "-a -u -w40" "-a -w1 -t0" "-a -p3"}; do
      # shellcheck disable=SC2086
      same "$f" $opts
    done
  done < <(find "$folder" -type f -print0 | sort -z)
fi

echo "compare: $runs runs, $diffs differences"
[ "$diffs" -eq 0 ]
