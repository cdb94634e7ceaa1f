#!/usr/bin/env bash
# Ctrl+F5 in the real window under Xvfb: the screen as a PNG in $XDG_PICTURES_DIR, equal pixel for
# pixel to the headless runner's screen for the same keys; the title says where it went; the key
# never reaches the program (a second screenshot shows the same page).
# Usage: screenshot.sh path/to/spheratron path/to/spheratron-headless
set -uo pipefail
PROGRAM=$1
HEADLESS=$2
WORK=$(mktemp -d)
source "$(dirname "$0")/xvfb.bash"
need_tools Xvfb xdotool convert cmp awk

trap cleanup EXIT

mkdir -p "$WORK/pictures"
start_xvfb || exit 1
XDG_PICTURES_DIR="$WORK/pictures" "$PROGRAM" >"$WORK/stdout" 2>"$WORK/stderr" </dev/null &
PROGRAM_PID=$!
find_window || exit 1
sleep 0.5

# The instructions page, all but its last stage shown.
press 1
sleep 1
for i in 1 2 3 4 5; do
  press space
  sleep 0.4
done
sleep 1
press ctrl+F5
wait_for_files "$WORK/pictures" 1
shots=("${FILES[@]}")
check "one screenshot in XDG_PICTURES_DIR" "${#shots[@]}" "=" 1
name=${shots[0]:-none}
check "named spheratron-YYYYMMDD-HHMMSS.png" \
  "$(echo "$name" | grep -cE '^spheratron-[0-9]{8}-[0-9]{6}\.png$')" "=" 1
title=$(xdotool getwindowname "$WID" 2>/dev/null)
check "the title says where it went" \
  "$(echo "$title" | grep -cF "screenshot saved to $WORK/pictures/$name")" "=" 1

printf 'key 1\nkey Space\nkey Space\nkey Space\nkey Space\nkey Space\n' >"$WORK/page.keys"
"$HEADLESS" --keys "$WORK/page.keys" --screen "$WORK/headless.png" >/dev/null 2>&1
check "headless run ends with the script" "$?" "=" 3
convert "$WORK/pictures/$name" -format '%wx%h' info: >"$WORK/size" 2>/dev/null
check "screenshot at the screen's own size" "$(cat "$WORK/size")" "=" "640x480"
convert "$WORK/pictures/$name" rgb:"$WORK/window.rgb" && convert "$WORK/headless.png" rgb:"$WORK/headless.rgb"
cmp -s "$WORK/window.rgb" "$WORK/headless.rgb"
check "screenshot equals the headless screen pixel for pixel" "$?" "=" 0

# Ctrl+F5 again: had the first reached the program, the page would have moved on.
sleep 0.5
press ctrl+F5
wait_for_files "$WORK/pictures" 2
shots=("${FILES[@]}")
check "a second screenshot, in a file of its own" "${#shots[@]}" "=" 2
if ((${#shots[@]} >= 2)); then
  convert "$WORK/pictures/${shots[1]}" rgb:"$WORK/second.rgb"
  cmp -s "$WORK/window.rgb" "$WORK/second.rgb"
  check "the page did not move on" "$?" "=" 0
fi

press space
sleep 1
press 4
wait_for_exit
check "exit status after 4" "$EXIT_STATUS" "=" 0

if ((FAILURES > 0)); then
  echo "screenshot test: $FAILURES check(s) failed"
  exit 1
fi
echo "screenshot test: all checks passed"
