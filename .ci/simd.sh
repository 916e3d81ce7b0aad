#!/usr/bin/env bash
# The test suite once more on each lesser vector path (TOVRIK_SIMD): the
# suite of the main step ran on the best the machine has. Each path must
# print what the others print, which the suite's own comparisons check
# too. Uses the build of the main step.
set -euo pipefail
cd "$(dirname "$0")/.."

for path in sse2 portable; do
  echo "simd: the suite on the $path path"
  TOVRIK_SIMD=$path ctest --test-dir build --output-on-failure -j4
done
