#!/usr/bin/env bash
# The terminal front-end in a real xterm under Xvfb, its alternate-scroll mode on (as many
# terminals have it by default: in the alternate screen a turn of the mouse wheel sends arrow
# keys): wheel turns up and down (buttons 4 and 5) during a run type no key and do not end it;
# the key that ends it is the one typed. The program's pace log lists every key it took.
# Usage: terminal_xterm.sh path/to/spheratron
set -uo pipefail
PROGRAM=$(realpath "$1")
WORK=$(mktemp -d)
source "$(dirname "$0")/xvfb.bash"
need_tools Xvfb xdotool xterm

cleanup() {
  [ -n "${XTERM_PID:-}" ] && kill "$XTERM_PID" 2>/dev/null
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

start_xvfb || exit 1
LOG="$WORK/pace.log"
# No display for the program itself: the terminal is the front-end it finds.
xterm -geometry 100x32+0+0 -fa 'DejaVu Sans Mono' -fs 10 -xrm 'XTerm*alternateScroll: true' \
  -e env -u DISPLAY LANG=C.UTF-8 SPHERATRON_PACE_LOG="$LOG" "$PROGRAM" --mute \
  >"$WORK/xterm.log" 2>&1 &
XTERM_PID=$!

WID=""
for _ in $(seq 100); do
  WID=$(xdotool search --pid "$XTERM_PID" 2>/dev/null | head -n1 || true)
  [ -n "$WID" ] && [ -e "$LOG" ] && break
  sleep 0.1
done
[ -n "$WID" ] || { echo "FAIL: no xterm window"; cat "$WORK/xterm.log"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$WID")"
xdotool mousemove "$((X + WIDTH / 2))" "$((Y + HEIGHT / 2))"
xdotool windowfocus --sync "$WID" 2>/dev/null || true

# key_lines: how many keys the program has taken so far.
key_lines() { grep -c '^key ' "$LOG" 2>/dev/null || true; }
# wait_keys N: until the program has taken N keys (5 s at most).
wait_keys() {
  local _
  for _ in $(seq 50); do
    (($(key_lines) >= $1)) && return 0
    sleep 0.1
  done
  return 1
}

# The menu is up once the program has drawn for a moment; 3 starts a run.
sleep 1
xdotool key 3
wait_keys 1 || { echo "FAIL: the program took no 3"; cat "$LOG"; exit 1; }
sleep 1
for _ in 1 2 3; do
  xdotool click 4
  sleep 0.1
  xdotool click 5
  sleep 0.1
done
sleep 1
check "keys taken after the wheel turns (the 3 only)" "$(key_lines)" "=" 1
if kill -0 "$XTERM_PID" 2>/dev/null; then pass_line="the program still runs"; echo "ok: $pass_line"; else
  echo "FAIL: the program ended"
  FAILURES=$((FAILURES + 1))
fi
xdotool key x
wait_keys 2
check "keys taken after x (the 3 and the x)" "$(key_lines)" "=" 2
if grep '^key ' "$LOG" | tail -n1 | grep -q '^key 78:'; then echo "ok: the run ended by the x typed"; else
  echo "FAIL: the last key is $(grep '^key ' "$LOG" | tail -n1)"
  FAILURES=$((FAILURES + 1))
fi
sleep 0.5
xdotool key 4
for _ in $(seq 50); do
  kill -0 "$XTERM_PID" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$XTERM_PID" 2>/dev/null; then echo "FAIL: the program did not end on 4"; FAILURES=$((FAILURES + 1)); else
  echo "ok: option 4 ends it"
  XTERM_PID=""
fi

if ((FAILURES > 0)); then
  echo "$FAILURES check(s) failed"
  exit 1
fi
echo "all xterm checks passed"
