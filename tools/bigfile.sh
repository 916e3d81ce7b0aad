#!/usr/bin/env bash
# Check that a bare TEXT file over 4 GiB is read to its end: a sparse file
# in /tmp with text at its start, across the 2 GiB and 4 GiB marks and at
# its end, zero bytes (control characters, dropped) everywhere else. Prints
# the time and the throughput; removes the file. Not part of the test run:
# it reads 5 GiB.
#
#     tools/bigfile.sh            (builds tovrik in build-bigfile)
#     BIN=path/to/tovrik tools/bigfile.sh
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${BIN:-}" ]; then
  cmake -S . -B build-bigfile -DCMAKE_BUILD_TYPE=Release -DTOVRIK_TESTS=OFF \
    -DTOVRIK_BENCH=OFF >/dev/null
  cmake --build build-bigfile -j --target tovrik >/dev/null
  BIN=build-bigfile/tovrik
fi

big=$(mktemp /tmp/tovrik-big.XXXXXX)
out=$(mktemp /tmp/tovrik-big-out.XXXXXX)
err=$(mktemp /tmp/tovrik-big-err.XXXXXX)
trap 'rm -f "$big" "$out" "$err"' EXIT

# Text at an offset, written into the sparse file without truncating it.
put() {
  printf '%s' "$2" | dd of="$big" bs=64K seek="$1" oflag=seek_bytes \
    conv=notrunc status=none
}
size=$((5 * 1024 * 1024 * 1024))
printf 'The start of the file.\r' >"$big"
put $((2 ** 31 - 8)) $'\rAcross 2 GiB.\r'
put $((2 ** 32 - 8)) $'\rAcross 4 GiB.\r'
put "$size" $'\rThe end of the file.\r'
total=$(stat -c %s "$big")

start=$(date +%s.%N)
status=0
"$BIN" "$big" >"$out" 2>"$err" </dev/null || status=$?
end=$(date +%s.%N)

# Each run of zeros is a paragraph of nothing that its CR ends as an empty
# line. The first two bytes, "Th", are no MacWrite format version.
expected=$'The start of the file.\n\nAcross 2 GiB.\n\nAcross 4 GiB.\n\nThe end of the file.\n'
expected_err="$big: macwrite format too new (21608)"
ok=1
if [ "$status" -ne 0 ]; then
  echo "bigfile: exit status $status"; ok=0
fi
if [ "$(cat "$out"; echo x)" != "${expected}x" ]; then
  echo "bigfile: standard output differs:"; od -c "$out" | head -20; ok=0
fi
if [ "$(cat "$err")" != "$expected_err" ]; then
  echo "bigfile: standard error differs:"; cat "$err"; ok=0
fi
awk -v t0="$start" -v t1="$end" -v n="$total" 'BEGIN {
  s = t1 - t0
  printf "bigfile: %.0f bytes (%.2f GiB) in %.2f s: %.0f MiB/s\n",
    n, n / 2^30, s, n / 2^20 / s }'
if [ "$ok" -ne 1 ]; then
  echo "bigfile: FAILED"; exit 1
fi
echo "bigfile: both ends and both marks printed"
