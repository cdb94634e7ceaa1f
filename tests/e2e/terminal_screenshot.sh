#!/usr/bin/env bash
# Ctrl+F5 in the real terminal (tmux, no display): the screen as a PNG in $XDG_PICTURES_DIR, equal
# pixel for pixel to the headless runner's screen of the menu; the last line says where for a few
# seconds, then the picture has it back; the key never reaches the program.
# Usage: terminal_screenshot.sh path/to/spheratron path/to/spheratron-headless
set -uo pipefail
PROGRAM=$(realpath "$1")
HEADLESS=$(realpath "$2")
source "$(dirname "$0")/tmux.bash"
need_tools tmux convert cmp

WORK=$(mktemp -d)
TMUX_SESSION=shot
FAILURES=0
cleanup() {
  "${TMUX_CMD[@]}" kill-server 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/pictures"
"${TMUX_CMD[@]}" new-session -d -s shot -x 100 -y 40 \
  "cd '$WORK' && XDG_PICTURES_DIR='$WORK/pictures' '$PROGRAM' --frontend terminal; echo status \$?; sleep 30"
wait_for "INPUT YOUR OPTION" || fail "the menu did not come"
# Ctrl+F5 as xterm sends it.
"${TMUX_CMD[@]}" send-keys -t shot -l $'\e[15;5~'
wait_for_files "$WORK/pictures" 1
shots=("${FILES[@]}")
if ((${#shots[@]} == 1)) && [[ ${shots[0]} =~ ^spheratron-[0-9]{8}-[0-9]{6}\.png$ ]]; then
  pass "one screenshot, named spheratron-YYYYMMDD-HHMMSS.png"
else
  fail "one screenshot, named spheratron-YYYYMMDD-HHMMSS.png (found: ${shots[*]:-none})"
fi
if wait_for "screenshot saved to $WORK/pictures/${shots[0]:-}" 5; then
  pass "the last line says where it went"
else
  fail "the last line says where it went"
fi
: >"$WORK/menu.keys"
"$HEADLESS" --keys "$WORK/menu.keys" --screen "$WORK/headless.png" >/dev/null 2>&1
convert "$WORK/pictures/${shots[0]:-none}" rgb:"$WORK/terminal.rgb" 2>/dev/null &&
  convert "$WORK/headless.png" rgb:"$WORK/headless.rgb" &&
  cmp -s "$WORK/terminal.rgb" "$WORK/headless.rgb" &&
  pass "screenshot equals the headless screen pixel for pixel" ||
  fail "screenshot equals the headless screen pixel for pixel"
# The notice stands for a few seconds (3), then the picture has its last row back.
deadline=$((SECONDS + 10))
while capture | grep -qF "screenshot saved" && ((SECONDS < deadline)); do sleep 0.1; done
if capture | grep -qF "screenshot saved"; then
  fail "the notice is gone after a few seconds"
else
  pass "the notice is gone after a few seconds"
fi
# Had Ctrl+F5 reached the program, the menu would have taken it as its option (and ignored it);
# 4 still ends the program with its message.
"${TMUX_CMD[@]}" send-keys -t shot 4
wait_for "status 0" 10 && pass "option 4 still ends the program, status 0" ||
  fail "option 4 still ends the program, status 0"
capture | grep -qF "bye!!" && pass "bye!! in the shell" || fail "bye!! in the shell"

if ((FAILURES > 0)); then
  echo "terminal screenshot test: $FAILURES check(s) failed"
  exit 1
fi
echo "terminal screenshot test: all checks passed"
