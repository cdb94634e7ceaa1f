#!/usr/bin/env bash
# Sets up, builds the program alone (the tests and benchmarks are built by scripts/test.sh) and
# starts it; arguments go to the program (scripts/run.sh --help lists its options).
set -euo pipefail
cd "$(dirname "$0")/.."
SETUP_PROGRAM_ONLY=1 scripts/setup.sh build
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# One progress line instead of the build's pages; the whole log only when the build fails.
if ! cmake --build build -j"${JOBS:-$(nproc)}" --target spheratron 2>&1 | tee "$log" |
  awk '/^\[ *[0-9]+%\]/ { match($0, /[0-9]+/); p = substr($0, RSTART, RLENGTH) + 0
                          if (p > shown) { shown = p; printf "\rbuilding spheratron: %3d%%", p; fflush() } }
       END { printf "\rbuilding spheratron: done\n" }'; then
  cat "$log" >&2
  echo "run.sh: the build failed" >&2
  exit 1
fi
exec build/spheratron "$@"
