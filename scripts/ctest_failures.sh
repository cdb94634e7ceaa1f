#!/usr/bin/env bash
# Prints the gist of every failed test in a ctest log (BUILD-DIR/Testing/Temporary/LastTest.log):
# its name, the lines that say what failed and the end of its output. scripts/test.sh prints
# these again at the end of its run, where a long CI log is read first.
# Usage: scripts/ctest_failures.sh LOG [TITLE]
set -euo pipefail
log=${1:?usage: ctest_failures.sh LOG [TITLE]}
[ -r "$log" ] || { echo "ctest_failures.sh: cannot read $log" >&2; exit 2; }
awk -v title="${2:-}" '
  # Lines that say what went wrong: the e2e scripts failed checks, GoogleTest failures,
  # sanitizer reports and compiler-style errors.
  function telling(line) {
    return line ~ /FAIL|Failure|\[  FAILED  \]|Sanitizer|runtime error|[Ee]rror:|Assertion/
  }
  /^[0-9]+\/[0-9]+ Testing: / { name = $3; n = 0; out = 0; status = ""; next }
  /^Output:$/ { out = 1; getline; next }
  /^<end of output>$/ { out = 0; next }
  out { lines[++n] = $0; next }
  /^Test time = / { took = $4 }
  /^Test (Failed|Not Run)/ { status = $0 }
  /^"[^"]*" end time:/ && status != "" {
    printf "-- %s%s: %s (after %s s)\n", (title == "" ? "" : title ": "), name, status, took
    # Each telling line under the last heading ("== ...") before it, as the scripts print them.
    shown = 0; heading = ""; said = ""
    for (i = 1; i <= n && shown < 40; i++) {
      if (lines[i] ~ /^== /) heading = lines[i]
      if (!telling(lines[i])) continue
      if (heading != "" && heading != said) { print "   " heading; said = heading }
      print "   " lines[i]; shown++
    }
    print "   ... its last lines:"
    for (i = (n > 15 ? n - 14 : 1); i <= n; i++) print "   " lines[i]
    status = ""
  }
' "$log"
