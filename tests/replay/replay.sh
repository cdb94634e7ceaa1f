#!/usr/bin/env bash
# Replays a recorded key script on the headless runner and compares everything the run gives
# (exit status, standard output and error, the event log, the screen, and the text screen where
# one is stored) with the stored results.
# Usage: replay.sh path/to/spheratron-headless NAME.keys [--update | --failed-dir DIR]
# NAME.args, when present, holds extra runner options (for example --adapter mda).
# With --update the stored results are written afresh from this run (the text screen only when
# the run ends on one); look at them before committing.
# When a comparison fails, the run's results (its screen as screen.ppm, its text, ...) are kept
# in DIR/NAME (default: tests/replay/failed/NAME, which git ignores) to set beside the stored ones.
set -uo pipefail
RUNNER=$1
SCRIPT=$2
MODE=${3:-}
DIR=$(dirname "$SCRIPT")
NAME=$(basename "$SCRIPT" .keys)
EXPECTED="$DIR/expected/$NAME"
FAILED_DIR="$DIR/failed"
if [ "$MODE" = "--failed-dir" ]; then
  FAILED_DIR=${4:?"--failed-dir needs a directory"}
elif [ -n "$MODE" ] && [ "$MODE" != "--update" ]; then
  echo "replay.sh: unknown option $MODE" >&2
  exit 2
fi
KEPT="$FAILED_DIR/$NAME"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

ARGS=()
[ -f "$DIR/$NAME.args" ] && read -r -a ARGS <"$DIR/$NAME.args"
# Runs the script; with "text", asks for the text screen too. The runner says on standard error
# when there is none to write, so it is asked for only where one is stored.
run() {
  rm -f "$WORK"/*
  local text_args=()
  [ "${1:-}" = text ] && text_args=(--text "$WORK/text")
  "$RUNNER" "${ARGS[@]}" --keys "$SCRIPT" --screen "$WORK/screen.ppm" "${text_args[@]}" \
    --events "$WORK/events" >"$WORK/stdout" 2>"$WORK/stderr"
  echo $? >"$WORK/status"
  sed -i "s|$WORK|WORK|g" "$WORK/stderr"
  sha256sum <"$WORK/screen.ppm" | cut -d' ' -f1 >"$WORK/screen.sha256"
}

if [ "$MODE" = "--update" ]; then
  # A text screen is stored when the run ends on one.
  run text
  [ -f "$WORK/text" ] || run
elif [ -f "$EXPECTED/text" ]; then
  run text
else
  run
fi

PARTS=(status stdout stderr events screen.sha256)
if [ "$MODE" = "--update" ]; then
  mkdir -p "$EXPECTED"
  cp "${PARTS[@]/#/$WORK/}" "$EXPECTED"/
  if [ -f "$WORK/text" ]; then
    cp "$WORK/text" "$EXPECTED"/
  else
    rm -f "$EXPECTED/text"
  fi
  echo "updated $EXPECTED"
  exit 0
fi

[ -f "$EXPECTED/text" ] && PARTS+=(text)
failed=0
for part in "${PARTS[@]}"; do
  if [ ! -f "$WORK/$part" ] || ! cmp -s "$EXPECTED/$part" "$WORK/$part"; then
    echo "$NAME: $part differs from the stored result"
    [ -f "$WORK/$part" ] && diff "$EXPECTED/$part" "$WORK/$part" | head -20
    failed=1
  fi
done
rm -rf "$KEPT"
if [ $failed -eq 0 ]; then
  echo "$NAME: as stored"
else
  mkdir -p "$KEPT"
  cp "$WORK"/* "$KEPT"/
  echo "$NAME: this run's results (screen.ppm, text, ...) are in $KEPT; the stored ones in $EXPECTED"
fi
exit $failed
