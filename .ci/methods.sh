#!/usr/bin/env bash
# The method decoders of StuffIt and Compact Pro against unar: archives
# that our own encoders write, one for each method, must extract to what
# went in (forkcheck --ours, the check of the encoders the tests trust);
# and where the real archives are beside the checkout, every fork of every
# archive in corpus/archives, found by lsar's listing, must decode to the
# bytes unar extracts (forkcheck ARCHIVE). Forks of methods not read yet
# are named and passed over. unar (which brings lsar) is installed when it
# is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v lsar >/dev/null || ! command -v unar >/dev/null; then
  apt-get update -qq >/dev/null
  apt-get install -y -qq unar >/dev/null
fi
if [ ! -x build/forkcheck ]; then
  cmake -S . -B build -DBUILD_TESTING=ON >/dev/null
fi
cmake --build build -j --target forkcheck >/dev/null
status=0
build/forkcheck --ours | grep -v '^ok' || true
build/forkcheck --ours >/dev/null || status=1

corpus=${CORPUS:-../shared/corpus}
if [ ! -d "$corpus/archives" ]; then
  echo "methods: no corpus beside the checkout; the real archives skipped"
  exit $status
fi
for f in "$corpus"/archives/*; do
  case $f in
    *.md) continue ;;
  esac
  build/forkcheck "$f" | tail -n 1 || status=1
done
exit $status
