#!/usr/bin/env bash
# The real program in a window under Xvfb, driven by real key presses: the menu, a simulation
# run with its blue scene, white frame and yellow trails, back to the menu, and the exit.
# Usage: window.sh path/to/spheratron [path/to/spheratron-headless]
set -uo pipefail
PROGRAM=$1
WORK=$(mktemp -d)
source "$(dirname "$0")/xvfb.bash"
need_tools Xvfb xdotool import convert awk

trap cleanup EXIT

start_xvfb || exit 1
# Whatever sound device there is (none in CI: the program then runs silently, with nothing on
# standard error).
"$PROGRAM" >"$WORK/stdout" 2>"$WORK/stderr" </dev/null &
PROGRAM_PID=$!
find_window || exit 1

# The colours of the standard palette as the window shows them.
LIGHT_BLUE='#5555FF'
GREEN='#00AA00'
BLUE='#0000AA'
WHITE='#FFFFFF'
YELLOW='#FFFF55'
BLACK='#000000'

# row R of the 25-row text screen, columns C0 to C1: region as fractions of the picture.
row() { awk -v r="$1" -v c0="$2" -v c1="$3" 'BEGIN{printf "%f %f %f %f", (c0-1)/80, (r-1)/25, c1/80, r/25}'; }

check_menu() {
  shot "$1"
  # shellcheck disable=SC2046
  check "$1: upper rule on row 3 in light blue" "$(fraction "$1" "$LIGHT_BLUE" $(row 3 1 79))" ">" 0.1
  check "$1: title on row 5 in green" "$(fraction "$1" "$GREEN" $(row 5 18 56))" ">" 0.05
  check "$1: '1. INSTRUCTIONS' on row 11" "$(fraction "$1" "$GREEN" $(row 11 3 17))" ">" 0.1
  check "$1: '4. EXIT' on row 14" "$(fraction "$1" "$GREEN" $(row 14 3 9))" ">" 0.1
  check "$1: row 8 blank" "$(fraction "$1" "$BLACK" $(row 8 1 80))" ">" 0.999
  check "$1: right of the options blank" "$(fraction "$1" "$BLACK" $(row 11 30 80))" ">" 0.999
  check "$1: lower rule on row 20" "$(fraction "$1" "$LIGHT_BLUE" $(row 20 1 79))" ">" 0.1
}

# The menu's first picture: soon, but later in the sanitizer build or on a loaded machine.
for i in $(seq 200); do
  shot first
  # shellcheck disable=SC2046
  awk -v f="$(fraction first "$LIGHT_BLUE" $(row 3 1 79))" 'BEGIN{exit !(f > 0.1)}' && break
  sleep 0.1
done
sleep 0.3
check_menu menu

press 3
sleep 1.5
shot scene
check "scene: blue background" "$(fraction scene "$BLUE" 0.02 0.02 0.98 0.98)" ">" 0.5
check "scene: white frame, right edge" "$(fraction scene "$WHITE" 0.9995 0.01 1 0.99)" ">" 0.9
check "scene: white frame, bottom edge" "$(fraction scene "$WHITE" 0.01 0.9985 0.99 1)" ">" 0.9
check "scene: white box lines" "$(fraction scene "$WHITE" 0.02 0.02 0.98 0.98)" ">" 0.005

sleep 3
shot trails
yellow=$(fraction trails "$YELLOW" 0 0 1 1)
check "trails: yellow pixels after a while" "$yellow" ">" 0.0001

press space
sleep 1
check_menu menu-again

press 4
wait_for_exit
check "exit status after 4" "$EXIT_STATUS" "=" 0
check "stdout is bye!!" "$(od -An -c "$WORK/stdout" | tr -s ' ' | tr -d '\n')" "=" " b y e ! ! \\n"
check_no_stderr

if ((FAILURES > 0)); then
  echo "window test: $FAILURES check(s) failed"
  exit 1
fi
echo "window test: all checks passed"
