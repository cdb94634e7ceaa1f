#!/usr/bin/env bash
# The window's CPU under Xvfb in each look, side by side: the idle menu and a run (the menu's
# START with the built-in parameters), SECONDS each, for ROUNDS rounds, the looks in turn. Prints
# each measurement as a share of one core, the program's (the time on a processor of all its
# threads: /proc/PID/task/*/schedstat, in nanoseconds, where utime + stime of /proc/PID/stat
# counts in 10 ms ticks) and the X server's beside it, then the medians. A measurement, not a test: the
# figures depend on the machine and its load.
#   bench/window_cpu.sh [BUILD_DIR] [SECONDS] [ROUNDS] [WxH]   (defaults: build, 20, 3, 1280x960)
set -euo pipefail
build=${1:-build}
seconds=${2:-20}
rounds=${3:-3}
size=${4:-1280x960}
program=$build/spheratron
[[ -x $program ]] || { echo "window_cpu.sh: $program is missing: build first" >&2; exit 2; }
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "window_cpu.sh: $tool is missing" >&2; exit 2; }
done
work=$(mktemp -d)
xvfb_pid=""
program_pid=""
finish() {
  [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
export DISPLAY=":$(tr -d '\n' <"$work/display")"

# Nanoseconds on a processor of a process's threads so far (a thread that ended is counted in
# none: the program's threads live as long as it does).
cpu_ns() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{sum += $1} END {printf "%.0f", sum}'
}
# share PID SECONDS: its CPU over the next SECONDS as a percentage of one core.
share() {
  local a b xa xb start end
  a=$(cpu_ns "$1")
  xa=$(cpu_ns "$xvfb_pid")
  start=$(date +%s.%N)
  sleep "$seconds"
  b=$(cpu_ns "$1")
  xb=$(cpu_ns "$xvfb_pid")
  end=$(date +%s.%N)
  awk -v a="$a" -v b="$b" -v xa="$xa" -v xb="$xb" -v s="$start" -v e="$end" \
    'BEGIN{printf "%.3f %.3f", 100 * (b - a) / 1e9 / (e - s), 100 * (xb - xa) / 1e9 / (e - s)}'
}

printf '%-5s %-5s %-5s %10s %10s\n' round look state program% xvfb%
for round in $(seq "$rounds"); do
  for look in sharp crt; do
    "$program" --mute --monitor "$look" --window "$size" </dev/null >/dev/null 2>"$work/stderr" &
    program_pid=$!
    wid=""
    for _ in $(seq 100); do
      wid=$(xdotool search --name '^Spheratron - ' 2>/dev/null | head -n1 || true)
      [[ -n $wid ]] && break
      sleep 0.1
    done
    [[ -n $wid ]] || { echo "window_cpu.sh: no window" >&2; cat "$work/stderr" >&2; exit 1; }
    sleep 2 # the menu drawn, the start's work done
    read -r p x <<<"$(share "$program_pid")"
    printf '%-5s %-5s %-5s %10s %10s\n' "$round" "$look" menu "$p" "$x" | tee -a "$work/figures"
    xdotool windowfocus --sync "$wid" 2>/dev/null || true
    xdotool key --clearmodifiers 3
    sleep 2 # into the run
    read -r p x <<<"$(share "$program_pid")"
    printf '%-5s %-5s %-5s %10s %10s\n' "$round" "$look" run "$p" "$x" | tee -a "$work/figures"
    kill "$program_pid" && wait "$program_pid" 2>/dev/null || true
    program_pid=""
    for _ in $(seq 50); do
      xdotool search --name '^Spheratron - ' >/dev/null 2>&1 || break
      sleep 0.1
    done
  done
done
echo "medians (% of a core):"
for look in sharp crt; do
  for state in menu run; do
    awk -v l="$look" -v s="$state" 'BEGIN {n = 0} $2 == l && $3 == s {p[n] = $4; x[n] = $5; n++}
      function median(v, n,   i, j, t) {
        for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (v[j] < v[i]) {t = v[i]; v[i] = v[j]; v[j] = t}
        return (n % 2) ? v[(n - 1) / 2] : (v[n / 2 - 1] + v[n / 2]) / 2
      }
      END {printf "%-5s %-5s program %.3f  xvfb %.3f\n", l, s, median(p, n), median(x, n)}' "$work/figures"
  done
done
