#!/usr/bin/env bash
# The test suite once more on each lesser vector path: the suite of the
# main step ran on the best the machine has. The tests' own block loops
# keep to the path ($TOVRIK_TEST_SIMD, read by the test kit alone), and
# the end-to-end tests run tovrik-sse2 or tovrik-portable, built to keep
# to it. Each path must print what the others print, which the suite's own
# comparisons check too. Uses the build of the main step.
set -euo pipefail
cd "$(dirname "$0")/.."

text=$(mktemp)
trap 'rm -f "$text"' EXIT
printf 'A line of text.\r' >"$text"
for path in sse2 portable; do
  bin=$PWD/build/tovrik-$path
  # The path that binary takes, asked of it at its end, where gdb is at
  # hand: 1 is SSE2, 0 portable, never better than asked.
  if command -v gdb >/dev/null; then
    took=$(gdb -nx -batch -ex 'break exit' -ex "run $text >/dev/null" \
      -ex 'print (int) SimdPath()' "$bin" 2>/dev/null |
      sed -n 's/^\$1 = //p')
    want=1
    [ "$path" = portable ] && want=0
    if [ -z "$took" ]; then
      echo "simd: gdb cannot run tovrik-$path here; its path is not asked"
    elif [ "$took" != "$want" ]; then
      echo "simd: tovrik-$path takes path '$took', not $want" >&2
      exit 1
    fi
  fi
  echo "simd: the suite on the $path path"
  TOVRIK_TEST_SIMD=$path TOVRIK_BINARY=$bin \
    ctest --test-dir build --output-on-failure -j4
done
