#!/usr/bin/env bash
# Archives against unar. unar (which brings lsar) is installed when it is
# missing. Where the corpus of real documents lies beside the checkout
# (or in $CORPUS), for every archive in its archives/ folder:
#   - each TEXT, ttro and WORD member, named by its path inside the
#     archive, prints exactly what a MacBinary file of it prints, built
#     from what `unar -k hidden` extracts (its data fork, the resource fork
#     of its `._` file) with the type and creator that `lsar -j` gives,
#     with the same messages (the name aside) and status;
#   - `tovrik ARCHIVE` shows each of them, under its heading, as that;
#   - `tovrik -l ARCHIVE` lists every file that lsar lists, as many.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v lsar >/dev/null || ! command -v unar >/dev/null; then
  echo "archives: installing unar"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq unar >/dev/null
fi
if ! command -v python3 >/dev/null; then
  echo "archives: no python3; skipped"
  exit 0
fi
corpus=${CORPUS:-../shared/corpus}
if [ ! -d "$corpus/archives" ]; then
  echo "archives: no corpus beside the checkout; skipped"
  exit 0
fi
if [ ! -x build/tovrik ]; then
  cmake -S . -B build >/dev/null
  cmake --build build -j --target tovrik >/dev/null
fi
bin=$PWD/build/tovrik
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8

# The members of the archive $1 as lsar lists them, one a line: the path
# (folders and name, "/" between them; a control character as "?", as
# tovrik lists it), its type and creator ("-" for none, blanks at the end
# left out), whether it is a document tovrik shows; and for each document, a
# MacBinary file of it in $2, named by its line number.
members() {
  python3 - "$1" "$2" <<'PY'
import json, os, struct, subprocess, sys
archive, out = sys.argv[1], sys.argv[2]
listing = json.loads(subprocess.run(["lsar", "-j", archive], check=True,
                                    capture_output=True).stdout)
files = {}
for e in listing["lsarContents"]:
    if e.get("XADIsDirectory"):
        continue
    name = e["XADFileName"]
    f = files.setdefault(name, {"type": 0, "creator": 0})
    f["type"] = e.get("XADFileType", f["type"])
    f["creator"] = e.get("XADFileCreator", f["creator"])
tree = os.path.join(out, "tree")
subprocess.run(["unar", "-q", "-D", "-k", "hidden", "-o", tree, archive],
               check=True, stdout=subprocess.DEVNULL)
def code(v):
    return struct.pack(">I", v) if v else b"\0\0\0\0"
def shown(c):
    s = "".join("?" if ord(ch) < 32 else ch
                for ch in c.decode("mac_roman")).rstrip(" ")
    return "-" if c in (b"\0\0\0\0", b"????") or s == "" else s
def rsrc_of(path):
    side = os.path.join(os.path.dirname(path), "._" + os.path.basename(path))
    if not os.path.exists(side):
        return b""
    b = open(side, "rb").read()
    for i in range(struct.unpack(">H", b[24:26])[0]):
        eid, off, n = struct.unpack(">III", b[26 + 12 * i:38 + 12 * i])
        if eid == 2:
            return b[off:off + n]
    return b""
def crc16(b):
    c = 0
    for x in b:
        c ^= x << 8
        for _ in range(8):
            c = ((c << 1) ^ 0x1021) & 0xFFFF if c & 0x8000 else (c << 1) & 0xFFFF
    return c
def pad(b):
    return b + b"\0" * (-len(b) % 128)
for n, (name, f) in enumerate(sorted(files.items())):
    t, c = code(f["type"]), code(f["creator"])
    doc = t in (b"TEXT", b"ttro", b"WORD")
    listed = "".join("?" if ord(ch) < 32 else ch for ch in name)
    print("%s\t%s\t%s\t%s" % (listed, shown(t), shown(c), "doc" if doc else "-"))
    if not doc:
        continue
    path = os.path.join(tree, name)
    data = open(path, "rb").read() if os.path.exists(path) else b""
    rsrc = rsrc_of(path)
    h = bytearray(128)
    h[1] = 3
    h[2:5] = b"doc"
    h[65:69], h[69:73] = t, c
    h[83:87] = struct.pack(">I", len(data))
    h[87:91] = struct.pack(">I", len(rsrc))
    h[122] = h[123] = 129
    h[124:126] = struct.pack(">H", crc16(bytes(h[:124])))
    open(os.path.join(out, "%d.bin" % n), "wb").write(bytes(h) + pad(data) + pad(rsrc))
PY
}

# Run tovrik with these arguments into $work/$1.out, .err and .status,
# with the name at the start of each message (up to the first ": ") left
# out.
run() {
  local tag=$1 status=0
  shift
  timeout 120 "$bin" "$@" >"$work/$tag.out" 2>"$work/$tag.err" </dev/null ||
    status=$?
  echo "$status" >"$work/$tag.status"
  sed 's/^[^ ]*: //' "$work/$tag.err" >"$work/$tag.msg"
}
same() {
  cmp -s "$work/$1.out" "$work/$2.out" && cmp -s "$work/$1.msg" "$work/$2.msg" &&
    cmp -s "$work/$1.status" "$work/$2.status"
}

# The sections of a run over a whole archive, one per document, each with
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

docs=0 bad=0
fail() {
  echo "archives: $*"
  bad=$((bad + 1))
}
for archive in "$corpus"/archives/*; do
  name=$(basename "$archive")
  case $name in *.md) continue ;; esac
  rm -rf "$work/m"
  mkdir -p "$work/m"
  members "$archive" "$work/m" >"$work/members.txt"
  # Every file lsar lists is listed by tovrik -l, with its type and
  # creator, and as many.
  run list -l -u "$archive"
  listed=0
  : >"$work/want.sums"
  n=0
  while IFS=$'\t' read -r path type creator doc; do
    inside=${path//\//:}
    if awk -v p="$archive:$inside" -v t="$type" -v c="$creator" '
         match($0, /^[^ ]+ +[^ ]+ +[0-9]+ +[0-9]+ /) { name = substr($0, RLENGTH + 1) }
         name == p && $1 == t && $2 == c { found = 1 }
         END { exit !found }' "$work/list.out"; then
      listed=$((listed + 1))
    else
      fail "$name: -l does not list $inside ($type $creator)"
    fi
    if [ "$doc" = doc ]; then
      docs=$((docs + 1))
      run want "$work/m/$n.bin"
      run got "$archive:$inside"
      same want got || fail "$name: $inside differs from its extraction"
      cksum <"$work/want.out" >>"$work/want.sums"
    fi
    n=$((n + 1))
  done <"$work/members.txt"
  [ "$listed" = "$(wc -l <"$work/members.txt")" ] ||
    fail "$name: -l lists $listed of lsar's $(wc -l <"$work/members.txt") files"
  # The whole archive shows each document as its path does; documents in
  # images inside it are the disks step's.
  run all "$archive"
  sort "$work/want.sums" >"$work/want.sorted"
  sections "$work/all.out" >"$work/got.sorted"
  comm -23 "$work/want.sorted" "$work/got.sorted" >"$work/missing"
  [ ! -s "$work/missing" ] || fail "$name: the whole archive does not show every document"
done
echo "archives: $docs documents checked against unar, $bad failures"
[ "$bad" = 0 ]
