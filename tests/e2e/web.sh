#!/usr/bin/env bash
# The web page in Debian's Chromium (headless), driven by playwright-core from the lock file and
# served by a plain static server: pictures against the headless runner, real key presses, and
# the worklet's sound (site_test.mjs says what is checked).
# Usage: web.sh path/to/spheratron path/to/spheratron-headless
set -uo pipefail
RUNNER=$2
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
TESTS="$ROOT/tests/e2e/web"

source "$ROOT/tests/e2e/tools.bash"
CHROMIUM=$(command -v chromium || command -v chromium-browser || true)
[ -n "$CHROMIUM" ] || missing_tool chromium
# The sound's analysis (speaker_figures.bash) is built with $CXX.
need_tools node npm emcmake "${CXX:-c++}"

JOBS=${JOBS:-4} "$ROOT/scripts/web.sh" --build-only >/dev/null || { echo "FAIL: the site did not build"; exit 1; }
# scripts/setup.sh installs the driver from the lock file; again here if it is missing or another.
pinned=$(cd "$TESTS" && node -p "require('./package.json').dependencies['playwright-core']")
installed=$(cd "$TESTS" && node -p "require('./node_modules/playwright-core/package.json').version" 2>/dev/null || true)
if [ "$pinned" != "$installed" ]; then
  (cd "$TESTS" && npm ci --no-audit --no-fund --loglevel=error) || { echo "FAIL: npm ci"; exit 1; }
fi
cd "$TESTS" && exec node site_test.mjs "$ROOT/build-web/site" "$RUNNER" "$CHROMIUM" \
  "$ROOT/tests/e2e/speaker_figures.bash"
