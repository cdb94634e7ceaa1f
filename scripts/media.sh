#!/usr/bin/env bash
# Remakes the pictures the README shows, from the key scripts in docs/media, with the headless
# runner's offline capture: the same scripts give the same pictures on any machine.
# Usage: scripts/media.sh [path/to/spheratron-headless]   (default: build/spheratron-headless)
set -euo pipefail
cd "$(dirname "$0")/.."
HEADLESS=${1:-build/spheratron-headless}
[ -x "$HEADLESS" ] || { echo "no runner at $HEADLESS: build first (scripts/setup.sh)" >&2; exit 1; }

# A run that stops because its script ran out ends with status 3: that is how these end.
run() {
  local status=0
  "$HEADLESS" --quiet "$@" || status=$?
  if [ "$status" -ne 3 ]; then
    echo "the runner ended with status $status: $*" >&2
    exit 1
  fi
}

run --keys docs/media/menu.keys --screen docs/media/menu.png
run --keys docs/media/instructions.keys --screen docs/media/instructions.png
run --keys docs/media/run.keys --video docs/media/run.gif
ls -l docs/media/menu.png docs/media/instructions.png docs/media/run.gif
