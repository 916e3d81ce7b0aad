#!/usr/bin/env bash
# MS Word and MacWrite 1.0-2.2 documents with -a, when real ones are beside
# the checkout: every document in corpus/word, as its MacBinary file and
# as its bare data fork, must print with status 0, and the words of
# `tovrik -a -u` must agree with those of mwaw2text (Debian's
# libmwaw-tools, installed when missing) on the data fork: on average at
# least 99 % of tovrik's words found in order in mwaw2text's text, and at
# least 97 % of mwaw2text's words in tovrik's (mwaw2text prints headers
# and footers too). Every document in corpus/macwrite/other-versions must
# print some text with -a, with status 0. Prints the figures of each
# document. python3 is installed when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

corpus=${CORPUS:-../shared/corpus}
bin=${TOVRIK:-build/tovrik}
if [ ! -d "$corpus/word" ]; then
  echo "word: no corpus beside the checkout; skipped"
  exit 0
fi
need=()
command -v mwaw2text >/dev/null || need+=(libmwaw-tools)
command -v python3 >/dev/null || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
  echo "word: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

python3 - "$bin" "$corpus" <<'EOF'
import glob
import os
import re
import subprocess
import sys
from difflib import SequenceMatcher

tovrik, corpus = sys.argv[1], sys.argv[2]
WORD = re.compile(r"\w+")
failed = []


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


share_ours, share_theirs = [], []
print("word: %-54s %5s %6s %6s %6s" % ("document", "form", "words", "ours",
                                        "theirs"))
for data in sorted(glob.glob(os.path.join(corpus, "word", "*.data"))):
    name = os.path.basename(data)[:-5]
    ref = run(["mwaw2text", data])
    if ref.returncode != 0:
        failed.append("%s: mwaw2text failed" % name)
        continue
    theirs = words(ref.stdout)
    for form in (".bin", ".data"):
        path = os.path.join(corpus, "word", name + form)
        got = run([tovrik, "-a", "-u", path])
        if got.returncode != 0 or got.stderr:
            failed.append("%s%s: status %d, %r" % (name, form, got.returncode,
                                                   got.stderr[:200]))
            continue
        ours = words(got.stdout)
        a, b = agreement(ours, theirs)
        share_ours.append(a)
        share_theirs.append(b)
        print("word: %-54s %5s %6d %6.4f %6.4f" % (name[:54], form, len(ours),
                                                   a, b))

for path in sorted(glob.glob(os.path.join(corpus, "macwrite",
                                          "other-versions", "*"))):
    got = run([tovrik, "-a", "-u", path])
    n = len(words(got.stdout))
    print("word: %-54s %5s %6d" % (os.path.basename(path)[:54], "", n))
    if got.returncode != 0 or got.stderr or n == 0:
        failed.append("%s: status %d, %d words, %r" % (
            path, got.returncode, n, got.stderr[:200]))

if share_ours:
    mean_ours = sum(share_ours) / len(share_ours)
    mean_theirs = sum(share_theirs) / len(share_theirs)
    print("word: %d runs; on average %.4f of tovrik's words in mwaw2text's, "
          "%.4f of mwaw2text's in tovrik's" % (len(share_ours), mean_ours,
                                               mean_theirs))
    if mean_ours < 0.99:
        failed.append("tovrik's words found in mwaw2text's: %.4f < 0.99"
                      % mean_ours)
    if mean_theirs < 0.97:
        failed.append("mwaw2text's words found in tovrik's: %.4f < 0.97"
                      % mean_theirs)
for f in failed:
    print("word: FAILED: " + f)
sys.exit(1 if failed else 0)
EOF
