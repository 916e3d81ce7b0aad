#!/usr/bin/env bash
# The whole test suite once more, built without SSE2 (-U__SSE2__), so that
# the line builder's portable path, which machines without SSE2 take, is
# built and tested too; in a build folder of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-portable -DCMAKE_CXX_FLAGS=-U__SSE2__ \
  -DTOVRIK_BENCH=OFF >/dev/null
cmake --build build-portable -j
# The SSE2 path takes its masks with pmovmskb; the portable one has none.
wrap=build-portable/CMakeFiles/tovrik_core.dir/output/wrap.cpp.o
if command -v objdump >/dev/null && objdump -d "$wrap" | grep -q pmovmskb; then
  echo "portable: $wrap still holds the SSE2 path" >&2
  exit 1
fi
ctest --test-dir build-portable --output-on-failure -j4
