#!/usr/bin/env bash
# Replays a recorded key script on the headless runner and compares everything the run gives
# (exit status, standard output and error, the event log, the screen) with the stored results.
# Usage: replay.sh path/to/spheratron-headless NAME.keys [--update]
# NAME.args, when present, holds extra runner options (for example --adapter mda).
# With --update the stored results are written afresh from this run; look at them before
# committing.
set -uo pipefail
RUNNER=$1
SCRIPT=$2
UPDATE=${3:-}
DIR=$(dirname "$SCRIPT")
NAME=$(basename "$SCRIPT" .keys)
EXPECTED="$DIR/expected/$NAME"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

ARGS=()
[ -f "$DIR/$NAME.args" ] && read -r -a ARGS <"$DIR/$NAME.args"
"$RUNNER" "${ARGS[@]}" --keys "$SCRIPT" --screen "$WORK/screen.ppm" --text "$WORK/text" \
  --events "$WORK/events" >"$WORK/stdout" 2>"$WORK/stderr"
echo $? >"$WORK/status"
sed -i "s|$WORK|WORK|g" "$WORK/stderr"
sha256sum <"$WORK/screen.ppm" | cut -d' ' -f1 >"$WORK/screen.sha256"
[ -f "$WORK/text" ] || : >"$WORK/text"

if [ "$UPDATE" = "--update" ]; then
  mkdir -p "$EXPECTED"
  cp "$WORK"/{status,stdout,stderr,events,text,screen.sha256} "$EXPECTED"/
  echo "updated $EXPECTED"
  exit 0
fi

failed=0
for part in status stdout stderr events text screen.sha256; do
  if ! cmp -s "$EXPECTED/$part" "$WORK/$part"; then
    echo "$NAME: $part differs from the stored result"
    diff "$EXPECTED/$part" "$WORK/$part" | head -20
    failed=1
  fi
done
[ $failed -eq 0 ] && echo "$NAME: as stored"
exit $failed
