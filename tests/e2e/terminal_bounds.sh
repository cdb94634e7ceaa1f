#!/usr/bin/env bash
# The terminal front-end when what is outside it misbehaves, on a pseudo-terminal: a run whose
# pictures nobody reads (a stalled link, a suspended terminal) still ends within 2 s of SIGTERM,
# SIGHUP or SIGINT, dead by that signal, the modes restored; a sound server that takes the
# connection and never answers (PULSE_SERVER at a socket that only accepts) costs nothing: a key
# typed at once is handled at once, the program ends at once though the sound is still looked
# for (even with SDL's ALSA driver waiting on it with no deadline), and after the sound's 2 s the
# silence is said once; a terminal that says it is 65535 x 65535
# cells is drawn on at 1000 x 500, said, in little memory, and the program ends well.
# Usage: terminal_bounds.sh path/to/spheratron
set -uo pipefail
PROGRAM=$(realpath "$1")
HERE=$(dirname "$0")
source "$HERE/tools.bash"
need_tools python3

# case NAME ARGS...: one case of pty_bounds.py, its lines shown, a failure counted.
run_case() {
  local name=$1
  shift
  echo "== $name"
  if ! timeout 120 python3 "$HERE/pty_bounds.py" "$PROGRAM" "$@"; then
    FAILURES=$((FAILURES + 1))
  fi
}

for signal in SIGTERM SIGHUP SIGINT; do
  run_case "unread, $signal" unread "$signal"
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
run_case "a silent sound server, a key at once" silent "$WORK/pulse.sock"
run_case "a silent sound server, a key after its 2 s" silent_late "$WORK/pulse-late.sock"
run_case "a silent sound server behind SDL's ALSA driver" stuck "$WORK/pulse-stuck.sock"
run_case "a 65535 x 65535 terminal" huge

if ((FAILURES > 0)); then
  echo "$FAILURES case(s) failed"
  exit 1
fi
echo "all terminal bound checks passed"
