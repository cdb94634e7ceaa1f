#!/usr/bin/env bash
# The terminal behind a slow link (a modem, a poor SSH connection): a 200 x 60 run on a
# pseudo-terminal read at 7 KB/s keeps the emulated machine's pace within 5% of real time over
# 20 s, as the program's pace log tells (the emulated clock when the run started and when the key
# that ended it came). The pictures wait for the link, the machine does not.
# Usage: terminal_slow_link.sh path/to/spheratron
set -uo pipefail
PROGRAM=$(realpath "$1")
source "$(dirname "$0")/tools.bash"
need_tools python3

LINK_BYTES_PER_SECOND=7000
RUN_SECONDS=20

result=$(python3 "$(dirname "$0")/slow_link.py" "$PROGRAM" 200 60 "$LINK_BYTES_PER_SECOND" \
  "$RUN_SECONDS" 2>&1)
echo "$result"
read -r _ real _ emulated < <(grep '^real_ms' <<<"$result")
if [ -z "${real:-}" ]; then
  echo "FAIL: no pace figures"
  exit 1
fi
check "the run took the time asked for (ms)" "$real" ">" $((RUN_SECONDS * 1000 - 500))
check "emulated time over real time, 200 x 60 at 7 KB/s" \
  "$(awk -v e="$emulated" -v r="$real" 'BEGIN { printf "%.3f", e / r }')" ">" 0.95
check "emulated time over real time, 200 x 60 at 7 KB/s" \
  "$(awk -v e="$emulated" -v r="$real" 'BEGIN { printf "%.3f", e / r }')" "<" 1.05
read -r _ bytes _ _ _ rate < <(grep '^bytes' <<<"$result")
check "the link was kept busy (bytes a second)" "$rate" ">" $((LINK_BYTES_PER_SECOND / 2))

if ((FAILURES > 0)); then
  echo "$FAILURES check(s) failed"
  exit 1
fi
echo "all slow-link checks passed"
