#!/usr/bin/env bash
# Sets up, builds and runs every test, as CI does: the normal build (with the real window and
# terminal tests), the web page, the build with AddressSanitizer and UBSan, the Debian package and
# the fuzzers.
# Usage: scripts/test.sh                     the full run
#        scripts/test.sh --quick [BUILD-DIR]  the quick loop: brings an existing build (build/ by
#                                             default) up to date and runs its unit tests and
#                                             replays; no apt, no fuzzing, no end-to-end or web
#        scripts/test.sh --list               the packages the full run installs, and their sizes
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"

case "${1:-}" in
  --quick)
    build_dir="${2:-build}"
    [ -f "$build_dir/CMakeCache.txt" ] ||
      { echo "test.sh: no build in $build_dir/ (scripts/test.sh or scripts/setup.sh makes one)" >&2
        exit 2; }
    # The build's pages only when it fails.
    if ! log=$(cmake --build "$build_dir" -j"$jobs" 2>&1); then
      echo "$log"
      echo "test.sh: the build in $build_dir/ failed" >&2
      exit 1
    fi
    # The end-to-end scripts need a display, a terminal or a browser and run in real time.
    exec ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" -LE e2e
    ;;
  --list) exec scripts/setup.sh --list test ;;
  "") ;;
  -h | --help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "test.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
esac

scripts/setup.sh build
scripts/setup.sh build-asan -DSPHERATRON_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
status=0
# What failed, a second try's first one too, gathered after each ctest run (the next run in the
# same build writes over its log) and printed again at the very end, where a long CI log is read
# first.
failures=$(mktemp)
# And the sound test's closing figures, which its checks are made on.
export AUDIO_SUMMARY
AUDIO_SUMMARY=$(mktemp)
trap 'rm -f "$failures" "$AUDIO_SUMMARY"' EXIT
run_ctest() {  # run_ctest TITLE BUILD-DIR CTEST-ARGS...
  local title=$1 dir=$2 rc=0
  shift 2
  ctest --test-dir "$dir" --output-on-failure "$@" || rc=1
  scripts/ctest_failures.sh "$dir/Testing/Temporary/LastTest.log" "$title" >>"$failures" || true
  return $rc
}
echo "== tests (release build)"
run_ctest "release build" build -j"$jobs" -LE e2e || status=1
# The page is built here, once, so that its end-to-end test only serves and drives it.
echo "== the web page (build-web/site)"
JOBS=$jobs scripts/web.sh --build-only || status=1
# The real window, sound and terminal run against real time: one at a time, on a quiet machine,
# with one second try for a run that the machine itself held up.
echo "== end-to-end tests (real window, sound, terminal, web page)"
run_ctest "end-to-end" build -L e2e --repeat until-pass:2 || status=1
echo "== tests (AddressSanitizer and UBSan build)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest "sanitizer build" build-asan -j"$jobs" -LE e2e || status=1
# The real window once more, in the sanitizer build (the system libraries' leaks suppressed by
# name in tests/lsan.supp).
echo "== end-to-end window test (AddressSanitizer and UBSan build)"
run_ctest "sanitizer build, end-to-end" build-asan -R '^e2e_window$' --repeat until-pass:2 ||
  status=1
# The Debian package, checked as a distribution would; installed into the machine in CI only
# (status 77: a tool is missing, outside CI only).
echo "== the Debian package"
tests/package/package.sh build || (($? == 77)) || status=1
# The parsers of outside bytes under libFuzzer, a minute each; a crash is kept in the corpus.
echo "== fuzzing (libFuzzer, AddressSanitizer and UBSan)"
scripts/fuzz.sh 60 || status=1
if [ -s "$AUDIO_SUMMARY" ]; then
  echo "== the sound's figures (tests/e2e/audio.sh), each try"
  cat "$AUDIO_SUMMARY"
fi
if [ -s "$failures" ]; then
  echo "== the tests that failed, once more (a test that passed on its second try among them)"
  cat "$failures"
fi
exit $status
