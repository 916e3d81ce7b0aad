#!/bin/sh
# tovrik.exe under wine, in the place of the Linux binary: the end-to-end
# tests run it with TOVRIK_BINARY=tests/wine.sh and TOVRIK_EXE naming the
# .exe (.ci/windows.sh sets both, and WINEPREFIX). Standard input, output
# and error, the arguments and the exit status pass through unchanged.
# Start "wineserver -p" and one program of wine's with its output going
# nowhere first: the first program that a wine server runs starts wine's
# services, which keep that program's output open.
if [ -x /usr/lib/wine/wine64 ]; then
  wine=/usr/lib/wine/wine64
else
  wine=wine
fi
# Debian's wine64 has no preloader to keep the addresses that Windows
# programs need free, and with address randomisation about one start in
# 3,000 under load finds one taken and ends with status 1 and no word;
# without the randomisation none does. (.ci/windows.sh says the same.)
if setarch "$(uname -m)" -R true 2>/dev/null; then
  norandom="setarch $(uname -m) -R"
else
  norandom=
fi
# $TOVRIK_RUNLOG, when set, gets a line for each run, to count them.
[ -z "${TOVRIK_RUNLOG:-}" ] || echo run >>"$TOVRIK_RUNLOG"
WINEDEBUG=${WINEDEBUG:--all} exec $norandom "$wine" "${TOVRIK_EXE:?TOVRIK_EXE names tovrik.exe}" "$@"
