#!/usr/bin/env bash
# The whole test suite once more, built without SSE2 (-U__SSE2__), so that
# the portable kernels and blocks, which machines without SSE2 take, are
# built and tested too; in a build folder of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build-portable -DCMAKE_CXX_FLAGS=-U__SSE2__ \
  -DTOVRIK_BENCH=OFF >/dev/null
cmake --build build-portable -j
# The vector paths take their masks with pmovmskb (vpmovmskb with AVX2);
# without SSE2 no object of the program may hold one: not the kernels'
# variants, not the blocks that the line builder inlines.
if command -v objdump >/dev/null; then
  for o in $(find build-portable/CMakeFiles/tovrik_core.dir -name '*.o'); do
    if objdump -d "$o" | grep -q pmovmskb; then
      echo "portable: $o still holds a vector path" >&2
      exit 1
    fi
  done
fi
ctest --test-dir build-portable --output-on-failure -j4
