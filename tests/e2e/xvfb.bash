# Shared by the window end-to-end scripts: a private X server, the program's window on it, and
# pixel checks on screenshots. Source it after setting WORK (a scratch directory).

source "$(dirname "${BASH_SOURCE[0]}")/tools.bash"

# Starts Xvfb on a display it picks itself (so that parallel tests never share one); exports
# DISPLAY and sets XVFB_PID.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "${XVFB_SIZE:-1280x1024x24}" -nolisten tcp -noreset 3>"$WORK/display" \
    >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  local i
  for i in $(seq 100); do
    if [ -s "$WORK/display" ]; then
      export DISPLAY=":$(tr -d '\n' <"$WORK/display")"
      if xdotool getmouselocation >/dev/null 2>&1; then
        return 0
      fi
    fi
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "FAIL: Xvfb did not start"
  cat "$WORK/xvfb.log"
  return 1
}

# Waits for the program's window; sets WID and the picture's place on the root window
# (PIC_X, PIC_Y, PIC_W, PIC_H: the largest 4:3 picture in the window, centred).
find_window() {
  local i
  WID=""
  for i in $(seq 100); do
    WID=$(xdotool search --name '^Spheratron - ' 2>/dev/null | head -n1 || true)
    [ -n "$WID" ] && break
    sleep 0.1
  done
  [ -n "$WID" ] || { echo "FAIL: no window"; return 1; }
  sleep 0.5
  local X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$WID")"
  PIC_W=$WIDTH
  PIC_H=$((WIDTH * 3 / 4))
  if ((PIC_H > HEIGHT)); then
    PIC_H=$HEIGHT
    PIC_W=$((HEIGHT * 4 / 3))
  fi
  PIC_X=$((X + (WIDTH - PIC_W) / 2))
  PIC_Y=$((Y + (HEIGHT - PIC_H) / 2))
  xdotool mousemove "$((PIC_X + 10))" "$((PIC_Y + 10))"
  xdotool windowfocus --sync "$WID" 2>/dev/null || true
}

# Ends the program started as PROGRAM_PID and waits until its window is gone, so that the next
# window is not taken for this one.
stop_program() {
  kill "$PROGRAM_PID" 2>/dev/null && wait "$PROGRAM_PID" 2>/dev/null
  PROGRAM_PID=""
  for _ in $(seq 50); do
    xdotool search --name '^Spheratron - ' >/dev/null 2>&1 || break
    sleep 0.1
  done
}

press() {
  xdotool key --clearmodifiers "$@"
}

shot() {
  import -window root "$WORK/$1.png"
}

# fraction SHOT COLOUR X0 Y0 X1 Y1: share of the pixels near COLOUR in the picture region given
# as fractions of the picture's width and height (0 to 1).
fraction() {
  local png=$WORK/$1.png colour=$2
  local x0 y0 w h
  x0=$(awk -v a="$3" -v w="$PIC_W" -v o="$PIC_X" 'BEGIN{printf "%d", o + a * w}')
  y0=$(awk -v a="$4" -v h="$PIC_H" -v o="$PIC_Y" 'BEGIN{printf "%d", o + a * h}')
  w=$(awk -v a="$3" -v b="$5" -v w="$PIC_W" 'BEGIN{v = int((b - a) * w); if (v < 1) v = 1; print v}')
  h=$(awk -v a="$4" -v b="$6" -v h="$PIC_H" 'BEGIN{v = int((b - a) * h); if (v < 1) v = 1; print v}')
  # The pixels near the colour become a marker colour, then the marker white and all else black.
  convert "$png" -crop "${w}x${h}+${x0}+${y0}" +repage -fuzz 12% -fill '#FE01FE' -opaque "$colour" \
    -fuzz 0 -fill black +opaque '#FE01FE' -fill white -opaque '#FE01FE' -colorspace Gray \
    -format '%[fx:mean]' info:
}


# Waits up to 10 s for the program (PROGRAM_PID) to end; sets EXIT_STATUS to its exit status,
# or to "running" (PROGRAM_PID kept, for cleanup) when it has not ended.
wait_for_exit() {
  local i
  EXIT_STATUS="running"
  for i in $(seq 100); do
    if ! kill -0 "$PROGRAM_PID" 2>/dev/null; then
      wait "$PROGRAM_PID"
      EXIT_STATUS=$?
      PROGRAM_PID=""
      return 0
    fi
    sleep 0.1
  done
}

# Counts a failure, and shows it, when the program wrote anything to $WORK/stderr.
check_no_stderr() {
  if [ -s "$WORK/stderr" ]; then
    echo "FAIL: the program wrote to standard error:"
    cat "$WORK/stderr"
    FAILURES=$((FAILURES + 1))
  fi
}

# Ends the program (PROGRAM_PID) and the X server, and removes WORK: the scripts' EXIT trap.
PROGRAM_PID=""
cleanup() {
  [ -n "$PROGRAM_PID" ] && kill "$PROGRAM_PID" 2>/dev/null && wait "$PROGRAM_PID" 2>/dev/null
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  # E2E_KEEP=dir keeps the screenshots and the recording for a look.
  [ -n "${E2E_KEEP:-}" ] && mkdir -p "$E2E_KEEP" && cp "$WORK"/*.png "$WORK"/*.raw "$E2E_KEEP"/ 2>/dev/null
  rm -rf "$WORK"
}
