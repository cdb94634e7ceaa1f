#!/usr/bin/env bash
# The window's two looks under Xvfb, the menu at 1280 x 960: sharp pixel for pixel as stored
# (tests/e2e/expected/window-menu-sharp.png, the cursor's cell left out); crt with scanlines at
# the enlarged line pitch (the strongest period in the brightness profile down the picture), the
# same glyph within 3% wherever it stands, and the mean brightness within 15% of sharp's. Ctrl+F5
# in crt still saves the exact screen, and the headless runner's capture is the same with
# SPHERATRON_MONITOR=crt as without.
# With SPHERATRON_WINDOW_PICTURES=DIR it writes the README's pictures there: the menu and a run in
# each look (window-menu-sharp.png, window-menu-crt.png, window-run-sharp.png, window-run-crt.png).
# Usage: window_monitor.sh path/to/spheratron path/to/spheratron-headless
set -uo pipefail
PROGRAM=$1
HEADLESS=$2
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
source "$HERE/xvfb.bash"
need_tools Xvfb xdotool import convert compare awk cmp

trap cleanup EXIT
start_xvfb || exit 1
mkdir -p "$WORK/pictures"

# The menu's text mode has 400 lines: at 960 rows, 2.4 rows a line.
TEXT_LINES=400

start_program() {
  XDG_PICTURES_DIR="$WORK/pictures" "$PROGRAM" --mute "$@" >"$WORK/stdout" 2>>"$WORK/stderr" \
    </dev/null &
  PROGRAM_PID=$!
  find_window
}

# picture SHOT: the picture alone from the screenshot, as $WORK/SHOT-picture.png.
picture() {
  convert "$WORK/$1.png" -crop "${PIC_W}x${PIC_H}+${PIC_X}+${PIC_Y}" +repage "$WORK/$1-picture.png"
}

# The cursor's cell (row 19, column 22 of 80 x 25) blacked out: it blinks.
masked() {
  awk -v w="$PIC_W" -v h="$PIC_H" 'BEGIN{
    printf "%d,%d %d,%d", int(21 * w / 80), int(18 * h / 25), int(22 * w / 80 + 0.999999), int(19 * h / 25 + 0.999999)}' |
    { read -r box; convert "$1" -fill black -draw "rectangle $box" "$2"; }
}

# Waits up to 10 s for the menu's upper rule on the screen (its row no longer all black).
wait_for_menu() {
  local i
  for i in $(seq 100); do
    shot waiting
    awk -v f="$(fraction waiting '#000000' 0 0.08 1 0.12)" 'BEGIN{exit !(f < 0.95)}' && return 0
    sleep 0.1
  done
  return 1
}

# Waits up to 10 s for the run's blue background.
wait_for_run() {
  local i
  for i in $(seq 100); do
    shot waiting
    awk -v f="$(fraction waiting '#0000AA' 0.02 0.02 0.98 0.98)" 'BEGIN{exit !(f > 0.5)}' && return 0
    sleep 0.1
  done
  return 1
}

for look in sharp crt; do
  if [ "$look" = sharp ]; then
    start_program --window 1280x960 || exit 1 # the default look
  else
    start_program --window 1280x960 --monitor crt || exit 1
  fi
  check "$look: window width" "$PIC_W" "=" 1280
  check "$look: picture height" "$PIC_H" "=" 960
  wait_for_menu
  check "$look: the menu shown" "$?" "=" 0
  sleep 0.5
  shot "menu-$look"
  picture "menu-$look"
  masked "$WORK/menu-$look-picture.png" "$WORK/menu-$look-masked.png"
  if [ "$look" = crt ]; then
    press ctrl+F5
    wait_for_files "$WORK/pictures" 1
    CAPTURED=("${FILES[@]}")
  fi
  press 3
  wait_for_run
  check "$look: the run shown" "$?" "=" 0
  sleep 2
  shot "run-$look"
  picture "run-$look"
  stop_program
done

# Sharp: the picture it has always been.
check "sharp menu equals the stored one outside the cursor's cell" \
  "$(compare -metric AE "$WORK/menu-sharp-masked.png" "$HERE/expected/window-menu-sharp.png" null: 2>&1)" "=" 0

# The brightness profile down the picture through the text (rows 3 to 20, each row's mean across
# the picture): its strongest period from 1.5 to 8 rows, and its strength at the line pitch.
profile() {
  local y0 h
  y0=$((2 * PIC_H / 25))
  h=$((18 * PIC_H / 25))
  convert "$WORK/$1-masked.png" -crop "${PIC_W}x${h}+0+${y0}" +repage -colorspace Gray \
    -scale "1x${h}!" -depth 16 txt:- | awk 'NR > 1 {sub(/^[^(]*\(/, ""); split($0, v, /[,)]/); print v[1]}'
}
# spectrum PERIOD...: for the profile on standard input, "period strength" of the strongest
# period from 1.5 to 8 rows, then the strength at each period named.
spectrum() {
  awk -v named="$*" '{v[n++] = $1; sum += $1}
    function strength(p,   f, re, im, i, w) {
      f = 2 * 3.14159265358979 / p; re = 0; im = 0
      for (i = 0; i < n; i++) {
        w = 0.5 - 0.5 * cos(2 * 3.14159265358979 * i / (n - 1))
        re += (v[i] - mean) * w * cos(f * i); im += (v[i] - mean) * w * sin(f * i)
      }
      return sqrt(re * re + im * im) / n
    }
    END {
      mean = sum / n; best = 0; at = 0
      for (p = 1.5; p <= 8; p += 0.005) { s = strength(p); if (s > best) { best = s; at = p } }
      printf "%.3f %.2f", at, best
      k = split(named, ps, " ")
      for (i = 1; i <= k; i++) printf " %.2f", strength(ps[i])
      print ""
    }'
}
pitch=$(awk -v h="$PIC_H" -v l="$TEXT_LINES" 'BEGIN{printf "%.4f", h / l}')
read -r crt_period crt_peak crt_at_pitch <<<"$(profile menu-crt | spectrum "$pitch")"
read -r _ _ sharp_at_pitch <<<"$(profile menu-sharp | spectrum "$pitch")"
check "crt: scanline period $crt_period rows, the line pitch $pitch within 0.05" \
  "$(awk -v a="$crt_period" -v b="$pitch" 'BEGIN{d = a - b; print (d < 0 ? -d : d)}')" "<" 0.05
check "crt: the line pitch's strength ($crt_at_pitch) over sharp's ($sharp_at_pitch)" \
  "$(awk -v a="$crt_at_pitch" -v b="$sharp_at_pitch" 'BEGIN{print (b > 0) ? a / b : 1000}')" ">" 5

# The same glyph sums to the same light wherever it stands (as window_picture.sh checks sharp),
# among like neighbours: the softening and the glow carry a little light into the next cell.
cell_box() {
  awk -v r="$1" -v c="$2" -v w="$PIC_W" -v h="$PIC_H" 'BEGIN{
    x0 = int((c - 1) * w / 80); x1 = int(c * w / 80 + 0.999999)
    y0 = int((r - 1) * h / 25); y1 = int(r * h / 25 + 0.999999)
    printf "%dx%d+%d+%d", x1 - x0, y1 - y0, x0, y0}'
}
even() {
  local name=$1 shot=$2 sums="" cell
  shift 2
  for cell in "$@"; do
    sums="$sums $(convert "$WORK/$shot-masked.png" -crop "$(cell_box "${cell%:*}" "${cell#*:}")" \
      +repage -colorspace Gray -format '%[fx:mean * w * h]' info:)"
  done
  check "$name: same light within 3% (sums$sums)" "$(echo "$sums" | awk '{min = max = $1
    for (i = 2; i <= NF; i++) {if ($i < min) min = $i; if ($i > max) max = $i}
    printf "%.4f", (min > 0) ? max / min - 1 : 1}')" "<" 0.03
}
even "crt: '*' of the upper and lower rules" menu-crt 3:1 3:2 3:3 3:4 3:5 3:6 3:7 3:8 3:9 20:1 \
  20:2 20:3 20:4 20:5 20:6 20:7 20:8 20:9
even "crt: '.' after the option numbers" menu-crt 11:4 12:4 13:4 14:4
even "crt: 'T' before a blank" menu-crt 12:8 14:9 19:7
even "crt: 'S' in the options" menu-crt 11:8 12:6 13:6

mean_of() {
  convert "$WORK/$1-masked.png" -colorspace Gray -format '%[fx:mean]' info:
}
sharp_mean=$(mean_of menu-sharp)
crt_mean=$(mean_of menu-crt)
check "crt: mean brightness $crt_mean against sharp's $sharp_mean, within 15%" \
  "$(awk -v a="$crt_mean" -v b="$sharp_mean" 'BEGIN{d = a / b - 1; print (d < 0 ? -d : d)}')" "<" 0.15

# Captures stay exact: Ctrl+F5 in crt, and the runner's screen with the variable set.
printf '# the menu\n' >"$WORK/menu.keys"
"$HEADLESS" --keys "$WORK/menu.keys" --screen "$WORK/headless.png" >/dev/null 2>&1
SPHERATRON_MONITOR=crt "$HEADLESS" --keys "$WORK/menu.keys" --screen "$WORK/headless-crt.png" \
  >/dev/null 2>&1
cmp -s "$WORK/headless.png" "$WORK/headless-crt.png"
check "the runner's screen with SPHERATRON_MONITOR=crt is the same file" "$?" "=" 0
check "one screenshot from Ctrl+F5 in crt" "${#CAPTURED[@]}" "=" 1
if ((${#CAPTURED[@]} == 1)); then
  convert "$WORK/pictures/${CAPTURED[0]}" rgb:"$WORK/captured.rgb"
  convert "$WORK/headless.png" rgb:"$WORK/headless.rgb"
  cmp -s "$WORK/captured.rgb" "$WORK/headless.rgb"
  check "Ctrl+F5 in crt saves the exact screen" "$?" "=" 0
fi

if [ -n "${SPHERATRON_WINDOW_PICTURES:-}" ]; then
  for name in menu-sharp menu-crt run-sharp run-crt; do
    cp "$WORK/$name-picture.png" "$SPHERATRON_WINDOW_PICTURES/window-$name.png.part" &&
      mv "$SPHERATRON_WINDOW_PICTURES/window-$name.png.part" "$SPHERATRON_WINDOW_PICTURES/window-$name.png"
  done
fi

check_no_stderr
if ((FAILURES > 0)); then
  echo "window monitor test: $FAILURES check(s) failed"
  exit 1
fi
echo "window monitor test: all checks passed"
