#!/usr/bin/env bash
# Smoke check on real documents from classic Mac disks, when they are beside
# the checkout: tovrik must end on each, with a status of 0, 1 or 2, and
# print only 7-bit ASCII lines, each ended by a newline.
set -euo pipefail
cd "$(dirname "$0")/.."

corpus=../shared/corpus
bin=build/tovrik
if [ ! -d "$corpus" ]; then
  echo "smoke: no corpus beside the checkout; skipped"
  exit 0
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
n=0 bad=0
while IFS= read -r -d '' f; do
  n=$((n + 1))
  status=0
  timeout 20 "$bin" "$f" >"$out" 2>/dev/null </dev/null || status=$?
  if [ "$status" -gt 2 ]; then
    echo "smoke: $f: exit status $status"
    bad=$((bad + 1))
    continue
  fi
  if LC_ALL=C grep -q '[^ -~]' "$out" || { [ -s "$out" ] && [ "$(tail -c 1 "$out" | od -An -c | tr -d ' ')" != '\n' ]; }; then
    echo "smoke: $f: output is not 7-bit ASCII lines"
    bad=$((bad + 1))
  fi
done < <(find "$corpus" -type f -print0 | sort -z)
echo "smoke: $n documents, $bad failed"
[ "$bad" -eq 0 ]
