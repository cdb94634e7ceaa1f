#!/usr/bin/env bash
# Checks a recording of a simulation run's sound (raw 32-bit float mono samples at 48 kHz, from
# its start): the box's 21 + 21 + 21 chirps at 1000, 2000 and 3000 Hz of 2 to 4 ms, the box
# drawn in 0.3 to 1 s, wall tones of 10 to 20 ms (the front wall's two of 5 to 10 ms each), and
# ball 1 crossing the box along x in 0.3 to 1 s. Shared by the window's and the page's tests.
# Usage: speaker_figures.bash recording.raw
set -uo pipefail
RECORDING=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
source "$(dirname "$0")/tools.bash"
# SPEAKER_ANALYSE names an analysis already built (a caller checking many recordings).
ANALYSE=${SPEAKER_ANALYSE:-}
if [ -z "$ANALYSE" ]; then
  CXX=${CXX:-c++}
  command -v "$CXX" >/dev/null || { echo "FAIL: no C++ compiler to build the analysis"; exit 1; }
  ANALYSE=$WORK/analyse
  "$CXX" -std=c++20 -O2 -o "$ANALYSE" "$(dirname "$0")/audio_analysis.cpp" || exit 1
fi

FAILURES=0

"$ANALYSE" "$RECORDING" >"$WORK/tones" || exit 1
head -n1 "$WORK/tones"

# The box: the first 63 tones; then the walls. A tone's length is checked on its median and on
# the share within the limits: a host that is preempted in the middle of a busy loop (a virtual
# machine losing its processor for a moment) stretches that one tone.
awk '
  function near(f, want) { return f > want * 0.99 && f < want * 1.01 }
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    return n ? a[int((n + 1) / 2)] : 0
  }
  $1 == "tone" { n++; start[n] = $2; len[n] = $3; freq[n] = $4 }
  END {
    for (i = 1; i <= 63 && i <= n; i++) {
      if (near(freq[i], 1193180 / 1193)) f1++
      else if (near(freq[i], 1193180 / 596)) f2++
      else if (near(freq[i], 1193180 / 397)) f3++
      c[i] = len[i]
      if (len[i] >= 2 && len[i] <= 4) cin++
    }
    printf "chirps_1000 %d\nchirps_2000 %d\nchirps_3000 %d\n", f1, f2, f3
    printf "chirp_median_ms %.3f\nchirp_share_in_2_4_ms %.3f\n", median(c, 63), cin / 63
    if (n >= 63) printf "box_s %.3f\n", (start[63] + len[63] - start[1]) / 1000
    for (i = 64; i <= n; i++) {
      if (near(freq[i], 1193180 / 238) || near(freq[i], 1193180 / 149)) {
        fronts++; fr[fronts] = len[i]
        if (len[i] >= 5 && len[i] <= 10) frin++
        continue
      }
      walls++; w[walls] = len[i]
      if (len[i] >= 10 && len[i] <= 20) win++
      if (near(freq[i], 1193180 / 1193)) { xs++; xstart[xs] = start[i] }
    }
    printf "wall_tones %d\nwall_median_ms %.3f\nwall_share_in_10_20_ms %.3f\n", walls, median(w, walls), walls ? win / walls : 0
    printf "front_tones %d\nfront_median_ms %.3f\nfront_share_in_5_10_ms %.3f\n", fronts, median(fr, fronts), fronts ? frin / fronts : 1
    if (xs >= 2) printf "crossing_s %.3f\n", (xstart[2] - xstart[1]) / 1000
  }' "$WORK/tones" >"$WORK/figures"
cat "$WORK/figures"
fig() { awk -v k="$1" '$1 == k { print $2 }' "$WORK/figures"; }

check "chirps at 1000 Hz" "$(fig chirps_1000)" "=" 21
check "chirps at 2000 Hz" "$(fig chirps_2000)" "=" 21
check "chirps at 3000 Hz" "$(fig chirps_3000)" "=" 21
check "median chirp (ms)" "$(fig chirp_median_ms)" ">" 2
check "median chirp (ms)" "$(fig chirp_median_ms)" "<" 4
check "share of chirps of 2 to 4 ms" "$(fig chirp_share_in_2_4_ms)" ">" 0.9
check "box drawn in (s)" "$(fig box_s)" ">" 0.3
check "box drawn in (s)" "$(fig box_s)" "<" 1
check "wall tones heard" "$(fig wall_tones)" ">" 2
check "median wall tone (ms)" "$(fig wall_median_ms)" ">" 10
check "median wall tone (ms)" "$(fig wall_median_ms)" "<" 20
check "share of wall tones of 10 to 20 ms" "$(fig wall_share_in_10_20_ms)" ">" 0.85
if [ "$(fig front_tones)" -gt 0 ]; then
  check "median front wall tone (ms)" "$(fig front_median_ms)" ">" 5
  check "median front wall tone (ms)" "$(fig front_median_ms)" "<" 10
fi
check "ball 1 crosses the box along x in (s)" "$(fig crossing_s)" ">" 0.3
check "ball 1 crosses the box along x in (s)" "$(fig crossing_s)" "<" 1

if ((FAILURES > 0)); then
  echo "speaker figures: $FAILURES check(s) failed"
  grep tone "$WORK/tones" | head -n 100
  exit 1
fi
echo "speaker figures: all checks passed"
