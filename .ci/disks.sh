#!/usr/bin/env bash
# Disk images. hfsutils is installed when missing, and the suite's tests
# that use it run. Where the corpus of real documents lies beside the
# checkout, for every HFS image in its disks/ folder (hfsutils mounts a
# Disk Copy 4.2 image once its header is taken off, and a volume under
# 800K once it is filled out with zeros):
#   - each TEXT, ttro and WORD file, named by its path inside the image,
#     prints exactly what `hcopy -m` of it prints through tovrik, with the
#     same messages (the name aside) and status; so it does with the image
#     wrapped in MacBinary and in BinHex (by hfsutils), and from a pipe;
#   - `tovrik IMAGE` shows each of them, under its heading, as that;
#   - `tovrik -l IMAGE` lists the files that `hls -aR` lists, each with
#     its type, creator and fork lengths (names in UTF-8 with -u, as iconv
#     makes hls's Mac Roman ones).
# For macwrite45.image, an MFS volume, each MacWrite document prints what
# the corpus's macwrite/v6/MacWrite45_*.bin file of it prints. The real MS
# Word and MacWrite 1.0 documents, on a volume that hfsutils makes, print
# there what they print on their own, with -a and without.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! { command -v hformat && command -v hcopy && command -v hls; } >/dev/null; then
  echo "disks: installing hfsutils"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq hfsutils >/dev/null
fi
if [ ! -x build/tovrik ]; then
  cmake -S . -B build >/dev/null
  cmake --build build -j --target tovrik >/dev/null
fi
if [ -x build/tests/tovrik_tests ]; then
  build/tests/tovrik_tests --gtest_filter='Volume.*:Image.*' --gtest_brief=1
fi

disks=../shared/corpus/disks
if [ ! -d "$disks" ]; then
  echo "disks: no corpus beside the checkout; skipped"
  exit 0
fi
disks=$(cd "$disks" && pwd)
corpus=$(dirname "$disks")
bin=$PWD/build/tovrik
work=$(mktemp -d)
trap 'humount -a >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
# hfsutils keeps the volume it has mounted in ~/.hcwd.
export HOME=$work
export LC_ALL=C

# Run tovrik with these arguments from the folder $1 into $work/$2.out,
# .err and .status, with the name at the start of each message (up to the
# first ": ") left out.
run() {
  local dir=$1 tag=$2 status=0
  shift 2
  (cd "$dir" && timeout 60 "$bin" "$@" >"$work/$tag.out" 2>"$work/$tag.err" \
     </dev/null) || status=$?
  echo "$status" >"$work/$tag.status"
  sed 's/^[^ ]*: //' "$work/$tag.err" >"$work/$tag.msg"
}

# Whether the runs tagged $1 and $2 printed the same, the names aside.
same() {
  cmp -s "$work/$1.out" "$work/$2.out" && cmp -s "$work/$1.msg" "$work/$2.msg" &&
    cmp -s "$work/$1.status" "$work/$2.status"
}

docs=0 listed=0 bad=0
# Whether this tovrik has -l (its usage line says so).
usage=$("$bin" 2>&1 </dev/null || true)
case $usage in *'-l (list'*) listing=yes ;; *) listing=no ;; esac
fail() {
  echo "disks: $*"
  bad=$((bad + 1))
}

# The sections of a run over a whole image, one per document, each with
# its heading left out: their checksums, sorted.
sections() {
  awk 'BEGIN { RS = "\n\nfile: " }
       NR > 1 { sub(/^[^\n]*\n/, ""); f = dir "/section." NR; printf "%s", $0 > f; close(f) }' \
    dir="$work/sections" "$1"
  for f in "$work"/sections/section.*; do
    if [ -e "$f" ]; then cksum <"$f"; fi
  done | sort
  rm -f "$work"/sections/section.*
}
mkdir -p "$work/sections"

# A MacBinary and a BinHex form of the image $1, made by hfsutils on a
# volume of their own, as $work/wrapped.bin and $work/wrapped.hqx.
wrap() {
  local kb
  kb=$(($(wc -c <"$1") / 1024 * 2 + 800))
  rm -f "$work/scratch.hfs"
  dd if=/dev/zero of="$work/scratch.hfs" bs=1k count="$kb" 2>/dev/null
  hformat -l Scratch "$work/scratch.hfs" >/dev/null
  hmount "$work/scratch.hfs" >/dev/null
  hcopy -r "$1" :image
  hattrib -t dImg -c dCpy :image
  hcopy -m :image "$work/wrapped.bin"
  hcopy -b :image "$work/wrapped.hqx"
  humount >/dev/null
}

for image in "$disks"/*; do
  name=$(basename "$image")
  case $name in *.md) continue ;; esac
  # The volume as hfsutils can mount it.
  vol=$work/volume
  if [ "$(head -c 84 "$image" | tail -c 2 | od -An -tx1 | tr -d ' \n')" = 0100 ]; then
    size=$(od -An -tu4 --endian=big -j 64 -N 4 "$image" | tr -d ' ')
    dd if="$image" of="$vol" iflag=skip_bytes,count_bytes skip=84 \
      count="$size" 2>/dev/null
  else
    cp "$image" "$vol"
  fi
  [ "$(wc -c <"$vol")" -ge 819200 ] || truncate -s 819200 "$vol"
  hmount "$vol" >/dev/null 2>&1 || continue
  volname=$(hvol | sed -n 's/^Volume name is "\(.*\)"$/\1/p')

  # Every file, as hls lists it: type, creator, data and resource fork
  # lengths, path. Its columns stand at fixed places; it writes a type as a
  # string, right-aligned, and "-" stands for none (and for "????", which
  # says no more) here as in tovrik -l.
  hls -aRNl | awk -v vol="$volname" '
    function code(s) { sub(/^ +/, "", s); return s == "" || s == "????" ? "-" : s }
    /^:.*:$/ { dir = substr($0, 2); next }
    /^f/ { print code(substr($0, 4, 4)) "\t" code(substr($0, 9, 4)) "\t" \
           substr($0, 23, 10) + 0 "\t" substr($0, 13, 10) + 0 "\t" vol ":" dir substr($0, 47) }' \
    >"$work/hls.txt"

  # The documents, each by its path, against hcopy -m of it.
  : >"$work/want.sums"
  first=
  while IFS=$'\t' read -r type creator dlen rlen path; do
    case $type in TEXT | ttro | WORD) ;; *) continue ;; esac
    docs=$((docs + 1))
    inside=":${path#*:}"
    hcopy -m "$inside" "$work/doc.bin"
    run "$work" want doc.bin
    cksum <"$work/want.out" >>"$work/want.sums"
    run "$disks" got "$name:$path"
    same want got || fail "$name:$path prints otherwise than hcopy -m of it"
    [ -n "$first" ] || first=$path
  done <"$work/hls.txt"
  humount >/dev/null

  # The whole image: each document under its heading (a partitioned disk
  # has more, on volumes hfsutils does not mount).
  run "$disks" all "$name"
  sort "$work/want.sums" >"$work/want.sorted"
  sections "$work/all.out" >"$work/got.sorted"
  [ -z "$(comm -23 "$work/want.sorted" "$work/got.sorted")" ] ||
    fail "$name: the documents of the whole image differ from hcopy -m's"

  # The same documents inside the image wrapped and from a pipe.
  if [ -n "$first" ]; then
    wrap "$image"
    run "$disks" want "$name:$first"
    run "$work" got "wrapped.bin:$first"
    same want got || fail "$name in MacBinary: $first differs"
    run "$work" got "wrapped.hqx:$first"
    same want got || fail "$name in BinHex: $first differs"
    status=0
    (cd "$disks" && timeout 60 "$bin" "/dev/stdin:$first" <"$image" \
       >"$work/got.out" 2>"$work/got.err") || status=$?
    echo "$status" >"$work/got.status"
    sed 's/^[^ ]*: //' "$work/got.err" >"$work/got.msg"
    same want got || fail "$name from a pipe: $first differs"
  fi

  # The listing, against hls's, names in UTF-8.
  if [ "$listing" = yes ]; then
    awk -F'\t' '{ printf "%-4s %-4s %8s %8s %s\n", $1, $2, $3, $4, $5 }' "$work/hls.txt" |
      iconv -f MACINTOSH -t UTF-8 | sort >"$work/hls.sorted"
    run "$disks" list -l -u "$name"
    # hls lists the one volume it mounts (on a partitioned disk, the HFS
    # one); tovrik -l lists the image itself first, then each volume.
    volutf=$(printf '%s' "$volname" | iconv -f MACINTOSH -t UTF-8)
    grep -F " $name:$volutf:" "$work/list.out" | sed "s|$name:||" | sort >"$work/list.sorted"
    listed=$((listed + $(wc -l <"$work/hls.sorted")))
    if ! cmp -s "$work/hls.sorted" "$work/list.sorted"; then
      fail "$name: tovrik -l lists otherwise than hls -aR:"
      diff "$work/hls.sorted" "$work/list.sorted" | awk 'NR <= 5' || true
    fi
  fi
done

# macwrite45.image against the corpus's MacBinary files of its documents.
image=$disks/macwrite45.image
if [ -f "$image" ]; then
  run "$disks" all macwrite45.image
  volname=$(sed -n 's/^file: macwrite45\.image:\([^:]*\):.*/\1/p' "$work/all.out" |
    awk 'NR == 1')
  : >"$work/want.sums"
  for f in "$corpus"/macwrite/v6/MacWrite45_*.bin; do
    [ -e "$f" ] || continue
    doc=$(basename "$f" .bin)
    doc=${doc#MacWrite45_}
    doc=${doc//_/ }
    docs=$((docs + 1))
    run "$(dirname "$f")" want "$(basename "$f")"
    cksum <"$work/want.out" >>"$work/want.sums"
    run "$disks" got "macwrite45.image:$volname:$doc"
    same want got || fail "macwrite45.image:$volname:$doc prints otherwise than $(basename "$f")"
    wrap "$image"
    run "$work" got "wrapped.hqx:$volname:$doc"
    same want got || fail "macwrite45.image in BinHex: $doc differs"
  done
  sort "$work/want.sums" >"$work/want.sorted"
  sections "$work/all.out" >"$work/got.sorted"
  [ -z "$(comm -23 "$work/want.sorted" "$work/got.sorted")" ] ||
    fail "macwrite45.image: its MacWrite documents differ in the whole image"
fi

# The corpus's MS Word and MacWrite 1.0 documents on an HFS volume made by
# hfsutils: each MacBinary file copied on with its type and creator (hcopy
# -m), and each bare data fork without a type (hcopy -r gives it ????).
# Named by its path, each typed one prints what its own file prints, with
# -a and without, and with -a so does each one without a type (without
# -a, a bare file named on its own may pass for MacBinary, which a data
# fork on a volume is not looked at for). The run over the whole volume
# shows each typed one, and with -a each one without a type too, since its
# contents say what it is.
words=("$corpus"/word/*.bin "$corpus"/macwrite/other-versions/*.bin)
if [ -e "${words[0]}" ]; then
  kb=$(($(cat "${words[@]}" | wc -c) * 2 / 1024 + 1024))
  dd if=/dev/zero of="$work/words.hfs" bs=1k count="$kb" 2>/dev/null
  hformat -l Words "$work/words.hfs" >/dev/null
  hmount "$work/words.hfs" >/dev/null
  i=0
  for f in "${words[@]}"; do
    i=$((i + 1))
    hcopy -m "$f" ":d$i"
    hcopy -r "${f%.bin}.data" ":r$i"
  done
  humount >/dev/null
  for opt in "" -a; do
    : >"$work/want.sums"
    : >"$work/want.msgs"
    hints=0 # the files whose runs end with the hint of what -a reads
    i=0
    for f in "${words[@]}"; do
      i=$((i + 1))
      for form in d ${opt:+r}; do
        file=$f
        [ $form = d ] || file=${f%.bin}.data
        docs=$((docs + 1))
        run "$(dirname "$file")" want ${opt:+"$opt"} "$(basename "$file")"
        run "$work" got ${opt:+"$opt"} "words.hfs:Words:$form$i"
        same want got ||
          fail "words.hfs:Words:$form$i${opt:+ with $opt} prints otherwise than $(basename "$file")"
        cksum <"$work/want.out" >>"$work/want.sums"
        # The hint of what -a reads (its "tovrik: " taken off with the
        # names) comes once, at the end of a run, counting its files.
        if grep -q '^-a reads ' "$work/want.msg"; then
          hints=$((hints + 1))
        fi
        grep -v '^-a reads ' "$work/want.msg" >>"$work/want.msgs" || true
      done
    done
    run "$work" all ${opt:+"$opt"} words.hfs
    sort "$work/want.sums" >"$work/want.sorted"
    sections "$work/all.out" >"$work/got.sorted"
    cmp -s "$work/want.sorted" "$work/got.sorted" ||
      fail "words.hfs${opt:+ with $opt}: the whole volume shows other documents than its files"
    cmp -s <(sort "$work/want.msgs") <(grep -v '^-a reads ' "$work/all.msg" | sort) ||
      fail "words.hfs${opt:+ with $opt}: the whole volume says other things than its files"
    case $hints in
    0) hint= ;;
    1) hint="-a reads this file as a document." ;;
    *) hint="-a reads $hints of these files as documents." ;;
    esac
    [ "$(grep '^-a reads ' "$work/all.msg" || true)" = "$hint" ] ||
      fail "words.hfs${opt:+ with $opt}: the whole volume's hint is not one for its $hints files"
  done
fi

echo "disks: $docs documents, $listed files listed, $bad failed"
[ "$bad" -eq 0 ]
