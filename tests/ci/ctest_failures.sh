#!/usr/bin/env bash
# scripts/ctest_failures.sh on the log of a real ctest run: a passed test is not named; a failed
# one is, with its failed checks under their heading; a test that timed out and one that failed
# before passing on its second try are named too.
set -uo pipefail
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/ctest_failures.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(fixture NONE)
enable_testing()
add_test(NAME passes COMMAND sh -c "echo 'ok: all fine'")
add_test(NAME checks COMMAND sh -c "echo '== run 1 (pulse, quiet)'; echo 'ok: exit status (0 = 0)'; echo '== run 2 (pulse, loaded)'; echo 'FAIL: worst onset (7.2, wanted < 5)'; echo 'audio test: 1 check(s) failed'; exit 1")
add_test(NAME hangs COMMAND sh -c "echo 'waiting'; sleep 10")
set_tests_properties(hangs PROPERTIES TIMEOUT 1)
add_test(NAME second_try COMMAND sh -c "if [ -e tried ]; then echo passed; else touch tried; echo '[  FAILED  ] Timeline.Case'; exit 1; fi")
CMAKE
cmake -S "$work" -B "$work/b" >/dev/null || { echo "FAIL: the fixture did not configure"; exit 1; }
ctest --test-dir "$work/b" --repeat until-pass:2 >/dev/null 2>&1
"$script" "$work/b/Testing/Temporary/LastTest.log" "fixture" >"$work/out"
status=$?
cat "$work/out"

failures=0
expect() {  # expect WHAT PATTERN COUNT
  local got
  got=$(grep -c -e "$2" "$work/out")
  if [ "$got" -eq "$3" ]; then
    echo "ok: $1"
  else
    echo "FAIL: $1 (lines matching '$2': $got, wanted $3)"
    failures=$((failures + 1))
  fi
}
[ "$status" -eq 0 ] || { echo "FAIL: status $status"; failures=$((failures + 1)); }
expect "a passed test is not named" "passes" 0
expect "a failed test is named, each try" "^-- fixture: checks: Test Failed" 2
expect "its failed check is shown" "^   FAIL: worst onset (7.2, wanted < 5)" 4
expect "under the heading of its run" "^   == run 2 (pulse, loaded)" 4
expect "a heading without a failed check is left out of the gist" "^   == run 1" 2
expect "a timed-out test is named" "^-- fixture: hangs: Test Failed" 2
expect "a test that failed before passing is named once" "^-- fixture: second_try: Test Failed" 1
expect "its GoogleTest failure is shown" "\[  FAILED  \] Timeline.Case" 2
((failures == 0))
