#!/usr/bin/env bash
# tovrik.exe: cross-built with MinGW-w64 and run under wine. The end-to-end
# cases of the suite that make sense on Windows run against it; the
# samples, the real documents beside the checkout (when they are there)
# and its release archive must give byte for byte what the Linux build
# gives; and the things that are Windows' own (the temporary file that
# deletes itself, Ctrl-C, names in the code page, wildcards) are checked.
# MinGW-w64, wine and groff are installed from the Debian packages when
# they are missing; wine gets a prefix of its own in build-win/wine.
set -euo pipefail
trap 'echo "ERR at line $LINENO: $BASH_COMMAND" >&2' ERR
cd "$(dirname "$0")/.."

say() { echo "windows: $*"; }
fail() { echo "windows: FAILED: $*" >&2; exit 1; }

need=()
command -v x86_64-w64-mingw32-g++ >/dev/null || need+=(g++-mingw-w64-x86-64)
[ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null || need+=(wine64)
command -v groff >/dev/null || need+=(groff-base)
if [ "${#need[@]}" -gt 0 ]; then
  say "installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
if [ -x /usr/lib/wine/wine64 ]; then wine=(/usr/lib/wine/wine64); else wine=("$(command -v wine64)"); fi
# Debian's wine64 comes without its preloader, the part that keeps the
# addresses Windows programs need free before anything else is mapped: with
# the kernel's address randomisation, about one start in 3,000 under load
# finds one taken ("failed to map the shared user data") and ends with
# status 1 and no word. Without the randomisation no start does (10,000 of
# 10,000 under the same load).
if setarch "$(uname -m)" -R true 2>/dev/null; then
  wine=(setarch "$(uname -m)" -R "${wine[@]}")
fi
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

export WINEPREFIX=$PWD/build-win/wine WINEDEBUG=-all
# Wine reads Unix file names in the locale's character set: in the C locale
# it takes the bytes of a UTF-8 name for 7-bit ones ("café" comes out as
# "cafC)"). The names here are UTF-8, whatever the caller's locale.
export LC_ALL=C.UTF-8
# No Mono and no Gecko: tovrik needs neither, and wine would look for them.
export WINEDLLOVERRIDES="mscoree,mshtml="
scratch=$(mktemp -d)
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# Wine makes its prefix (some 20 s) while tovrik.exe is built.
mkdir -p build-win
boot=0
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "${wine[@]}" wineboot --init >/dev/null 2>&1 &
  boot=$!
fi

# The Linux build: its binary is what tovrik.exe is compared with, and its
# test program runs the end-to-end cases.
if [ ! -x build/tests/tovrik_tests ] || [ ! -x build/tovrik ]; then
  cmake -S . -B build >/dev/null && cmake --build build -j8 >/dev/null
fi
linux=$PWD/build/tovrik
if [ -f build-win/CMakeCache.txt ]; then
  cmake build-win >/dev/null
else
  cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake >/dev/null
fi
cmake --build build-win -j8 --target zip winpipe >/dev/null
exe=$PWD/build-win/tovrik.exe
[ "$boot" = 0 ] || wait "$boot" || fail "wine could not make its prefix"
# One wine server for every run, so that each start takes a tenth of a
# second rather than three. The first program that it runs also starts
# wine's services (explorer.exe /desktop among them), which keep that
# program's standard output and error open for as long as the server runs:
# a test that reads them to their end would wait for ever. So the first
# program is this one, its output going nowhere.
# The server must be one that stays. One that a program started (wineboot's
# above, or one that an earlier run left) ends its session whenever no
# program runs: the next run then starts the services again, holding that
# test's output open, and a run that starts while a session ends can end
# with status 1 and no word. So wait for such a server to go, end one that
# stays from an earlier run, and start ours.
if ! timeout 20 "$wineserver" -w 2>/dev/null; then
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
fi
"$wineserver" -p 2>/dev/null || fail "no wine server of our own: another one runs in $WINEPREFIX"
"${wine[@]}" "$exe" examples/text-notes.bin >/dev/null 2>&1 </dev/null ||
  fail "tovrik.exe does not run under wine"
say "tovrik.exe built, wine ready after $SECONDS s"

# ----- The end-to-end cases, through tests/wine.sh -----

# Every suite that runs the binary, but for the cases that need what only
# POSIX has, and the sweeps that run it on every cut of a file (1800 runs
# of the decoders' code on files cut short; the other cases cut files
# short at the places that matter).
suites='Cli|Samples|Smoke|Hostile|MacWriteRun|BinHex|AppleSingle|AppleDouble|Sidecar|NoType|DebianTools|Pipe|Image|Listing|WordProgram|MacWrite3Program|AlonePrograms|Folders'
skip=(
  Cli.UsageNamesTheInvocation              # exec -a: wine passes the .exe's path
  Cli.NamesCannotDriveTheTerminal          # control bytes in file names
  Cli.ManyFilesUnderALowDescriptorLimit    # ulimit -n
  Cli.ManyPipesUnderALowDescriptorLimit    # ulimit -n, FIFOs, /dev/fd/N
  Cli.InputFileIsOutputFile                # /dev/stdin and hard links
  BinHex.ManyFilesInOneRunCloseWhatTheyOpen # ulimit -n
  BinHex.ReadErrorAfterTheCheck            # LD_PRELOAD
  Hostile.ReadErrorIsAnEndOfFileThatIsSaid # LD_PRELOAD: lands inside wine
  Hostile.ReadErrorBeforeTheRewindIsKept   # LD_PRELOAD
  Sidecar.ReadErrorInTheSidecarIsSaid      # LD_PRELOAD
  Sidecar.OnesThatCannotBeReadAreSaid      # FIFOs, modes, symbolic links, ulimit -n
  AppleDouble.DataForkThatCannotBeReadSaysWhy # FIFOs and modes
  Hostile.ReadErrorInEachKindOfInputIsSaidOnce # LD_PRELOAD, FIFOs
  Hostile.FailedSeekIsAReadError           # LD_PRELOAD
  Pipe.DevStdinFedByAPipe                  # /dev/stdin
  Pipe.ProcessSubstitution                 # /dev/fd/N
  Pipe.MixedWithRegularFilesAndPrompts     # /dev/fd/N
  Pipe.CopyThatFailsCannotBeOpened         # ulimit -f
  Pipe.CopyIsAnonymousAndAnInterruptEndsIt # /proc and signals: checked below
  Pipe.OutputComesAsThePipeDelivers        # /dev/stdin
  Pipe.EndlessInputAndAReaderThatStops     # /dev/stdin and SIGPIPE
  Pipe.CopyGoesToTmpdir                    # $TMPDIR: Windows takes %TMP%
  Pipe.CopyThatFailsAfterOutputBegan       # ulimit -f
  Pipe.StandardInputAsTheDocumentGivesNoAnswers # /dev/stdin
  Samples.CommittedFilesAreWhatMksamplesMakes # no run of the binary
  Samples.Crc16TableGivesTheCheckValue     # no run of the binary
  Samples.AreMacBinaryII                   # no run of the binary
  DebianTools.HexbinReadsTheBuildersBinHex # no run of the binary
  AppleSingle.DamagedHeader                # sweep
  Hostile.MacBinaryHeaderCutShort          # sweep
  Hostile.MacWriteCutAnywhere              # sweep
  Hostile.ResourceForkCutAnywhere          # sweep
  BinHex.CutAnywhere                       # sweep
  Image.FromAPipe                          # /dev/stdin
  Image.ReadErrorInTheImage                # LD_PRELOAD
  Image.ReadErrorInTheMiddleOfAnImage      # LD_PRELOAD, ulimit -f
  Image.NamesFromAVolume                   # names in the code page
  Image.UtfNamesEndWithTheImage            # names in the code page
  Image.AFileThatIsThereIsNoPath           # a colon in a file name
  Listing.FromAPipe                        # /dev/stdin
)
exclude="^($(printf '%s\n' "${skip[@]}" | sed 's/\./\\./' | paste -sd'|'))\$"
runlog=$scratch/runs
: >"$runlog"
e2e_start=$SECONDS
TOVRIK_BINARY=$PWD/tests/wine.sh TOVRIK_EXE=$exe TOVRIK_RUNLOG=$runlog \
  ctest --test-dir build -R "^($suites)\\." -E "$exclude" -j8 \
  --timeout 300 --output-on-failure >"$scratch/ctest" 2>&1 ||
  { cat "$scratch/ctest"; fail "end-to-end cases under wine"; }
cases=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$scratch/ctest")
say "end-to-end: $cases tests, $(wc -l <"$runlog") runs of tovrik.exe, all passed ($((SECONDS - e2e_start)) s)"

# ----- The same bytes as the Linux build -----

# Run both builds with these arguments and standard input from /dev/null;
# say where they differ (standard output, standard error, exit status).
both() {
  local lo=$scratch/l.$BASHPID wo=$scratch/w.$BASHPID ls=0 ws=0
  "$linux" "$@" >"$lo.out" 2>"$lo.err" </dev/null || ls=$?
  $winerun "$exe" "$@" >"$wo.out" 2>"$wo.err" </dev/null || ws=$?
  if ! cmp -s "$lo.out" "$wo.out" || ! cmp -s "$lo.err" "$wo.err" ||
    [ "$ls" != "$ws" ]; then
    echo "differs: $* (status $ls, under wine $ws)"
    diff <(cat "$lo.out" "$lo.err") <(cat "$wo.out" "$wo.err") | head -5
  fi
  rm -f "$lo".* "$wo".*
}
export -f both
# An array cannot be exported: the command as words (no blanks in them).
winerun="${wine[*]}"
export linux winerun exe scratch

corpus=../shared/corpus
files=(examples/*.bin)
real=()
if [ -d "$corpus" ]; then
  mapfile -d '' -t real < <(find "$corpus" -type f -print0 | sort -z)
  files+=("${real[@]}")
else
  say "no corpus beside the checkout: the samples alone"
fi
# Each file on its own, for its exit status; then all of them in one run,
# narrow, with wide tabs and pages of 7 lines, with headings and the
# prompts between files (which read the end of the input); and all of
# them with -a -u, MS Word documents among them.
cmp_start=$SECONDS
printf '%s\0' "${files[@]}" | xargs -0 -n1 -P8 bash -c 'both "$1"' _ >"$scratch/diffs"
both -w40 -t8 -p7 "${files[@]}" >>"$scratch/diffs"
both -a -u "${files[@]}" >>"$scratch/diffs"
if [ -s "$scratch/diffs" ]; then
  cat "$scratch/diffs"
  fail "tovrik.exe's output is not the Linux build's"
fi
say "${#files[@]} files (${#real[@]} of them real documents), one at a time and all in one run: the same bytes and statuses as the Linux build ($((SECONDS - cmp_start)) s)"

# ----- What is Windows' own -----

cd "$scratch"
cp "$OLDPWD/examples/text-notes.bin" notes.bin
want=$("$linux" notes.bin)
# What the pipe below holds, in a regular file of the same name.
mkdir regular
{ printf '\0Hello'; cat notes.bin; } >regular/fifo
ls=0
(cd regular && "$linux" fifo >../want.out 2>../want.err) || ls=$?

# Input that cannot seek (a FIFO is a pipe to a Windows program) goes to
# a temporary file in %TMP% that is deleted once closed, also when tovrik
# is killed; and Ctrl-C (wine turns SIGINT into it) ends tovrik with the
# message and status 0.
temp=$WINEPREFIX/drive_c
spools() { find "$temp" -name 'tovrik-*.tmp' | wc -l; }
left=$(spools)
if [ "$left" != 0 ]; then
  say "removing $left temporary files that an earlier run left"
  find "$temp" -name 'tovrik-*.tmp' -delete
fi
mkfifo fifo
for how in kill interrupt end; do
  exec 3<>fifo
  printf '\0Hello' >&3
  set -m
  "${wine[@]}" "$exe" fifo >out 2>err 3>&- &
  pid=$!
  set +m
  for _ in $(seq 100); do [ "$(spools)" = 1 ] && break; sleep 0.1; done
  [ "$(spools)" = 1 ] || fail "no temporary file while a pipe is read"
  status=0
  # The pipe stays open until tovrik has ended, but for the end: its end
  # could come before the handler, which runs on a thread of its own.
  case $how in
  kill) kill -KILL "$pid" ;;
  interrupt) kill -INT "$pid" ;;
  end) cat notes.bin >&3 && exec 3>&- ;;
  esac
  wait "$pid" 2>/dev/null || status=$?
  exec 3>&-
  for _ in $(seq 50); do [ "$(spools)" = 0 ] && break; sleep 0.1; done
  [ "$(spools)" = 0 ] || fail "the temporary file stays after the $how"
  case $how in
  interrupt)
    [ "$status" = 0 ] && [ "$(cat err)" = "### tovrik: aborted." ] && [ ! -s out ] ||
      fail "Ctrl-C: status $status, '$(cat err)'" ;;
  end)
    cmp -s out want.out && cmp -s err want.err && [ "$status" = "$ls" ] ||
      fail "a pipe does not show what a regular file shows (status $status)" ;;
  esac
done
# What has come through a pipe is shown before tovrik waits for more
# (PeekNamedPipe says the read would wait): the writer pauses after the
# first paragraph, which is out before the writer goes on.
head -c 150 notes.bin >first
tail -c +151 notes.bin >rest
got=$({ cat first; sleep 3; touch late; cat rest; } >fifo &
  "${wine[@]}" "$exe" fifo | { IFS= read -r line
    if [ -e late ]; then echo late; else echo early; fi
    printf '%s\n' "$line"; cat; })
[ "$got" = "$(printf 'early\n%s' "$want")" ] ||
  fail "a pipe's text does not come as the pipe delivers it: '${got:0:40}'"
# The same through a pipe as Windows makes one (\\.\pipe\NAME, whose end
# comes as a broken pipe), served by tests/winpipe.cpp.
rm -f late
got=$("${wine[@]}" "$OLDPWD/build-win/winpipe.exe" tovrik-check notes.bin 150 \
  "Z:${exe//\//\\} \\\\.\\pipe\\tovrik-check" |
  { IFS= read -r line
    if [ -e late ]; then echo late; else echo early; fi
    printf '%s\n' "$line"; cat; })
[ "$got" = "$(printf 'early\n%s' "$want")" ] ||
  fail "a named pipe's text does not come as the pipe delivers it: '${got:0:40}'"
say "pipes: a temporary file that deletes itself (after the end, a kill and Ctrl-C), text as it comes from a FIFO and a named pipe; Ctrl-C: the message and status 0"

# Not checked here: a document that is standard input itself gives no
# answers on Windows as on Linux (the same volume and file index), but
# wine cannot say which file the standard input that it makes from a Unix
# descriptor is (GetFileInformationByHandle fails on it), so under wine
# such a document's bytes are read as answers.

# A name outside ASCII in the code page opens (and shows as one "?" per
# byte of the code page, where Linux shows the UTF-8 bytes); "*" and "?"
# are expanded as the shells of Windows do not.
cp notes.bin "café.bin"
got=$("${wine[@]}" "$exe" café.bin café.bin)
[ "$got" = "$(printf '\n\nfile: caf?.bin\n%s\n\n\nfile: caf?.bin\n%s' "$want" "$want")" ] ||
  fail "a name in the code page: '$got'"
[ "$("${wine[@]}" "$exe" café.bin)" = "$want" ] || fail "the text of café.bin"
[ "$("${wine[@]}" "$exe" 'n*.b?n')" = "$want" ] || fail "a wildcard"
say "names: in the code page, wildcards"

# Paths as Windows writes them, with backslashes: the forks beside a file
# are found in each form (and the data fork beside a header named), as
# with slashes on Linux; here too every form must print what the
# MacBinary file prints.
guide=$OLDPWD/examples/macwrite-guide.bin
want=$("$linux" "$guide")
paths=()
for form in appledouble macosx server macsave emulator applesingle binhex; do
  paths+=("$("$OLDPWD/build/mkcontainers" "$form" "$guide" "forms/$form" guide)")
done
paths+=(forms/appledouble/._guide forms/macosx/__MACOSX/._guide)
mkdir -p zip/__MACOSX/a/b/c zip/a/b/c
cp forms/macosx/guide zip/a/b/c/guide
cp forms/macosx/__MACOSX/._guide zip/__MACOSX/a/b/c/._guide
paths+=(zip/a/b/c/guide zip/__MACOSX/a/b/c/._guide)
for path in "${paths[@]}"; do
  [ "$("$linux" "$path" 2>&1)" = "$want" ] || fail "the Linux build on $path"
  back=${path//\//\\}
  [ "$("${wine[@]}" "$exe" "$back" 2>&1)" = "$want" ] || fail "tovrik.exe on $back"
done
say "paths with backslashes: ${#paths[@]} forms of a MacWrite document, each as its MacBinary file"

# ----- The release archive -----

cd "$OLDPWD"
version=$(sed -n 's/^project(tovrik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=build-win/tovrik-$version-windows-x86_64.zip
[ -f "$zip" ] || fail "no $zip"
top=tovrik-$version-windows-x86_64
cmake -E tar tf "$zip" | sort >"$scratch/listed"
{
  echo "$top/README.md"
  echo "$top/copyright.txt"
  echo "$top/examples/"
  for f in examples/*; do echo "$top/$f"; done
  echo "$top/tovrik.exe"
  echo "$top/tovrik.txt"
} | sort >"$scratch/wanted"
diff -u "$scratch/wanted" "$scratch/listed" || fail "$zip does not hold what it should"
mkdir "$scratch/unzipped"
(cd "$scratch/unzipped" && cmake -E tar xf "$OLDPWD/$zip")
unzipped=$scratch/unzipped/$top
LC_ALL=C grep -q '[^ -~]' "$unzipped/tovrik.txt" && fail "tovrik.txt is not plain ASCII"
grep -q '^NAME' "$unzipped/tovrik.txt" || fail "tovrik.txt is no manual page"
cmp -s README.md "$unzipped/README.md" || fail "the archive's README"
# The program of the archive, alone in its folder, shows its samples.
(cd "$unzipped/examples" && "${wine[@]}" ../tovrik.exe -p *.bin </dev/null) >"$scratch/zip.out"
(cd examples && "$linux" -p *.bin </dev/null) | cmp -s - "$scratch/zip.out" ||
  fail "the archive's tovrik.exe does not show its samples as the Linux build does"
x86_64-w64-mingw32-objdump -p "$unzipped/tovrik.exe" | sed -n 's/^\tDLL Name: //p' | sort -f >"$scratch/dlls"
printf 'KERNEL32.dll\nmsvcrt.dll\n' | cmp -s - "$scratch/dlls" ||
  { cat "$scratch/dlls"; fail "tovrik.exe needs DLLs that Windows does not have"; }
say "$zip: $(wc -l <"$scratch/listed") entries; its tovrik.exe needs only KERNEL32.dll and msvcrt.dll"
say "done in $SECONDS s"
