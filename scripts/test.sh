#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build (with the real window and terminal
# tests) and the build with AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
scripts/setup.sh build-asan -DSPHERATRON_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
jobs="${JOBS:-$(nproc)}"
status=0
echo "== tests (release build)"
ctest --test-dir build --output-on-failure -j"$jobs" -LE e2e || status=1
# The real window, sound and terminal run against real time: one at a time, on a quiet machine,
# with one second try for a run that the machine itself held up.
echo "== end-to-end tests (real window, sound, terminal)"
ctest --test-dir build --output-on-failure -L e2e --repeat until-pass:2 || status=1
echo "== tests (AddressSanitizer and UBSan build)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE e2e || status=1
# The real window once more, in the sanitizer build (the system libraries' leaks suppressed by
# name in tests/lsan.supp).
echo "== end-to-end window test (AddressSanitizer and UBSan build)"
ctest --test-dir build-asan --output-on-failure -R '^e2e_window$' --repeat until-pass:2 || status=1
# The parsers of outside bytes under libFuzzer, a minute each; a crash is kept in the corpus.
echo "== fuzzing (libFuzzer, AddressSanitizer and UBSan)"
scripts/fuzz.sh 60 || status=1
exit $status
