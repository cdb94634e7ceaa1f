#!/usr/bin/env bash
# The window ended from outside, under Xvfb: SIGINT and SIGTERM end it as they end a terminal
# program (killed by the signal: 130 and 143 to the shell), at the menu and in a run; a window
# destroyed by another program, or an X server that goes away, ends it with status 1 and one
# line on standard error. With a sound server that takes the connection and never answers, the
# window's keys and its close work from the first moment, and the program ends at once while
# the sound is still looked for (even with SDL's ALSA driver waiting on it, with no deadline).
# Usage: window_ending.sh path/to/spheratron [path/to/spheratron-headless]
set -uo pipefail
PROGRAM=$1
WORK=$(mktemp -d)
source "$(dirname "$0")/xvfb.bash"
need_tools Xvfb xdotool import convert awk env python3

trap cleanup EXIT

# ends CASE ACTION STATUS LINES: starts the program on a fresh X server, does ACTION once the
# menu shows, and checks the exit status and the number of lines on standard error.
ends() {
  local name=$1 action=$2 want_status=$3 want_lines=$4
  start_xvfb || { FAILURES=$((FAILURES + 1)); return; }
  # As a terminal starts it: SIGINT not ignored, though this script runs it in the background.
  env --default-signal=INT "$PROGRAM" >"$WORK/stdout" 2>"$WORK/stderr" </dev/null &
  PROGRAM_PID=$!
  if ! find_window; then
    FAILURES=$((FAILURES + 1))
    cleanup_case
    return
  fi
  sleep 1
  case $action in
    sigint) kill -INT "$PROGRAM_PID" ;;
    sigterm) kill -TERM "$PROGRAM_PID" ;;
    sigterm_in_a_run) press 3; sleep 1; kill -TERM "$PROGRAM_PID" ;;
    window_destroyed) xdotool windowclose "$WID" ;;
    window_killed) xdotool windowkill "$WID" ;;
    x_server_gone) kill -KILL "$XVFB_PID"; wait "$XVFB_PID" 2>/dev/null; XVFB_PID="" ;;
  esac
  wait_for_exit
  check "$name: exit status" "$EXIT_STATUS" "=" "$want_status"
  check "$name: lines on standard error" "$(wc -l <"$WORK/stderr")" "=" "$want_lines"
  if ((want_lines > 0)); then
    check "$name: the line names the program" "$(grep -c '^spheratron: ' "$WORK/stderr")" "=" 1
  fi
  [ "$EXIT_STATUS" = "$want_status" ] && ((want_lines == 0 || $(wc -l <"$WORK/stderr") == want_lines)) ||
    cat "$WORK/stderr"
  cleanup_case
}

# Ends what a case left running, keeping WORK for the next.
cleanup_case() {
  [ -n "$PROGRAM_PID" ] && kill -KILL "$PROGRAM_PID" 2>/dev/null && wait "$PROGRAM_PID" 2>/dev/null
  PROGRAM_PID=""
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=""
  rm -f "$WORK/display"
}

# seconds_since START: the seconds from START (an $EPOCHREALTIME) to now.
seconds_since() {
  awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }'
}

# silent_sound CASE ACTION [DRIVER]: the program (sound on) with PULSE_SERVER at a server that
# takes every connection and says nothing; ACTION as soon as the window is there and 0.25 s have
# passed (key: "4" of the menu; close: a close request, as a window manager's close button
# sends), or, for "late_key", "4" once the sound's 2 s are over. The program must end within
# 0.5 s of it, with status 0, saying the silence once only if its 2 s were over.
silent_sound() {
  local name=$1 action=$2 driver=${3:-}
  start_xvfb || { FAILURES=$((FAILURES + 1)); return; }
  rm -f "$WORK/pulse.sock"
  python3 -c '
import socket, sys
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(sys.argv[1])
server.listen(8)
held = []
while True:
    held.append(server.accept()[0])
' "$WORK/pulse.sock" &
  SERVER_PID=$!
  local i
  for i in $(seq 100); do
    [ -S "$WORK/pulse.sock" ] && break
    sleep 0.05
  done
  local started=$EPOCHREALTIME
  env PULSE_SERVER="unix:$WORK/pulse.sock" ${driver:+SDL_AUDIODRIVER=$driver} "$PROGRAM" \
    >"$WORK/stdout" 2>"$WORK/stderr" </dev/null &
  PROGRAM_PID=$!
  WID=""
  for i in $(seq 200); do
    WID=$(xdotool search --name '^Spheratron - ' 2>/dev/null | head -n1 || true)
    [ -n "$WID" ] && break
    sleep 0.05
  done
  check "$name: the window within 1 s" "$(seconds_since "$started")" "<" 1
  local wait_until=0.25
  [ "$action" = late_key ] && wait_until=2.5
  while awk -v t="$(seconds_since "$started")" -v u="$wait_until" 'BEGIN { exit !(t < u) }'; do
    sleep 0.02
  done
  local asked=$EPOCHREALTIME
  case $action in
    key | late_key)
      xdotool windowfocus --sync "$WID" 2>/dev/null || true
      press 4
      ;;
    close) python3 "$(dirname "$0")/x_close.py" "$WID" ;;
  esac
  for i in $(seq 200); do
    kill -0 "$PROGRAM_PID" 2>/dev/null || break
    sleep 0.01
  done
  check "$name: ended within 0.5 s of the $action" "$(seconds_since "$asked")" "<" 0.5
  wait_for_exit
  check "$name: exit status" "$EXIT_STATUS" "=" 0
  local said=0
  [ "$action" = late_key ] && said=1
  check "$name: the silence said" "$(grep -c 'did not answer' "$WORK/stderr")" "=" "$said"
  kill "$SERVER_PID" 2>/dev/null && wait "$SERVER_PID" 2>/dev/null
  cleanup_case
}

silent_sound "a silent sound server, a key at once" key
silent_sound "a silent sound server, a close at once" close
silent_sound "a silent sound server, a key after its 2 s" late_key
silent_sound "a silent sound server behind SDL's ALSA driver, a key after 2 s" late_key alsa

ends "SIGINT at the menu" sigint 130 0
ends "SIGTERM at the menu" sigterm 143 0
ends "SIGTERM in a run" sigterm_in_a_run 143 0
ends "window destroyed by another program" window_destroyed 1 1
ends "window's client killed by another program" window_killed 1 1
ends "X server gone" x_server_gone 1 1

if ((FAILURES > 0)); then
  echo "window ending test: $FAILURES check(s) failed"
  exit 1
fi
echo "window ending test: all checks passed"
