#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build (with the real window and terminal
# tests) and the build with AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
scripts/setup.sh build-asan -DSPHERATRON_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
jobs="$(nproc)"
status=0
echo "== tests (release build)"
ctest --test-dir build --output-on-failure -j"$jobs" || status=1
echo "== tests (AddressSanitizer and UBSan build)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE e2e || status=1
exit $status
