#!/usr/bin/env bash
# UTF-8 output on real documents from classic Mac disks, when they are
# beside the checkout: with -u -t0 -w32767, every TEXT and TeachText
# document there (each MacBinary file of type TEXT or ttro, and the bare
# data fork beside it) must print, paragraph for paragraph, what Python's
# mac_roman codec makes of its data fork: a carriage return ends a
# paragraph (a line feed does, in a fork whose first 64 KiB hold a line
# feed and no carriage return), the control characters tovrik drops are
# left out, and each 0xCA of a TeachText document or of a bare data fork is
# the picture marker line, with the carriage returns right after it
# dropped. python3 is installed when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

corpus=../shared/corpus
bin=${TOVRIK:-build/tovrik}
if [ ! -d "$corpus" ]; then
  echo "utf8: no corpus beside the checkout; skipped"
  exit 0
fi
if ! command -v python3 >/dev/null; then
  echo "utf8: installing python3"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends python3 >/dev/null
fi

python3 - "$bin" "$corpus" <<'EOF'
import os
import subprocess
import sys

tovrik, corpus = sys.argv[1], sys.argv[2]
MARKER = "### picture omitted!"
WINDOW = 64 * 1024  # how far tovrik looks for the line end


def expected(fork, pictures):
    """The lines tovrik -u -t0 -w32767 must print for a data fork."""
    head = fork[:WINDOW]
    lf = b"\r" not in head and b"\n" in head
    ends = {0x0D, 0x0A} if lf else {0x0D}
    lines, para = [], []
    i = 0
    while i < len(fork):
        b = fork[i]
        i += 1
        if pictures and b == 0xCA:
            # The marker goes out at once, before the paragraph it stands
            # in; the line ends right after it are dropped.
            lines.append(MARKER)
            while i < len(fork) and fork[i] in ends:
                i += 1
        elif b in ends:
            lines.append("".join(para))
            para = []
        elif (b < 0x20 and b != 0x09) or b == 0x7F:
            pass  # dropped
        else:
            para.append(bytes([b]).decode("mac_roman"))
    if para:
        lines.append("".join(para))
    return lines


def check(path, fork, pictures):
    run = subprocess.run([tovrik, "-u", "-t0", "-w32767", path],
                         stdin=subprocess.DEVNULL, capture_output=True,
                         timeout=60)
    if run.returncode != 0:
        return "exit status %d" % run.returncode
    want = expected(fork, pictures)
    if any(len(line) > 32767 for line in want):
        return "a paragraph wider than 32767 columns"
    try:
        got = run.stdout.decode("utf-8")
    except UnicodeDecodeError as e:
        return "output is not UTF-8: %s" % e
    if not got.endswith("\n") and got:
        return "last line has no newline"
    got = got.split("\n")[:-1] if got else []
    for n, (g, w) in enumerate(zip(got, want), 1):
        if g != w:
            return "line %d is %r, not %r" % (n, g, w)
    if len(got) != len(want):
        return "%d lines, not %d" % (len(got), len(want))
    return None


checked = failed = 0
for root, dirs, files in os.walk(corpus):
    dirs.sort()
    for name in sorted(files):
        if not name.endswith(".bin"):
            continue
        path = os.path.join(root, name)
        with open(path, "rb") as f:
            mb = f.read()
        kind = mb[65:69]
        if kind not in (b"TEXT", b"ttro"):
            continue
        length = int.from_bytes(mb[83:87], "big")
        fork = mb[128:128 + length]
        # The MacBinary file; and its bare data fork, shown as a bare file
        # is: as text with picture markers.
        todo = [(path, fork, kind == b"ttro")]
        bare = path[:-len(".bin")] + ".data"
        if os.path.exists(bare):
            with open(bare, "rb") as f:
                todo.append((bare, f.read(), True))
        for p, data, pictures in todo:
            checked += 1
            why = check(p, data, pictures)
            if why:
                failed += 1
                print("utf8: %s: %s" % (p, why))
print("utf8: %d documents, %d failed" % (checked, failed))
sys.exit(1 if failed or checked == 0 else 0)
EOF
