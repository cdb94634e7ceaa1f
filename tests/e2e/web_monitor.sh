#!/usr/bin/env bash
# The page's monitor in its two looks, sharp and crt, on the WebGL and the 2D path, in Debian's
# Chromium on a private X server (monitor_test.mjs says what is checked). The site is built
# beforehand: scripts/web.sh --build-only (scripts/test.sh does that first).
# WEB_MONITOR_REFERENCE=DIR also compares the sharp look with that site's (an earlier build).
# Usage: web_monitor.sh path/to/spheratron path/to/spheratron-headless
set -uo pipefail
RUNNER=$(realpath "$2")
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)

source "$ROOT/tests/e2e/xvfb.bash"
source "$ROOT/tests/e2e/web_site.bash"
need_tools node npm Xvfb xdotool convert identify

need_web_site spheratron.wasm
need_web_driver

cleanup() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
XVFB_SIZE=1920x1200x24 start_xvfb || exit 1

cd "$TESTS" && node monitor_test.mjs "$SITE" "$RUNNER" "$CHROMIUM"
