#!/usr/bin/env bash
# The bundled samples as other Macintosh tools see them: unar's lsar must
# list each under its own name, type and creator, and macutils' macsave
# must read the same name, codes and fork lengths from each header. Both
# (and jq, which reads lsar's details) are installed from the Debian
# packages when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "samples: $*"; }
fail() { echo "samples: FAILED: $*" >&2; exit 1; }

need=()
command -v lsar >/dev/null || need+=(unar)
command -v macsave >/dev/null || need+=(macutils)
command -v jq >/dev/null || need+=(jq)
if [ "${#need[@]}" -gt 0 ]; then
  say "installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# Each sample: its file, its Macintosh name, type and creator.
samples=(
  "macwrite-guide.bin|MacWrite Guide|WORD|MACA"
  "teachtext-welcome.bin|TeachText Welcome|ttro|ttxt"
  "text-notes.bin|Text Notes|TEXT|ttxt"
)
[ "$(ls examples/*.bin | wc -l)" -eq "${#samples[@]}" ] ||
  fail "examples/ has other samples than the ${#samples[@]} checked here"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# lsar lists one archive at a time (further names are entries to pick
# from it), so each sample gets its own run: a heading line, then one line
# per fork, each with the Macintosh name.
for f in examples/*.bin; do
  lsar "$f" || fail "lsar $f"
done >"$scratch/all" 2>&1 || { cat "$scratch/all"; exit 1; }
want=$scratch/want
: >"$want"
for s in "${samples[@]}"; do
  IFS='|' read -r file name type creator <<<"$s"
  echo "examples/$file: MacBinary" >>"$want"
  echo "$name" >>"$want"
  # The MacWrite document has a resource fork, listed as a second entry.
  [ "$type" != WORD ] || echo "$name" >>"$want"
done
diff -u "$want" "$scratch/all" || fail "lsar does not list the samples under their names"

for s in "${samples[@]}"; do
  IFS='|' read -r file name type creator <<<"$s"
  f=examples/$file

  # lsar's details: the codes, the dates, and each fork's length.
  lsar -j "$f" >"$scratch/json" || fail "lsar -j $f"
  entries=$(jq '.lsarContents | length' "$scratch/json")
  jq -e --arg n "$name" --arg t "$type" --arg c "$creator" '
    def code: explode | reduce .[] as $b (0; . * 256 + $b);
    .lsarFormatName == "MacBinary" and
    all(.lsarContents[]; .XADFileName == $n and
        .XADFileType == ($t | code) and .XADFileCreator == ($c | code) and
        (.XADCreationDate[0:4] | tonumber) >= 1984 and
        .XADLastModificationDate >= .XADCreationDate)' "$scratch/json" >/dev/null ||
    { cat "$scratch/json"; fail "lsar: $f has not the name, codes and dates it should"; }
  data=$(jq '[.lsarContents[] | select(.XADIsResourceFork != 1) | .XADFileSize] | add // 0' "$scratch/json")
  rsrc=$(jq '[.lsarContents[] | select(.XADIsResourceFork == 1) | .XADFileSize] | add // 0' "$scratch/json")

  # The header's fork lengths, each padded to 128 bytes, make the file.
  size=$(stat -c %s "$f")
  [ "$size" -eq $((128 + (data + 127) / 128 * 128 + (rsrc + 127) / 128 * 128)) ] ||
    fail "$f: $size bytes, not a header and forks of $data and $rsrc bytes"

  # macsave writes spaces in names as underscores.
  got=$(macsave -i <"$f" 2>&1) || fail "macsave -i < $f"
  line="name=\"${name// /_}\", type=$type, author=$creator, data=$data, rsrc=$rsrc"
  [ "$got" = "$line" ] || fail "macsave -i < $f: '$got', not '$line'"
  say "$file: \"$name\", $type/$creator, $data + $rsrc bytes, $entries entries"
done
say "lsar and macsave read all ${#samples[@]} samples"
