#!/usr/bin/env bash
# The window as the command line asks for it, under Xvfb: the size of --window, and the program's
# icon on the window. (Full screen needs a window manager to grant it, which Xvfb alone lacks.)
# Usage: window_options.sh path/to/spheratron [path/to/spheratron-headless]
set -uo pipefail
PROGRAM=$1
WORK=$(mktemp -d)
source "$(dirname "$0")/xvfb.bash"
need_tools Xvfb xdotool xprop import convert awk

trap cleanup EXIT
start_xvfb || exit 1

# Starts the program with these options and waits for its window.
open_with() {
  "$PROGRAM" "$@" >"$WORK/stdout" 2>"$WORK/stderr" </dev/null &
  PROGRAM_PID=$!
  find_window || exit 1
  eval "$(xdotool getwindowgeometry --shell "$WID")"
}

# Ends it through the menu.
close_it() {
  press 4
  wait_for_exit
  check "$1: exit status" "$EXIT_STATUS" "=" 0
}

open_with --window 800x600 --mute
check "--window 800x600: width" "$WIDTH" "=" 800
check "--window 800x600: height" "$HEIGHT" "=" 600
icon=$(xprop -id "$WID" _NET_WM_ICON 2>&1 | head -n 2 | tr -d '\n')
check "the window has the 48x48 icon" "$(echo "$icon" | grep -c 'Icon (48 x 48)')" "=" 1
close_it window

# Full screen that nobody grants (Xvfb has no window manager) leaves a window, and that window
# still shows every dot of the 720-dot text menu: at least 720x540, whatever --window said.
open_with --fullscreen --window 640x480 --mute
deadline=$((SECONDS + 10))
while ((WIDTH < 720 || HEIGHT < 540)) && ((SECONDS < deadline)); do
  sleep 0.1
  eval "$(xdotool getwindowgeometry --shell "$WID")"
done
check "--fullscreen refused, text menu: width" "$WIDTH" ">" 719
check "--fullscreen refused, text menu: height" "$HEIGHT" ">" 539
close_it "refused full screen"

exit $((FAILURES > 0))
