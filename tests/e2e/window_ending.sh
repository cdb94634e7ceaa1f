#!/usr/bin/env bash
# The window ended from outside, under Xvfb: SIGINT and SIGTERM end it as they end a terminal
# program (killed by the signal: 130 and 143 to the shell), at the menu and in a run; a window
# destroyed by another program, or an X server that goes away, ends it with status 1 and one
# line on standard error.
# Usage: window_ending.sh path/to/spheratron [path/to/spheratron-headless]
set -uo pipefail
PROGRAM=$1
WORK=$(mktemp -d)
source "$(dirname "$0")/xvfb.bash"
need_tools Xvfb xdotool import convert awk env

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
