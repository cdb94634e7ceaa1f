#!/usr/bin/env bash
# Fuzzes the parsers of outside bytes (terminal keys, key scripts, console numbers) with libFuzzer
# under AddressSanitizer and UBSan, each for SECONDS (default 60), starting from the seed corpora
# in tests/fuzz/corpus. An input that breaks a target is copied into that target's corpus, where
# the normal test builds replay it from then on; commit it with the fix.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: scripts/fuzz.sh [SECONDS]" >&2
  exit 2
fi
build_dir=build-fuzz
CXX=clang++ cmake -S . -B "$build_dir" -DSPHERATRON_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j"${JOBS:-$(nproc)}" --target fuzz_terminal_keys fuzz_key_script fuzz_console

status=0
for target in terminal_keys key_script console; do
  seeds="tests/fuzz/corpus/$target"
  # What the fuzzer learns goes to a scratch corpus; the seeds in the repository stay as they are.
  work="$build_dir/corpus/$target"
  artifacts="$build_dir/artifacts/$target"
  mkdir -p "$work" "$artifacts"
  rm -f "$artifacts"/*
  echo "== fuzz_$target for ${seconds} s"
  if "$build_dir/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "$seeds" \
    >"$build_dir/fuzz_$target.log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^Done' "$build_dir/fuzz_$target.log" || true
  else
    status=1
    tail -n 40 "$build_dir/fuzz_$target.log"
    for found in "$artifacts"/*; do
      [ -e "$found" ] || continue
      cp "$found" "$seeds/regression-$(basename "$found")"
      echo "fuzz_$target: kept $(basename "$found") as $seeds/regression-$(basename "$found")"
    done
  fi
done
exit $status
