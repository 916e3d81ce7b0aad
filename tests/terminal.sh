#!/usr/bin/env bash
# tovrik in a real terminal: tmux runs it with paging on, the script reads
# the screen and types, as a user would. Usage: tests/terminal.sh TOVRIK
# Needs tmux. Prints one line per scenario and exits non-zero on a failure.
set -u -o pipefail

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 path/to/tovrik" >&2
  exit 2
fi
bin=$(realpath "$1")
work=$(mktemp -d)
sock=$work/tmux.sock # inside $work, so the cleanup removes it
prompt='...hit return to continue, q to cancel...'
limit=120 # seconds for the whole script
wait_step=0.05
wait_max=200 # steps of wait_step that one wait may take

tm() {
  tmux -S "$sock" -f /dev/null "$@"
}

cleanup() {
  tm kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# macbinary TYPE FILE: a MacBinary file of that type around FILE's bytes.
macbinary() {
  local n
  n=$(wc -c <"$2")
  head -c 65 /dev/zero            # version, name, up to the type
  printf '%s' "$1"                # file type at 65
  printf 'ttxt'                   # creator at 69
  head -c 10 /dev/zero            # flags and fill, 73 to 82
  printf "$(printf '\\%03o' $((n >> 24 & 255)) $((n >> 16 & 255)) \
    $((n >> 8 & 255)) $((n & 255)))" # data fork length at 83
  head -c 41 /dev/zero            # the rest of the header
  cat "$2"
  head -c $(((128 - n % 128) % 128)) /dev/zero
}

# Two TEXT files of twelve paragraphs each: "one line 01" and so on.
for f in one two; do
  for i in $(seq -w 1 12); do printf '%s line %s\r' "$f" "$i"; done >"$work/$f.txt"
  macbinary TEXT "$work/$f.txt" >"$work/$f.bin"
done

# A server whose panes stay after their program ends, so that the screen
# can still be read.
tm new-session -d -s keep -x 80 -y 30 cat || { echo "terminal: tmux does not start"; exit 1; }
tm set-option -g remain-on-exit on >/dev/null

screen() {
  tm capture-pane -p -t "$1"
}

# Report a failed check with the screen it saw, and fail the scenario.
fail() {
  echo "FAIL $scenario: $1"
  echo "---- screen of $scenario ----"
  screen "$scenario" | sed -e '/^$/N;/^\n$/D'
  echo "----"
  return 1
}

# Wait until the screen shows text (a fixed string).
wait_for() {
  local i
  for ((i = 0; i < wait_max && SECONDS < limit; i++)); do
    screen "$scenario" | grep -F -- "$1" >/dev/null && return 0
    sleep "$wait_step"
  done
  fail "timed out waiting for \"$1\""
}

# Wait until the screen shows text n times.
wait_count() {
  local i
  for ((i = 0; i < wait_max && SECONDS < limit; i++)); do
    [ "$(screen "$scenario" | grep -cF -- "$1")" -ge "$2" ] && return 0
    sleep "$wait_step"
  done
  fail "timed out waiting for \"$1\" to appear $2 times"
}

# Wait until tovrik has ended and check its exit status, which the shell
# that started it leaves in a file.
wait_status() {
  local i st
  for ((i = 0; i < wait_max && SECONDS < limit; i++)); do
    if [ -f "$work/$scenario.status" ]; then
      st=$(cat "$work/$scenario.status")
      [ "$st" = "$1" ] && return 0
      fail "exit status $st, expected $1"
      return 1
    fi
    sleep "$wait_step"
  done
  fail "tovrik did not end"
}

shows() {
  screen "$scenario" | grep -F -- "$1" >/dev/null || fail "\"$1\" is not on the screen"
}

hides() {
  ! screen "$scenario" | grep -F -- "$1" >/dev/null || fail "\"$1\" is on the screen"
}

# The number of the first screen line that holds text.
line_of() {
  screen "$scenario" | grep -nF -- "$1" | head -n 1 | cut -d: -f1
}

# Check that the line holding $2 comes $3 lines after the one holding $1.
below() {
  local a b
  a=$(line_of "$1")
  b=$(line_of "$2")
  [ -n "$a" ] && [ -n "$b" ] && [ $((b - a)) -eq "$3" ] ||
    fail "\"$2\" is not $3 line(s) below \"$1\""
}

# Start tovrik with the arguments $2 in a new terminal, from a bash that
# first runs $1. Bash waits for tovrik also when Ctrl-C comes, and then
# notes its exit status.
start() {
  tm new-session -d -s "$scenario" -x 80 -y 30 -c "$work" \
    "bash -c '$1 \"\$0\" $2; echo \$? >s.tmp; mv s.tmp $scenario.status' '$bin'"
}

type_keys() {
  tm send-keys -t "$scenario" "$@"
}

# The page prompt comes after the page length; Return goes on.
page_prompt() {
  start "" "-p5 one.bin"
  wait_for "$prompt" &&
    shows "one line 05" && hides "one line 06" &&
    below "one line 05" "$prompt" 1 || return 1
  type_keys Enter
  wait_count "$prompt" 2 && shows "one line 10" && hides "one line 11" ||
    return 1
  type_keys Enter
  wait_status 0 && shows "one line 12" || return 1
  [ "$(screen "$scenario" | grep -cF -- "$prompt")" -eq 2 ] ||
    fail "not exactly two page prompts"
}

# "q" at a page prompt ends the file; the prompt between files and the
# next file's heading follow. The heading counts as the page's first line.
q_ends_file() {
  start "" "-p5 one.bin two.bin"
  wait_for "$prompt" && shows "file: one.bin" && shows "one line 04" &&
    hides "one line 05" || return 1
  type_keys q Enter
  local between="...end of file 'one.bin'...hit return, q to cancel..."
  wait_for "$between" && hides "one line 05" &&
    below "$prompt" "$between" 1 || return 1
  type_keys Enter
  wait_count "$prompt" 2 && below "$between" "file: two.bin" 3 &&
    shows "two line 04" && hides "two line 05" || return 1
  type_keys q Enter
  wait_status 0 && hides "two line 05"
}

# "q" at the prompt between files ends the run with status 1.
q_between_files() {
  start "" "-p30 one.bin two.bin"
  wait_for "...end of file 'one.bin'...hit return, q to cancel..." &&
    shows "one line 12" || return 1
  type_keys q Enter
  wait_status 1 && hides "file: two.bin" && hides "two line"
}

# Ctrl-C at a prompt ends tovrik with its message and status 0.
interrupt() {
  start "" "-p5 one.bin"
  wait_for "$prompt" || return 1
  type_keys C-c
  wait_status 0 && shows "### tovrik: aborted." && hides "one line 06"
}

# Started with the interrupt ignored, tovrik keeps going at Ctrl-C: the
# Return typed after it still pages on to the end.
interrupt_ignored() {
  start "trap \"\" INT;" "-p5 one.bin"
  wait_for "$prompt" || return 1
  type_keys C-c
  type_keys Enter
  wait_count "$prompt" 2 || return 1
  type_keys C-c
  type_keys Enter
  wait_status 0 && shows "one line 12" && hides "### tovrik: aborted."
}

failed=0
for scenario in page_prompt q_ends_file q_between_files interrupt \
  interrupt_ignored; do
  if "$scenario"; then
    echo "ok   $scenario"
  else
    failed=$((failed + 1))
  fi
done
echo "terminal: 5 scenarios, $failed failed, ${SECONDS}s"
[ "$failed" -eq 0 ]
