#!/usr/bin/env bash
# The other forms of Mac files, made by independent tools. macutils and
# hfsutils are installed when missing and the suite's test that uses them
# runs. Where the corpus of real documents lies beside the checkout, every
# MacBinary file there is made into each form: BinHex (by macutils' binhex
# and by hfsutils' hcopy -b), AppleSingle, the AppleDouble pair (also in
# __MACOSX/ and .AppleDouble/, and by macutils' hexbin -a), the macsave -3
# triple and the .finf/.rsrc pair (tools/mkcontainers.cpp for the forms no
# Debian tool writes). Each must print exactly what the
# MacBinary file prints, with the same messages (the name aside) and the
# same status; each form of an MS Word or MacWrite document also with -a. So must the LF conversion of every TEXT and TeachText data
# fork, beside the file's .info: by macsave -u, and by hcopy -t where the
# fork is 7-bit ASCII.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
{ command -v binhex && command -v macsave; } >/dev/null || need+=(macutils)
{ command -v hformat && command -v hcopy; } >/dev/null || need+=(hfsutils)
if [ ${#need[@]} -gt 0 ]; then
  echo "containers: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq "${need[@]}" >/dev/null
fi
if [ ! -x build/tovrik ] || [ ! -x build/mkcontainers ]; then
  cmake -S . -B build >/dev/null
  cmake --build build -j --target tovrik mkcontainers >/dev/null
fi
if [ -x build/tests/tovrik_tests ]; then
  build/tests/tovrik_tests --gtest_filter='DebianTools.*' --gtest_brief=1
fi

corpus=../shared/corpus
[ -d "$corpus" ] && corpus=$(cd "$corpus" && pwd)
if [ ! -d "$corpus" ]; then
  echo "containers: no corpus beside the checkout; skipped"
  exit 0
fi
bin=$PWD/build/tovrik
mk=$PWD/build/mkcontainers
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# hfsutils keeps the volume it has mounted in ~/.hcwd.
export HOME=$work

# Run tovrik on the file $1 from its folder, into $work/$2.{out,err,status},
# with the file's name in the messages, and in the headings of the
# documents inside it (an archive's members), replaced by NAME. A name
# that begins with "-" (tools name the forms after the Mac name) is given
# as ./NAME.
show() {
  local dir name status=0
  dir=$(dirname "$1") name=$(basename "$1")
  case $name in -*) name=./$name ;; esac
  (cd "$dir" && timeout 20 "$bin" ${opts[@]+"${opts[@]}"} "$name" \
     >"$work/$2.raw" 2>"$work/$2.err" </dev/null) || status=$?
  echo "$status" >"$work/$2.status"
  awk -v n="$name:" '{ if (index($0, n) == 1) $0 = "NAME:" substr($0, length(n) + 1); print }' \
    "$work/$2.err" >"$work/$2.msg"
  awk -v n="file: $name:" '{ if (index($0, n) == 1) $0 = "file: NAME:" substr($0, length(n) + 1); print }' \
    "$work/$2.raw" >"$work/$2.out"
}

n=0 forms=0 bad=0
opts=() # the options of each run
made=() # what and where each form of this file is, for the runs with -a
# Compare the form at $2 (what $1 calls it) with the MacBinary file's run.
same() {
  forms=$((forms + 1))
  made+=("$1" "$2")
  if [ ! -f "$2" ]; then
    echo "containers: $f: no $1 form made"
    bad=$((bad + 1))
    return
  fi
  show "$2" form
  local what
  for what in out msg status; do
    if ! cmp -s "$work/orig.$what" "$work/form.$what"; then
      echo "containers: $f: the $1 form differs from the MacBinary file ($what)"
      diff "$work/orig.$what" "$work/form.$what" | head -5 || true
      bad=$((bad + 1))
      return
    fi
  done
}

dd if=/dev/zero of="$work/disk.hfs" bs=1k count=8192 2>/dev/null
hformat -l Corpus "$work/disk.hfs" >/dev/null
hmount "$work/disk.hfs" >/dev/null
while IFS= read -r -d '' f; do
  n=$((n + 1))
  made=()
  d=$work/$n
  mkdir -p "$d"/{hqx,hcb,as,ad,ms,em,mu,ht}
  ln -s "$f" "$d/doc.bin"
  show "$d/doc.bin" orig
  type=$(dd if="$f" bs=1 skip=65 count=4 2>/dev/null)

  binhex "$f" >"$d/hqx/doc.hqx"
  same "binhex" "$d/hqx/doc.hqx"
  mkdir -p "$d/hxa/.AppleDouble"
  (cd "$d/hxa" && hexbin -a ../hqx/doc.hqx)
  same "hexbin -a" "$(find "$d/hxa" -maxdepth 1 -type f | head -1)"
  same "AppleSingle" "$("$mk" applesingle "$f" "$d/as" doc.as)"
  same "AppleDouble" "$("$mk" appledouble "$f" "$d/ad" doc)"
  same "AppleDouble header" "$d/ad/._doc"
  same "__MACOSX" "$("$mk" macosx "$f" "$d/ad/zip" a/b/doc)"
  same ".AppleDouble" "$("$mk" server "$f" "$d/ad/server" doc)"
  same ".finf/.rsrc" "$("$mk" emulator "$f" "$d/em" doc)"
  (cd "$d/ms" && macsave -3 <"$f")
  data=$(find "$d/ms" -name '*.data' | head -1)
  same "macsave -3" "$data"

  # hcopy wants a MacBinary II header; the file is taken as it is when it
  # has one.
  in=$f
  if ! hcopy -m "$in" ":doc" 2>/dev/null; then
    in=$("$mk" macbinary2 "$f" "$d" doc2.bin)
    hcopy -m "$in" ":doc"
  fi
  hcopy -b ":doc" "$d/hcb/doc.hqx"
  same "hcopy -b" "$d/hcb/doc.hqx"
  if [ "$type" = WDBN ] || [ "$type" = WORD ]; then
    opts=(-a)
    show "$d/doc.bin" orig
    set -- "${made[@]}"
    while [ $# -gt 0 ]; do
      same "$1 with -a" "$2"
      shift 2
    done
    opts=()
  fi

  if [ "$type" = TEXT ] || [ "$type" = ttro ]; then
    stem=${data%.data}
    (cd "$d/mu" && macsave -u <"$f")
    text=$(find "$d/mu" -name '*.text' | head -1)
    cp "$stem.info" "$d/mu/doc.info"
    cp "$stem.rsrc" "$d/mu/doc.rsrc"
    mv "$text" "$d/mu/doc.data"
    same "macsave -u" "$d/mu/doc.data"
    # hcopy -t also turns Macintosh characters into ISO 8859-1 ones, so it
    # is a plain LF conversion only of a data fork in 7-bit ASCII.
    if ! LC_ALL=C grep -q -P '[\x80-\xFF]' "$data"; then
      hcopy -t ":doc" "$d/ht/doc.data"
      cp "$stem.info" "$d/ht/doc.info"
      same "hcopy -t" "$d/ht/doc.data"
    fi
  fi
  hdel ":doc"
  rm -rf "$d"
done < <(find "$corpus" -type f -name '*.bin' -print0 | sort -z)
humount >/dev/null
echo "containers: $n MacBinary files, $forms forms, $bad differ"
[ "$bad" -eq 0 ]
