#!/usr/bin/env bash
# The headless runner's captures where the file system or the reader fails them: a video to a
# named pipe nobody reads ends within the encoder's stall timeout (60 s) plus 5 s, with ffmpeg
# ended and status 4; a WAV on a full disk (a small tmpfs, in a mount namespace of its own)
# leaves no file there and status 4.
# Usage: capture.sh path/to/spheratron path/to/spheratron-headless
set -uo pipefail
HEADLESS=$2
WORK=$(mktemp -d)
source "$(dirname "$0")/tools.bash"
need_tools ffmpeg mkfifo unshare mount awk
trap 'rm -rf "$WORK"' EXIT
STALL_TIMEOUT_S=60
printf 'key 3\nwait 60000\n' >"$WORK/long.keys"

# A named pipe as the video: ffmpeg blocks opening it, takes no more input, and is ended.
mkfifo "$WORK/pipe.mp4"
start=$(date +%s)
"$HEADLESS" --keys "$WORK/long.keys" --quiet --video "$WORK/pipe.mp4" 2>"$WORK/pipe.err" &
runner=$!
deadline=$((start + STALL_TIMEOUT_S + 5))
while kill -0 "$runner" 2>/dev/null && (($(date +%s) <= deadline)); do
  sleep 0.5
done
if kill -0 "$runner" 2>/dev/null; then
  echo "FAIL: the runner still runs $((STALL_TIMEOUT_S + 5)) s after it started"
  kill -KILL "$runner"
  FAILURES=$((FAILURES + 1))
fi
wait "$runner"
status=$?
check "status of a video to a pipe nobody reads" "$status" = 4
check "seconds until it ended" "$(($(date +%s) - start))" "<" $((STALL_TIMEOUT_S + 6))
grep -q "ffmpeg took no input" "$WORK/pipe.err" && echo "ok: the stall is named" ||
  { echo "FAIL: no stall message: $(cat "$WORK/pipe.err")"; FAILURES=$((FAILURES + 1)); }
check "named pipe kept" "$([ -p "$WORK/pipe.mp4" ] && echo 1 || echo 0)" = 1
check "ffmpeg processes left" "$(pgrep -fc "file:$WORK/pipe.mp4" || true)" = 0

# A full disk for --audio: a 256 kB tmpfs, far less than the minute's WAV.
if unshare -m true 2>/dev/null; then
  mkdir "$WORK/small"
  unshare -m sh -c 'mount -t tmpfs -o size=256k tmpfs "$1" || exit 77
    "$2" --keys "$3" --quiet --audio "$1/run.wav" 2>"$4"; echo $? >"$5"; ls -A "$1" >"$6"' \
    sh "$WORK/small" "$HEADLESS" "$WORK/long.keys" "$WORK/full.err" "$WORK/full.status" \
    "$WORK/full.files"
  if [ -f "$WORK/full.status" ]; then
    check "status of a WAV on a full disk" "$(cat "$WORK/full.status")" = 4
    check "files left on the full disk" "$(wc -l <"$WORK/full.files")" = 0
    grep -q "not written: $WORK/small/run.wav" "$WORK/full.err" && echo "ok: the WAV is named" ||
      { echo "FAIL: message: $(cat "$WORK/full.err")"; FAILURES=$((FAILURES + 1)); }
  else
    echo "skipped: no tmpfs could be mounted here"
  fi
else
  echo "skipped: no mount namespace here (not root)"
fi

exit $((FAILURES > 0))
