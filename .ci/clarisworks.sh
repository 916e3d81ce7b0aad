#!/usr/bin/env bash
# ClarisWorks and AppleWorks documents with -a, when real ones are beside
# the checkout: every word-processing document of corpus/clarisworks and
# the Gnuplot README of corpus/other, as a MacBinary file (the README's
# own; for the others one made here, of type CWWP and creator BOBO) and as
# its bare data fork, must print with status 0, and the words of
# `tovrik -a -u` must agree with those of mwaw2text (Debian's
# libmwaw-tools, installed when missing) on the data fork: on average at
# least 99 % of tovrik's words found in order in mwaw2text's text, and at
# least 97 % of mwaw2text's words in tovrik's. A blank document must print
# no word; the drawings and the spreadsheet must be refused with status 2
# and nothing on standard output, in both forms; without -a a typed
# document keeps "unrecognized file type (CWWP)". Prints the figures of
# each document. python3 is installed when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

corpus=${CORPUS:-../shared/corpus}
bin=${TOVRIK:-build/tovrik}
if [ ! -d "$corpus/clarisworks" ]; then
  echo "clarisworks: no corpus beside the checkout; skipped"
  exit 0
fi
need=()
command -v mwaw2text >/dev/null || need+=(libmwaw-tools)
command -v python3 >/dev/null || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
  echo "clarisworks: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python3 - "$bin" "$corpus" "$tmp" <<'EOF'
import glob
import os
import re
import struct
import subprocess
import sys
from difflib import SequenceMatcher

tovrik, corpus, tmp = sys.argv[1], sys.argv[2], sys.argv[3]
WORD = re.compile(r"\w+")
failed = []
# The documents that are not word processing, and the type each is given.
OTHER = {"drawing": b"CWGR", "sheet": b"CWSS"}


def run(cmd):
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=60)


def words(data):
    return WORD.findall(data.decode("utf-8", "replace"))


def agreement(ours, theirs):
    """The words common to both in order, by the matching blocks of the
    two sequences: a common subsequence, so a lower bound of the longest."""
    m = SequenceMatcher(None, ours, theirs, autojunk=False)
    common = sum(b.size for b in m.get_matching_blocks())
    return (common / len(ours) if ours else 1.0,
            common / len(theirs) if theirs else 1.0)


def crc16(data):
    crc = 0
    for c in data:
        crc ^= c << 8
        for _ in range(8):
            crc = (crc << 1 ^ 0x1021) & 0xFFFF if crc & 0x8000 else \
                (crc << 1) & 0xFFFF
    return crc


def macbinary(path, ftype):
    """A MacBinary II file of the data fork at path, of type ftype."""
    data = open(path, "rb").read()
    name = os.path.basename(path).encode()[:63]
    h = bytearray(128)
    h[1] = len(name)
    h[2:2 + len(name)] = name
    h[65:69] = ftype
    h[69:73] = b"BOBO"
    h[83:87] = struct.pack(">I", len(data))
    h[122] = h[123] = 129
    h[124:126] = struct.pack(">H", crc16(bytes(h[:124])))
    out = os.path.join(tmp, os.path.basename(path) + ".bin")
    with open(out, "wb") as f:
        f.write(bytes(h) + data + b"\0" * (-len(data) % 128))
    return out


docs = [(p, None) for p in sorted(glob.glob(os.path.join(
    corpus, "clarisworks", "*.cwk")))]
gnu = os.path.join(corpus, "other", "Gnuplot_README_FIRST_clarisworks")
if os.path.exists(gnu + ".data"):
    docs.append((gnu + ".data", gnu + ".bin"))

share_ours, share_theirs = [], []
print("clarisworks: %-44s %5s %6s %6s %6s" % ("document", "form", "words",
                                              "ours", "theirs"))
for data, mb in docs:
    name = os.path.basename(data).rsplit(".", 1)[0]
    kind = next((OTHER[k] for k in OTHER if k in name), None)
    if mb is None:
        mb = macbinary(data, kind or b"CWWP")
    forms = ((".bin", mb), (".data", data))
    if kind is not None:
        for form, path in forms:
            got = run([tovrik, "-a", path])
            print("clarisworks: %-44s %5s refused: %r" % (
                name[:44], form, got.stderr.decode()[-60:].strip()))
            if got.returncode != 2 or got.stdout or \
                    b"cannot tovrik ClarisWorks" not in got.stderr:
                failed.append("%s%s: status %d, %r, %d bytes out" % (
                    name, form, got.returncode, got.stderr[:200],
                    len(got.stdout)))
        continue
    plain = run([tovrik, mb])
    if plain.returncode != 2 or plain.stdout or \
            b"unrecognized file type (CWWP)" not in plain.stderr:
        failed.append("%s.bin without -a: status %d, %r" % (
            name, plain.returncode, plain.stderr[:200]))
    ref = run(["mwaw2text", data])
    if ref.returncode != 0:
        failed.append("%s: mwaw2text failed" % name)
        continue
    theirs = words(ref.stdout)
    for form, path in forms:
        got = run([tovrik, "-a", "-u", path])
        if got.returncode != 0 or got.stderr:
            failed.append("%s%s: status %d, %r" % (name, form, got.returncode,
                                                   got.stderr[:200]))
            continue
        ours = words(got.stdout)
        if "blank" in name:
            print("clarisworks: %-44s %5s %6d" % (name[:44], form, len(ours)))
            if ours or theirs:
                failed.append("%s%s: a blank document printed %d words" % (
                    name, form, len(ours)))
            continue
        a, b = agreement(ours, theirs)
        share_ours.append(a)
        share_theirs.append(b)
        print("clarisworks: %-44s %5s %6d %6.4f %6.4f" % (
            name[:44], form, len(ours), a, b))

if share_ours:
    mean_ours = sum(share_ours) / len(share_ours)
    mean_theirs = sum(share_theirs) / len(share_theirs)
    print("clarisworks: %d runs; on average %.4f of tovrik's words in "
          "mwaw2text's, %.4f of mwaw2text's in tovrik's" % (
              len(share_ours), mean_ours, mean_theirs))
    if mean_ours < 0.99:
        failed.append("tovrik's words found in mwaw2text's: %.4f < 0.99"
                      % mean_ours)
    if mean_theirs < 0.97:
        failed.append("mwaw2text's words found in tovrik's: %.4f < 0.97"
                      % mean_theirs)
for f in failed:
    print("clarisworks: FAILED: " + f)
sys.exit(1 if failed else 0)
EOF
