#!/usr/bin/env bash
# Records the sound of the default simulation run through SDL's disk audio driver, many times:
# on a quiet machine, then with every core loaded by other processes. The driver writes into a
# FIFO, each buffer as it goes (audio_unbuffered.cpp), and audio_recorder.cpp records it in real
# time, with the silences a sound card would have played while the program kept the device's
# thread asleep. Every recording must have the figures of speaker_figures.bash, and every tone
# must last within 10% of the median tone of its kind (box chirps, wall tones): no tone cut
# short, lost or stretched.
# Usage: audio.sh path/to/spheratron [path/to/spheratron-headless]
# AUDIO_RUNS quiet runs (default 20, in CI 5), AUDIO_LOADED_RUNS loaded runs (default 5, in CI 2);
# AUDIO_TONES=file appends every run's tones there ("run N quiet|loaded" before each run's).
set -uo pipefail
PROGRAM=$1
WORK=$(mktemp -d)
source "$(dirname "$0")/xvfb.bash"
CXX=${CXX:-c++}
need_tools Xvfb xdotool import convert awk nproc "$CXX"
if [ "${CI:-}" = true ]; then
  RUNS=${AUDIO_RUNS:-5}
  LOADED_RUNS=${AUDIO_LOADED_RUNS:-2}
else
  RUNS=${AUDIO_RUNS:-20}
  LOADED_RUNS=${AUDIO_LOADED_RUNS:-5}
fi

LOAD_PIDS=()
RECORDER_PID=""
stop_load() {
  local pid
  for pid in "${LOAD_PIDS[@]}"; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  LOAD_PIDS=()
}
trap 'stop_load; stop_recorder; cleanup' EXIT

start_xvfb || exit 1
ANALYSE=$WORK/analyse
"$CXX" -std=c++20 -O2 -o "$ANALYSE" "$(dirname "$0")/audio_analysis.cpp" || exit 1
RECORDER=$WORK/recorder
"$CXX" -std=c++20 -O2 -o "$RECORDER" "$(dirname "$0")/audio_recorder.cpp" || exit 1
UNBUFFERED=$WORK/unbuffered.so
"$CXX" -std=c++20 -O2 -shared -fPIC -o "$UNBUFFERED" "$(dirname "$0")/audio_unbuffered.cpp" -ldl ||
  exit 1
mkfifo "$WORK/audio.fifo" || exit 1

stop_recorder() {
  [ -n "$RECORDER_PID" ] && kill "$RECORDER_PID" 2>/dev/null && wait "$RECORDER_PID" 2>/dev/null
  RECORDER_PID=""
}
# A run that went wrong ends here, so that the next run's recording hears no other program.
stop_run() {
  [ -n "$PROGRAM_PID" ] && kill "$PROGRAM_PID" 2>/dev/null && wait "$PROGRAM_PID" 2>/dev/null
  PROGRAM_PID=""
  stop_recorder
}

# One run: the menu, "3", the box and a few seconds of flight, a key, "4".
record() {
  rm -f "$WORK/audio.raw"
  "$RECORDER" "$WORK/audio.fifo" "$WORK/audio.raw" >"$WORK/recorder.log" 2>&1 &
  RECORDER_PID=$!
  # A sanitizer build lets the library that unbuffers the recording come before its runtime.
  LD_PRELOAD=$UNBUFFERED ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/audio.fifo" "$PROGRAM" >"$WORK/stdout" 2>&1 \
    </dev/null &
  PROGRAM_PID=$!
  find_window || { stop_run; return 1; }
  press 3
  sleep 4
  press space
  sleep 0.3
  press 4
  wait_for_exit
  check "exit status" "$EXIT_STATUS" "=" 0
  # The recorder ends when the program closes its sound device.
  local i
  for i in $(seq 50); do
    kill -0 "$RECORDER_PID" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$RECORDER_PID" 2>/dev/null; then
    echo "FAIL: the recorder did not end with the program"
    stop_run
    return 1
  fi
  wait "$RECORDER_PID"
  local recorder_status=$?
  RECORDER_PID=""
  cat "$WORK/recorder.log"
  check "recorder's exit status" "$recorder_status" "=" 0
}

# Every tone of a recording against the median of its kind: the first 63 are the box's chirps,
# then the walls' tones. The front wall's two tones (5000 then 8000 Hz, 5000 passes each) count
# as one wall tone: where one pitch hands over to the next is the analysis's guess, their sum is
# not.
spread() {
  awk '
    function near(f, want) { return f > want * 0.99 && f < want * 1.01 }
    function median(a, n,   s, i, j, t) {
      for (i = 1; i <= n; i++) s[i] = a[i]
      for (i = 2; i <= n; i++) { t = s[i]; for (j = i - 1; j >= 1 && s[j] > t; j--) s[j + 1] = s[j]; s[j + 1] = t }
      return n ? s[int((n + 1) / 2)] : 0
    }
    function outside(a, n, m,   i, k) {
      for (i = 1; i <= n; i++) if (a[i] < 0.9 * m || a[i] > 1.1 * m) k++
      return k + 0
    }
    $1 == "tone" {
      t++
      if (t <= 63) { chirps++; c[chirps] = $3 }
      else if (near($4, 1193180 / 238)) { fronts++; front_start = $2 }
      else if (near($4, 1193180 / 149) && front_start != "") { walls++; w[walls] = $2 + $3 - front_start; front_start = "" }
      else { walls++; w[walls] = $3 }
    }
    END {
      cm = median(c, chirps); wm = median(w, walls)
      printf "chirps %d median_ms %.3f outside %d walls %d median_ms %.3f outside %d front_pairs %d\n",
        chirps, cm, outside(c, chirps, cm), walls, wm, outside(w, walls, wm), fronts
    }' "$1"
}

TOTAL_OUTSIDE=0
run_all() {  # run_all COUNT KIND
  local n
  for n in $(seq "$1"); do
    echo "== run $n ($2)"
    record || { FAILURES=$((FAILURES + 1)); continue; }
    SPEAKER_ANALYSE=$ANALYSE bash "$(dirname "$0")/speaker_figures.bash" "$WORK/audio.raw" \
      >"$WORK/figures" || { cat "$WORK/figures"; FAILURES=$((FAILURES + 1)); }
    "$ANALYSE" "$WORK/audio.raw" >"$WORK/tones"
    if [ -n "${AUDIO_TONES:-}" ]; then
      { echo "run $n $2"; cat "$WORK/tones"; } >>"$AUDIO_TONES"
    fi
    local line
    line=$(spread "$WORK/tones")
    echo "$line"
    local chirps_out walls_out
    read -r _ _ _ _ _ chirps_out _ _ _ _ _ walls_out _ <<<"$line"
    check "chirps outside 10% of their median" "$chirps_out" "=" 0
    check "wall tones outside 10% of their median" "$walls_out" "=" 0
    TOTAL_OUTSIDE=$((TOTAL_OUTSIDE + chirps_out + walls_out))
  done
}

run_all "$RUNS" quiet
# Another process keeps every core busy.
for _ in $(seq "$(nproc)"); do
  (while :; do :; done) &
  LOAD_PIDS+=($!)
done
run_all "$LOADED_RUNS" loaded
stop_load

echo "tones outside 10% of their median, all runs: $TOTAL_OUTSIDE"
if ((FAILURES > 0)); then
  echo "audio test: $FAILURES check(s) failed"
  exit 1
fi
echo "audio test: all checks passed"
