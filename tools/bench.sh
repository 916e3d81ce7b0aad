#!/usr/bin/env bash
# Benchmark tovrik side by side with what people would use instead: cat for
# the cost of just reading the file, and iconv | tr | fold for a text
# conversion; count the instructions that tovrik runs per byte (perf when
# the machine counts them, else callgrind, which is slower but exact).
# Prints one table and writes it to bench/results.txt.
# Usage: tools/bench.sh TOVRIK MKINPUTS [BENCH_MICRO]
# Environment: BENCH_DIR (inputs, default /tmp/tovrik-bench), BENCH_ROUNDS
# (rounds of alternating runs, default 3), BENCH_RUNS (runs of each
# command per round, default 3).
set -euo pipefail

tovrik=$(realpath "$1")
mkinputs=$(realpath "$2")
micro=${3:-}
dir=${BENCH_DIR:-/tmp/tovrik-bench}
rounds=${BENCH_ROUNDS:-3}
runs=${BENCH_RUNS:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
results=$root/bench/results.txt

# The tools, from Debian's packages when missing.
need() {
  local pkgs=()
  command -v hyperfine >/dev/null || pkgs+=(hyperfine)
  command -v jq >/dev/null || pkgs+=(jq)
  command -v iconv >/dev/null || pkgs+=(libc-bin)
  [ -x /usr/bin/time ] || pkgs+=(time)
  command -v valgrind >/dev/null || pkgs+=(valgrind)
  if [ ${#pkgs[@]} -gt 0 ]; then
    echo "bench: installing ${pkgs[*]}"
    apt-get install -y "${pkgs[@]}" >/dev/null 2>&1 ||
      { apt-get update >/dev/null && apt-get install -y "${pkgs[@]}" >/dev/null; }
  fi
}
need

echo "bench: making inputs in $dir (kept for the next run)"
"$mkinputs" "$dir"

# No shell runs the commands, so that its start-up is no part of what is
# timed (hyperfine sends their output to /dev/null); the pipeline has a
# shell of its own.
hfopts=(-N)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# median FILE: the median of the numbers in FILE, one a line.
median() {
  sort -g "$1" | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# compare TAG CMD...: run the commands in alternating rounds with hyperfine
# and leave each one's median time in seconds in $work/TAG.N (N from 0).
compare() {
  local tag=$1
  shift
  local n=$#
  rm -f "$work/$tag".*.times
  for ((r = 0; r < rounds; r++)); do
    hyperfine --style none --warmup 1 --runs "$runs" ${hfopts[@]+"${hfopts[@]}"} \
      --export-json "$work/$tag.json" "$@" >/dev/null
    for ((i = 0; i < n; i++)); do
      jq -r ".results[$i].times[]" "$work/$tag.json" >>"$work/$tag.$i.times"
    done
  done
  for ((i = 0; i < n; i++)); do
    median "$work/$tag.$i.times" >"$work/$tag.$i"
  done
}

# peak FILE [OPTION]: tovrik's peak resident memory on FILE, with OPTION
# when given, in KiB.
peak() {
  /usr/bin/time -v "$tovrik" ${2:+"$2"} "$1" 2>&1 >/dev/null | awk '/Maximum resident/ { print $NF }'
}

pipeline() {
  echo "sh -c \"iconv -f MACINTOSH -t ASCII//TRANSLIT $1 | tr '\\r' '\\n' | fold -s -w 78 >/dev/null\""
}

# instructions [OPTION] FILE: the instructions (user space) that tovrik
# runs on FILE, with OPTION when given, and what counted them.
instructions() {
  local n
  n=$(perf stat -x, -e instructions:u "$tovrik" "$@" 2>&1 >/dev/null |
    awk -F, '/instructions/ { print $1 }' || true)
  if [[ "$n" =~ ^[0-9]+$ ]]; then
    echo "$n perf"
    return
  fi
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$tovrik" "$@" 2>&1 >/dev/null |
    awk '/refs:/ { gsub(",", "", $NF); print $NF " callgrind" }'
}

mb() { # bytes seconds -> MB/s
  awk -v b="$1" -v t="$2" 'BEGIN { printf "%.0f", b / t / 1e6 }'
}
ratio() { # a b -> a/b
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'
}
ms() {
  awk -v t="$1" 'BEGIN { printf "%.1f", t * 1000 }'
}
per() { # count units -> count/units, 2 decimals
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

table=$work/table
{
  echo "tovrik benchmark, $(date -u +%Y-%m-%d), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
  echo "medians of $((rounds * runs)) runs in $rounds alternating rounds; MB = 10^6 bytes"
  echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine makes times noisy)"
  echo
  printf '%-26s %9s %9s %9s %10s %10s %11s\n' input tovrik cat pipeline "vs cat" "pipe/tov" "instr/byte"
} >"$table"

# Text files: tovrik against cat and the pipeline; the 200 MiB file also
# with -u, whose UTF-8 output the same rounds time.
for f in text200.txt text15.bin; do
  p=$dir/$f
  echo "bench: $f"
  utf8=()
  [ "$f" != text200.txt ] || utf8=("$tovrik -u $p")
  compare t "cat $p" "$tovrik $p" "$(pipeline "$p")" \
    ${utf8[@]+"${utf8[@]}"}
  size=$(stat -c %s "$p")
  tc=$(cat "$work/t.0") tt=$(cat "$work/t.1") tp=$(cat "$work/t.2")
  read -r count counter < <(instructions "$p")
  ipb=$(per "$count" "$size")
  if [ "$f" = text200.txt ]; then
    text_vs_cat=$(ratio "$tt" "$tc") pipe_vs_text=$(ratio "$tp" "$tt")
    text_ipb=$ipb
  fi
  printf '%-26s %6s MB/s %4s MB/s %4s MB/s %9sx %9sx %11s\n' "$f ($((size >> 20)) MiB)" \
    "$(mb "$size" "$tt")" "$(mb "$size" "$tc")" "$(mb "$size" "$tp")" \
    "$(ratio "$tt" "$tc")" "$(ratio "$tp" "$tt")" "$ipb" >>"$table"
  if [ "$f" = text200.txt ]; then
    tu=$(cat "$work/t.3")
    read -r count counter < <(instructions -u "$p")
    utf8_ipb=$(per "$count" "$size")
    # Two decimals: the target is a ratio of 1.5.
    utf8_vs_text=$(awk -v a="$tu" -v b="$tt" 'BEGIN { printf "%.2f", a / b }')
    printf '%-26s %6s MB/s %4s MB/s %9s %9sx %10s %11s\n' "  the same with -u" \
      "$(mb "$size" "$tu")" "$(mb "$size" "$tc")" "" "$(ratio "$tu" "$tc")" \
      "${utf8_vs_text}x tov" "$utf8_ipb" >>"$table"
  fi
done

# A TEXT file as BinHex, against cat only: the whole of tovrik's work on
# it, the body decoded into the temporary file and the text shown.
p=$dir/text100.hqx
echo "bench: text100.hqx"
compare h "cat $p" "$tovrik $p"
size=$(stat -c %s "$p")
hc=$(cat "$work/h.0") ht=$(cat "$work/h.1")
read -r count counter < <(instructions "$p")
hqx_vs_cat=$(ratio "$ht" "$hc")
printf '%-26s %6s MB/s %4s MB/s %9s %9sx %10s %11s\n' "text100.hqx ($((size / 1000000)) MB)" \
  "$(mb "$size" "$ht")" "$(mb "$size" "$hc")" "" "$hqx_vs_cat" "" \
  "$(per "$count" "$size")" >>"$table"

# MacWrite documents: throughput of decoded text, and of the file's bytes.
{
  echo
  printf '%-26s %14s %14s %9s %11s\n' "MacWrite input" "decoded text" "file bytes" "time" "instr/char"
} >>"$table"
for f in mw32767.data mw32767.bin mwpacked.data mwlong.data; do
  p=$dir/$f
  echo "bench: $f"
  compare m "cat $p" "$tovrik $p"
  size=$(stat -c %s "$p")
  chars=$(cat "$p.chars")
  tt=$(cat "$work/m.1")
  read -r count counter < <(instructions "$p")
  mw_rates="${mw_rates:+$mw_rates }$f:$(mb "$chars" "$tt")"
  printf '%-26s %9s MB/s %9s MB/s %6s ms %11s\n' "$f ($((chars / 1000000)) M chars)" \
    "$(mb "$chars" "$tt")" "$(mb "$size" "$tt")" "$(ms "$tt")" "$(per "$count" "$chars")" >>"$table"
done

# MS Word documents, with -a: the same 100 MB of text plain and fast saved;
# and a ClarisWorks document of 100 MB of text.
{
  echo
  printf '%-26s %14s %14s %9s %11s\n' "MS Word, ClarisWorks (-a)" "decoded text" "file bytes" "time" "instr/char"
} >>"$table"
for f in word.as word-fast.as claris.cwk; do
  p=$dir/$f
  echo "bench: $f"
  compare m "cat $p" "$tovrik -a $p"
  size=$(stat -c %s "$p")
  chars=$(cat "$p.chars")
  tt=$(cat "$work/m.1")
  read -r count counter < <(instructions -a "$p")
  word_rates="${word_rates:+$word_rates }$f:$(mb "$chars" "$tt")"
  printf '%-26s %9s MB/s %9s MB/s %6s ms %11s\n' "$f ($((chars / 1000000)) M chars)" \
    "$(mb "$chars" "$tt")" "$(mb "$size" "$tt")" "$(ms "$tt")" "$(per "$count" "$chars")" >>"$table"
done
echo "instructions counted by $counter" >>"$table"

# Start-up: a one-line file, with no shell in between.
echo "bench: start-up"
one=$dir/oneline.txt
saved=$runs
runs=100
compare s "cat $one" "$tovrik $one"
runs=$saved
sc=$(cat "$work/s.0") st=$(cat "$work/s.1")
startup=$(ratio "$st" "$sc")
{
  echo
  printf 'start-up, one-line file: tovrik %s ms, cat %s ms, ratio %sx\n' \
    "$(ms "$st")" "$(ms "$sc")" "$(ratio "$st" "$sc")"
} >>"$table"

# Peak memory.
echo "bench: memory"
# The resident size of one run varies by a few hundred KiB whatever the
# input, cat's too: the 1 MiB and 1 GiB files are compared by the median
# of five runs each.
peaks() { # FILE: the median of five peaks
  for _ in 1 2 3 4 5; do peak "$1"; done >"$work/peaks"
  median "$work/peaks"
}
m1=$(peaks "$dir/text1m.txt") m1g=$(peaks "$dir/text1g.txt")
mmax=0 mwhere=
for f in text1m.txt text1g.txt text200.txt text15.bin oneline.txt text100.hqx \
  mw32767.data mw32767.bin mwpacked.data mwlong.data word.as word-fast.as \
  claris.cwk; do
  m=$(peak "$dir/$f" -a)
  if [ "$m" -gt "$mmax" ]; then mmax=$m mwhere=$f; fi
done
{
  printf 'peak resident memory: 1 MiB TEXT %s KiB, 1 GiB TEXT %s KiB (medians of 5), most of any input %s KiB (%s); cat: %s KiB\n' \
    "$m1" "$m1g" "$mmax" "$mwhere" \
    "$(/usr/bin/time -v cat "$dir/text1m.txt" 2>&1 >/dev/null | awk '/Maximum resident/ { print $NF }')"
  printf 'peak resident memory, MS Word with -a: plain %s KiB, fast saved in %s pieces %s KiB\n' \
    "$(peak "$dir/word.as" -a)" "$(cat "$dir/word-fast.as.pieces")" "$(peak "$dir/word-fast.as" -a)"
  printf 'peak resident memory, ClarisWorks with -a: %s KiB\n' "$(peak "$dir/claris.cwk" -a)"
} >>"$table"

# The targets, each with what was measured.
verdict() { # condition text
  if awk "BEGIN { exit !($1) }"; then echo "met"; else echo "NOT met"; fi
}
{
  echo
  echo "targets"
  printf '  bare TEXT at most 4x the time of cat:         %6sx     %s\n' "$text_vs_cat" "$(verdict "$text_vs_cat <= 4")"
  printf '    (moonshot: 3x)                               %6sx     %s\n' "$text_vs_cat" "$(verdict "$text_vs_cat <= 3")"
  printf '  at least 8x faster than iconv|tr|fold:         %6sx     %s\n' "$pipe_vs_text" "$(verdict "$pipe_vs_text >= 8")"
  printf '  bare TEXT at most 5 instructions a byte:       %6s      %s\n' "$text_ipb" "$(verdict "$text_ipb <= 5")"
  printf '  bare TEXT with -u at most 1.5x the time:       %6sx     %s\n' "$utf8_vs_text" "$(verdict "$utf8_vs_text <= 1.5")"
  printf '  100 MB BinHex at most 6x the time of cat:      %6sx     %s\n' "$hqx_vs_cat" "$(verdict "$hqx_vs_cat <= 6")"
  # The documents' targets in MB/s of text: the bench document (half its
  # paragraphs compressed) 800, every paragraph compressed 900 (moonshot
  # 1000), the long paragraphs, MS Word and ClarisWorks documents 450.
  for r in $mw_rates $word_rates; do
    case ${r%%:*} in
    mwpacked.data) want=900 ;;
    mwlong.data | word* | claris*) want=450 ;;
    *) want=800 ;;
    esac
    printf '  %-14s at least %4s MB/s of text:  %6s MB/s %s\n' "${r%%:*}" "$want" "${r#*:}" "$(verdict "${r#*:} >= $want")"
    if [ "${r%%:*}" = mwpacked.data ]; then
      printf '    (moonshot: 1000 MB/s)                        %6s MB/s %s\n' "${r#*:}" "$(verdict "${r#*:} >= 1000")"
    fi
  done
  printf '  peak memory at most 2.5 MB for every input, the same (within 256 KiB) for 1 MiB and 1 GiB:\n'
  printf '                                                 %6s KiB  %s\n' "$mmax" \
    "$(verdict "$mmax * 1024 <= 2500000 && $m1g - $m1 <= 256 && $m1 - $m1g <= 256")"
  printf '  start-up at most 2x cat:                       %6sx     %s\n' "$startup" "$(verdict "$startup <= 2")"
} >>"$table"

# Characters per second through the per-character paths.
if [ -n "$micro" ] && [ -x "$micro" ]; then
  echo "bench: micro-benchmarks"
  "$micro" --benchmark_format=json >"$work/micro.json" 2>/dev/null
  {
    echo
    echo "micro-benchmarks (characters per second)"
    jq -r '.benchmarks[] | "\(.name) \(.items_per_second)"' "$work/micro.json" |
      awk '{ printf "  %-24s %8.0f M chars/s\n", $1, $2 / 1e6 }'
  } >>"$table"
fi

echo
cat "$table"
cp "$table" "$results"
echo
echo "bench: written to $results"
