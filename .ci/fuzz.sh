#!/usr/bin/env bash
# Fuzz for a bounded time: about 90 seconds on two cores, after a build of
# the fuzz target with clang++, which is installed when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

probe() {
  echo 'extern "C" int LLVMFuzzerTestOneInput(const char *, unsigned long) { return 0; }' |
    clang++ -fsanitize=fuzzer,address,undefined -x c++ - -o /tmp/tovrik-fuzz-probe.$$ \
      >/dev/null 2>&1
  local ok=$?
  rm -f /tmp/tovrik-fuzz-probe.$$
  return $ok
}

if ! command -v clang++ >/dev/null || ! probe; then
  echo "fuzz: installing clang and its fuzzer runtime"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq clang >/dev/null
  v=$(clang++ -dumpversion | cut -d. -f1)
  apt-get install -y -qq "libclang-rt-$v-dev" >/dev/null 2>&1 || true
  probe
fi

BUILD=build-fuzz tools/fuzz.sh 90 2
