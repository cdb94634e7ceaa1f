#!/usr/bin/env bash
# Installs what the build and the tests need (Debian packages) and builds the program.
# Usage: scripts/setup.sh [build-dir] [extra cmake options...]
# With SETUP_PROGRAM_ONLY=1 (scripts/run.sh) it only configures the build directory: no test
# tools, nothing built.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(g++ cmake make pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev
          libsdl2-dev libx11-dev libpng-dev zlib1g-dev ffmpeg clang-format console-setup-linux xvfb xauth xdotool imagemagick sox tmux
          emscripten node-acorn chromium python3 gzip clang libclang-rt-14-dev x11-utils
          desktop-file-utils man-db)
# node and npm as the machine has them; from Debian where they are missing.
command -v node >/dev/null || PACKAGES+=(nodejs)
command -v npm >/dev/null || PACKAGES+=(npm)

source scripts/packages.bash
install_packages "${PACKAGES[@]}"

# The web page's test driver, exactly as the lock file pins it (no browser download: the test
# uses the Chromium installed above).
[ "${SETUP_PROGRAM_ONLY:-0}" = 1 ] ||
  (cd tests/e2e/web && npm ci --no-audit --no-fund --loglevel=error)

build_dir="${1:-build}"
shift || true
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
[ "${SETUP_PROGRAM_ONLY:-0}" = 1 ] && exit 0
cmake --build "$build_dir" -j"${JOBS:-$(nproc)}"
