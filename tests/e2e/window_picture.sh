#!/usr/bin/env bash
# The window's picture under Xvfb: text as even at 1280 x 1024 as at a whole scale (the same
# glyph sums to the same intensity on every row and column), the picture filling an 800 x 600
# window at 4:3, the text cursor blinking at the menu's input cell and nothing else changing,
# and the speed in the title as Ctrl+F12 and Ctrl+F11 change it.
# Usage: window_picture.sh path/to/spheratron [path/to/spheratron-headless]
set -uo pipefail
PROGRAM=$1
WORK=$(mktemp -d)
source "$(dirname "$0")/xvfb.bash"
need_tools Xvfb xdotool import convert compare awk

trap cleanup EXIT
start_xvfb || exit 1

# start_program [ARG...]: the program on the X server, its window found.
start_program() {
  "$PROGRAM" --mute "$@" >"$WORK/stdout" 2>"$WORK/stderr" </dev/null &
  PROGRAM_PID=$!
  find_window
}

# cell_box ROW COLUMN: the 80 x 25 text cell's pixels on the root window, as a crop geometry.
cell_box() {
  awk -v r="$1" -v c="$2" -v x="$PIC_X" -v y="$PIC_Y" -v w="$PIC_W" -v h="$PIC_H" 'BEGIN{
    x0 = int(x + (c - 1) * w / 80); x1 = int(x + c * w / 80 + 0.999999)
    y0 = int(y + (r - 1) * h / 25); y1 = int(y + r * h / 25 + 0.999999)
    printf "%dx%d+%d+%d", x1 - x0, y1 - y0, x0, y0}'
}

# glyph_sum SHOT ROW COLUMN: the summed grey intensity of one text cell.
glyph_sum() {
  convert "$WORK/$1.png" -crop "$(cell_box "$2" "$3")" +repage -colorspace Gray \
    -format '%[fx:mean * w * h]' info:
}

# even NAME SHOT ROW:COLUMN...: the cells' sums lie within 3% of each other.
even() {
  local name=$1 shot=$2 sums="" cell
  shift 2
  for cell in "$@"; do
    sums="$sums $(glyph_sum "$shot" "${cell%:*}" "${cell#*:}")"
  done
  local spread
  spread=$(echo "$sums" | awk '{min = max = $1; for (i = 2; i <= NF; i++) {
    if ($i < min) min = $i; if ($i > max) max = $i}; printf "%.4f", (min > 0) ? max / min - 1 : 1}')
  check "$name: same intensity within 3% (sums$sums)" "$spread" "<" 0.03
}

# The same glyphs on rows and columns of every phase of the 2.4 x enlargement down and the
# 1.78 x across.
start_program || exit 1
sleep 1
shot menu
even "'*' of the upper and lower rules" menu 3:1 3:2 3:3 3:4 3:5 3:6 3:7 3:8 3:9 20:1 20:2 20:3 \
  20:4 20:5 20:6 20:7 20:8 20:9
even "'.' after the option numbers" menu 11:4 12:4 13:4 14:4
even "'T' in the options" menu 11:9 12:8 13:7 14:9 19:7
even "'S' in the options" menu 11:8 12:6 13:6

# light_blue_box SHOT: the bounding box of the rules' light blue, "x0 y0 x1 y1" in the window.
light_blue_box() {
  convert "$WORK/$1.png" -crop "${PIC_W}x${PIC_H}+${PIC_X}+${PIC_Y}" +repage -fuzz 12% \
    -fill white -opaque '#5555FF' -fill black +opaque white -format '%@' info: |
    awk -F'[x+]' '{printf "%d %d %d %d", $3, $4, $3 + $1, $4 + $2}'
}
read -r bx0 by0 bx1 by1 <<<"$(light_blue_box menu)"
big_w=$PIC_W

# The title names the speed, and follows Ctrl+F12 and Ctrl+F11.
check "title at the start" "'$(xdotool getwindowname "$WID")'" "=" "'Spheratron - 1x'"
press ctrl+F12
sleep 0.5
check "title after Ctrl+F12" "'$(xdotool getwindowname "$WID")'" "=" "'Spheratron - 2x'"
press ctrl+F11 ctrl+F11
sleep 0.5
check "title after Ctrl+F11 twice" "'$(xdotool getwindowname "$WID")'" "=" "'Spheratron - 1/2x'"

# Screenshots 100 ms apart for a second: the cursor's cell (row 19, column 22) blinks, and not a
# pixel outside it changes.
cursor=$(cell_box 19 22)
for i in $(seq 0 10); do
  shot "blink$i"
  sleep 0.1
done
masked() {
  convert "$WORK/$1.png" -fill black -draw "rectangle $(echo "$cursor" |
    awk -F'[x+]' '{printf "%d,%d %d,%d", $3, $4, $3 + $1 - 1, $4 + $2 - 1}')" "$WORK/$1-masked.png"
}
masked blink0
outside=0
looks=""
for i in $(seq 0 10); do
  masked "blink$i"
  diff=$(compare -metric AE "$WORK/blink0-masked.png" "$WORK/blink$i-masked.png" null: 2>&1)
  outside=$((outside + ${diff%% *}))
  looks="$looks $(convert "$WORK/blink$i.png" -crop "$cursor" +repage -format '%#' info:)"
done
check "pixels changed outside the cursor's cell" "$outside" "=" 0
check "looks of the cursor's cell over a second" "$(echo "$looks" | tr ' ' '\n' | sort -u | grep -c .)" "=" 2
check "the cursor cell's lit pixels when on" "$(
  for i in $(seq 0 10); do
    convert "$WORK/blink$i.png" -crop "$cursor" +repage -colorspace Gray -format '%[fx:mean>0]\n' info:
  done | sort -u | tr -d '\n')" "=" "01"
stop_program

# At 800 x 600, between whole scales, the picture fills the window at 4:3: the rules stand where
# they stood at 1280 x 960, scaled by 800 / 1280.
start_program --window 800x600 || exit 1
sleep 1
shot small
eval "$(xdotool getwindowgeometry --shell "$WID")"
check "window width" "$WIDTH" "=" 800
check "window height" "$HEIGHT" "=" 600
read -r sx0 sy0 sx1 sy1 <<<"$(light_blue_box small)"
for pair in "left $bx0 $sx0" "top $by0 $sy0" "right $bx1 $sx1" "bottom $by1 $sy1"; do
  read -r side big small <<<"$pair"
  check "rules' $side edge at 800 x 600 (${small} against ${big} scaled)" \
    "$(awk -v b="$big" -v s="$small" -v f="$big_w" 'BEGIN{d = s - b * 800 / f; print (d < 0 ? -d : d)}')" \
    "<" 2
done
stop_program

check_no_stderr
if ((FAILURES > 0)); then
  echo "window picture test: $FAILURES check(s) failed"
  exit 1
fi
echo "window picture test: all checks passed"
