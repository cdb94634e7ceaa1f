#!/usr/bin/env bash
# The web page in Debian's Chromium on a private X server (so that the browser's own keys, zoom
# and focus are the real ones, pressed with xdotool), driven by playwright-core from the lock
# file and served by a plain static server: pictures against the headless runner, the keyboard,
# the even picture, the cursor, a shared link, the phone layout, and the worklet's sound
# (site_test.mjs says what is checked). The site is built beforehand, as its own target:
# scripts/web.sh --build-only (scripts/test.sh does that first).
# Usage: web.sh path/to/spheratron path/to/spheratron-headless
set -uo pipefail
RUNNER=$(realpath "$2")
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
TESTS="$ROOT/tests/e2e/web"
SITE=${WEB_SITE:-$ROOT/build-web/site}
WORK=$(mktemp -d)

source "$ROOT/tests/e2e/xvfb.bash"
CHROMIUM=$(command -v chromium || command -v chromium-browser || true)
[ -n "$CHROMIUM" ] || missing_tool chromium
# The sound's analysis (speaker_figures.bash) is built with $CXX; pictures are read with convert.
need_tools node npm Xvfb xdotool convert "${CXX:-c++}"

if [ ! -f "$SITE/index.html" ] || [ ! -f "$SITE/spheratron.wasm" ]; then
  if [ "${CI:-}" = true ]; then
    echo "FAIL: no web site in $SITE (scripts/web.sh --build-only builds it)"
    exit 1
  fi
  echo "skipped: no web site in $SITE (scripts/web.sh --build-only builds it)"
  exit "$E2E_SKIPPED"
fi

# scripts/setup.sh installs the driver from the lock file; again here if it is missing or another.
pinned=$(cd "$TESTS" && node -p "require('./package.json').dependencies['playwright-core']")
installed=$(cd "$TESTS" && node -p "require('./node_modules/playwright-core/package.json').version" 2>/dev/null || true)
if [ "$pinned" != "$installed" ]; then
  (cd "$TESTS" && npm ci --no-audit --no-fund --loglevel=error) || { echo "FAIL: npm ci"; exit 1; }
fi

cleanup() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
XVFB_SIZE=1920x1200x24 start_xvfb || exit 1

cd "$TESTS" && node site_test.mjs "$SITE" "$RUNNER" "$CHROMIUM" \
  "$ROOT/tests/e2e/speaker_figures.bash" "$ROOT/docs/media"
