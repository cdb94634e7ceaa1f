#!/usr/bin/env bash
# The page's speaker against the emulated clock: in headless Chromium, the worklet's output of a
# run started at the menu after the context was suspended through a silence, placed where it was
# heard on the page's clock, compared tone for tone with the headless runner's WAV of the same
# keys (audio_compare): every onset within 5 ms of the run's median offset. audio_test.mjs says
# what else is checked (suspended at the menu, suspended again after the run).
# Usage: web_audio.sh path/to/spheratron path/to/spheratron-headless
set -uo pipefail
RUNNER=$(realpath "$2")
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
TOOLS=${E2E_TOOLS_DIR:-$(dirname "$RUNNER")/tests/e2e}

source "$ROOT/tests/e2e/tools.bash"
source "$ROOT/tests/e2e/web_site.bash"
need_tools node npm python3
[ -x "$TOOLS/audio_compare" ] || { echo "FAIL: $TOOLS/audio_compare is not built (cmake --build builds it)"; exit 1; }

need_web_site speaker-synth.wasm

need_web_driver

cd "$TESTS" && node audio_test.mjs "$SITE" "$RUNNER" "$CHROMIUM" "$TOOLS/audio_compare"
