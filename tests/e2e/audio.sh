#!/usr/bin/env bash
# Records the sound of a simulation run through SDL's disk audio driver and checks it with
# speaker_figures.bash.
# Usage: audio.sh path/to/spheratron [path/to/spheratron-headless]
set -uo pipefail
PROGRAM=$1
WORK=$(mktemp -d)
source "$(dirname "$0")/xvfb.bash"
# The analysis (speaker_figures.bash) is built with $CXX.
CXX=${CXX:-c++}
need_tools Xvfb xdotool import convert awk "$CXX"

trap cleanup EXIT

start_xvfb || exit 1
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/audio.raw" "$PROGRAM" >"$WORK/stdout" 2>&1 </dev/null &
PROGRAM_PID=$!
find_window || exit 1
sleep 0.5
press 3
sleep 5
press space
sleep 0.5
press 4
for i in $(seq 100); do
  kill -0 "$PROGRAM_PID" 2>/dev/null || break
  sleep 0.1
done
wait "$PROGRAM_PID"
status=$?
PROGRAM_PID=""
check "exit status" "$status" "=" 0
bash "$(dirname "$0")/speaker_figures.bash" "$WORK/audio.raw" || FAILURES=$((FAILURES + 1))
if ((FAILURES > 0)); then
  echo "audio test: $FAILURES check(s) failed"
  exit 1
fi
echo "audio test: all checks passed"
