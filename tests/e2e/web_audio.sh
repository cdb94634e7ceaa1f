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
TESTS="$ROOT/tests/e2e/web"
SITE=${WEB_SITE:-$ROOT/build-web/site}
TOOLS=${E2E_TOOLS_DIR:-$(dirname "$RUNNER")/tests/e2e}

source "$ROOT/tests/e2e/tools.bash"
CHROMIUM=$(command -v chromium || command -v chromium-browser || true)
[ -n "$CHROMIUM" ] || missing_tool chromium
need_tools node npm python3
[ -x "$TOOLS/audio_compare" ] || { echo "FAIL: $TOOLS/audio_compare is not built (cmake --build builds it)"; exit 1; }

if [ ! -f "$SITE/index.html" ] || [ ! -f "$SITE/speaker-synth.wasm" ]; then
  if [ "${CI:-}" = true ]; then
    echo "FAIL: no web site in $SITE (scripts/web.sh --build-only builds it)"
    exit 1
  fi
  echo "skipped: no web site in $SITE (scripts/web.sh --build-only builds it)"
  exit "$E2E_SKIPPED"
fi

pinned=$(cd "$TESTS" && node -p "require('./package.json').dependencies['playwright-core']")
installed=$(cd "$TESTS" && node -p "require('./node_modules/playwright-core/package.json').version" 2>/dev/null || true)
if [ "$pinned" != "$installed" ]; then
  (cd "$TESTS" && npm ci --no-audit --no-fund --loglevel=error) || { echo "FAIL: npm ci"; exit 1; }
fi

cd "$TESTS" && node audio_test.mjs "$SITE" "$RUNNER" "$CHROMIUM" "$TOOLS/audio_compare"
