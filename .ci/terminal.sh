#!/usr/bin/env bash
# tovrik in a real terminal: tmux runs it with paging and types at it.
# tmux is installed from the Debian packages when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v tmux >/dev/null; then
  echo "terminal: installing tmux"
  apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq tmux >/dev/null
fi
if [ ! -x build/tovrik ]; then
  cmake -S . -B build >/dev/null && cmake --build build -j --target tovrik >/dev/null
fi
bash tests/terminal.sh build/tovrik
