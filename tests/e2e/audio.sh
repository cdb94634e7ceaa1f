#!/usr/bin/env bash
# Records the sound of the default simulation run, many times, on a quiet machine and then with
# every core loaded by other processes, three ways:
#  - through a real PulseAudio server started here (private sockets in the test's folder, a null
#    sink, its monitor recorded in real time by parec), as a desktop plays it; a short 12 kHz
#    marker played beside the program at the key press tells how soon the first chirp follows;
#  - the same through PipeWire's PulseAudio service (the daemon, its session manager and the
#    service, on a private bus), which most desktops now run instead;
#  - through SDL's disk audio driver into a FIFO, each buffer as it goes (audio_unbuffered.so),
#    recorded in real time by audio_recorder with the silences a sound card would have played
#    while the program kept the device's thread asleep.
# The server and both recorders run at real-time priority where the system allows it (root, as
# in CI), as a desktop runs its sound server and as a sound card plays: a loaded host then tests
# the program, not the stand-ins. Where it does not, the loaded runs through a server are left
# out. Run as root, the program's own sound thread gets real-time priority too. Then the program
# as a desktop user runs it (root is needed to set it up): a user account of its own, made here
# and removed at the end, with its own PulseAudio, on a private system bus with rtkit and polkit
# and a polkit rule that lets that user's threads be made real-time, as a desktop grants it to the
# user of its active session. Its loaded runs are counted; during each, the program's sound thread
# must show a real-time policy (chrt -p), and without rtkit the program must say once on standard
# error that its priority was refused. A run through a server that fails while its recorder, the
# machine or the server was starved (outside_cause says how that is told) says so and is tried
# once more.
# Every recording must have the figures of speaker_figures.bash; every tone must last within 10%
# of the median tone of its kind (box chirps, wall tones); and every tone's onset must lie within
# ONSET_LIMIT_MS of its due time in the headless runner's WAV of the same keys, after the run's
# median offset (audio_compare): the sound follows the emulated clock whatever the device and
# the server did between the tones. Through PulseAudio the first chirp comes within
# FIRST_CHIRP_LIMIT_MS of the marker.
# Usage: audio.sh path/to/spheratron path/to/spheratron-headless
# AUDIO_RUNS quiet runs of each kind (default 10, in CI 2), AUDIO_LOADED_RUNS loaded runs
# (default 3, in CI 1), AUDIO_USER_RUNS loaded runs through the desktop user's PulseAudio with the
# program as that user (default 3, in CI 4; 0 leaves the desktop user out); AUDIO_TONES=file appends
# every run's tones there ("run N KIND LOAD" before each run's), AUDIO_SUMMARY=file appends the
# closing figures. The helper programs come from E2E_TOOLS_DIR (CMake builds them into
# build/tests/e2e; that folder beside the program's by default).
set -uo pipefail
PROGRAM=$1
HEADLESS=$2
WORK=$(mktemp -d)
source "$(dirname "$0")/xvfb.bash"
TOOLS=${E2E_TOOLS_DIR:-$(dirname "$PROGRAM")/../tests/e2e}
# AUDIO_KINDS picks the ways to record (default all three: pulse, pipewire, disk),
# AUDIO_LOADED_KINDS those of the loaded runs (default the same; in CI pulse and disk).
KINDS=${AUDIO_KINDS:-pulse pipewire disk}
if [ "${CI:-}" = true ]; then
  LOADED_KINDS=${AUDIO_LOADED_KINDS:-pulse disk}
else
  LOADED_KINDS=${AUDIO_LOADED_KINDS:-$KINDS}
fi
need_tools Xvfb xdotool import convert awk nproc sox setsid pactl parec pacat
case " $KINDS $LOADED_KINDS " in *" pulse "*) need_tools pulseaudio ;; esac
case " $KINDS $LOADED_KINDS " in
  *" pipewire "*) need_tools pipewire wireplumber pipewire-pulse dbus-run-session ;;
esac
for tool in audio_analysis audio_compare audio_recorder audio_unbuffered.so; do
  [ -e "$TOOLS/$tool" ] || { echo "FAIL: $TOOLS/$tool is not built (cmake --build builds it)"; exit 1; }
done
ANALYSE=$TOOLS/audio_analysis
# AUDIO_SHOWN_RUNS: the runs (KIND:LOAD) whose misses are shown and not counted (none by
# default): every run counts, in CI too. A run through a server that fails while the recorder, the
# machine or the server was starved, as the test measures it (outside_cause), says so and is tried
# once more; where the second try fails starved again, its misses are shown with the cause, not
# counted.
if [ "${CI:-}" = true ]; then
  RUNS=${AUDIO_RUNS:-2}
  LOADED_RUNS=${AUDIO_LOADED_RUNS:-1}
  SHOWN_RUNS=${AUDIO_SHOWN_RUNS-}
  USER_RUNS=${AUDIO_USER_RUNS:-4}
else
  RUNS=${AUDIO_RUNS:-10}
  LOADED_RUNS=${AUDIO_LOADED_RUNS:-3}
  SHOWN_RUNS=${AUDIO_SHOWN_RUNS-}
  USER_RUNS=${AUDIO_USER_RUNS:-3}
fi
# The program as root may take a real-time priority; the desktop user's program asks rtkit for it
# (AS_USER runs it as that user, RUN_PROGRAM a copy that user may run).
AS_USER=()
RUN_PROGRAM=$PROGRAM
RTKIT_DAEMON=/usr/libexec/rtkit-daemon
POLKITD=/usr/lib/polkit-1/polkitd
if ((USER_RUNS > 0)); then
  need_tools useradd userdel dbus-daemon dbus-send setpriv unshare chrt
  for tool in "$RTKIT_DAEMON" "$POLKITD"; do
    [ -x "$tool" ] || missing_tool "$tool"
  done
fi
# Whether this system lets the sound server and the recorders run in real time (root, or a limit
# for real-time priority), as a desktop's sound server runs through rtkit. Without it, every core
# busy starves the stand-ins, not the program: the server hands the recorder its sink with gaps
# (a wall tone heard in two), whatever the program wrote. The loaded runs through a server are
# then left out, and the line says so.
REAL_TIME=no
chrt -r 5 true 2>/dev/null && REAL_TIME=yes
echo "real-time priority for the sound server and the recorders: $REAL_TIME"
# Every onset lies within 5 ms of the run's median offset, through either; through PulseAudio the
# first chirp, due 24 ms after the key on the emulated clock, comes within 40 ms of the marker.
ONSET_LIMIT_MS=5
FIRST_CHIRP_LIMIT_MS=40
# The program's stream, started by a timer at the first chirp's due time, starts within this.
START_LATE_LIMIT_MS=3
# How late after its due time a change may come and still be placed at it (the PulseAudio
# device's margin).
CHANGE_MARGIN_MS=6

RECORDER_PID=""
SERVER_PID=""
# A server runs in a process group of its own (PipeWire's is three daemons and a bus), ended
# whole before the next server or the cleanup.
stop_server() {
  [ -n "$SERVER_PID" ] || return 0
  stop_group "$SERVER_PID"
  SERVER_PID=""
}
# The desktop user's system services (its bus, polkitd, rtkit), each a process group of its own,
# and the user: whatever of theirs this script made is gone at its end.
DESKTOP_USER=""
DESKTOP_DIR=$WORK/desktop
DESKTOP_GROUPS=()
DESKTOP_RULE=""  # a rule put into polkit's own folder where no private one could be mounted
RTKIT_PID=""
stop_desktop() {
  local pid
  for pid in "${DESKTOP_GROUPS[@]}"; do
    stop_group "$pid"
  done
  DESKTOP_GROUPS=()
  RTKIT_PID=""
  [ -n "$DESKTOP_RULE" ] && rm -f "$DESKTOP_RULE"
  DESKTOP_RULE=""
  if [ -n "$DESKTOP_USER" ]; then
    userdel "$DESKTOP_USER" 2>/dev/null || echo "FAIL: could not remove the user $DESKTOP_USER"
    DESKTOP_USER=""
  fi
}
trap 'stop_load; stop_run; stop_server; stop_desktop; cleanup' EXIT

start_xvfb || exit 1
mkfifo "$WORK/audio.fifo" || exit 1

# The same keys offline: every tone at its due time on the emulated clock.
printf 'key 3\nwait 6000\n' >"$WORK/run.keys"
"$HEADLESS" --keys "$WORK/run.keys" --audio "$WORK/due.wav" -q >/dev/null
check "headless runner's status for the offline WAV" "$?" "=" 3

# The private sound servers: their sockets, state and configuration in the test's folder, a null
# sink at the synthesis's rate whose monitor is recorded. Each runs at a desktop's priority: it
# schedules itself in real time where it may (as root, or through rtkit), as desktops run it.
# Waited for until its sink is there.
wait_for_sink() {  # wait_for_sink NAME LOG
  local i
  for i in $(seq 100); do
    pactl list short sinks 2>/dev/null | awk '$2 == "rec" { found = 1 } END { exit !found }' &&
      return 0
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "FAIL: the $1 server did not start"
  cat "$2"
  stop_server
  return 1
}
start_pulse() {
  local dir=$WORK/pulse
  mkdir -p "$dir"
  HOME=$dir XDG_RUNTIME_DIR=$dir XDG_CONFIG_HOME=$dir setsid pulseaudio -n --daemonize=no \
    --high-priority=yes --realtime=yes --exit-idle-time=-1 \
    -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
    -L "module-null-sink sink_name=rec rate=48000 channels=1 format=float32le" \
    >"$WORK/pulse.log" 2>&1 &
  SERVER_PID=$!
  export PULSE_SERVER=unix:$dir/native PULSE_SINK=rec
  wait_for_sink PulseAudio "$WORK/pulse.log"
}
# PipeWire as desktops run it: the daemon, its session manager and its PulseAudio service, on a
# private session bus; the null sink is one of the daemon's own nodes.
start_pipewire() {
  local dir=$WORK/pipewire
  mkdir -p "$dir/run" "$dir/config/pipewire/pipewire.conf.d"
  chmod 700 "$dir/run"
  cat >"$dir/config/pipewire/pipewire.conf.d/rec.conf" <<'CONF'
context.objects = [
  { factory = adapter
    args = {
      factory.name = support.null-audio-sink
      node.name = "rec"
      media.class = "Audio/Sink"
      object.linger = true
      audio.position = [ MONO ]
      audio.rate = 48000
    }
  }
]
CONF
  HOME=$dir XDG_RUNTIME_DIR=$dir/run XDG_CONFIG_HOME=$dir/config setsid dbus-run-session -- \
    bash -c 'pipewire & sleep 0.3; wireplumber & pipewire-pulse & wait' >"$WORK/pipewire.log" 2>&1 &
  SERVER_PID=$!
  export PULSE_SERVER=unix:$dir/run/pulse/native PULSE_SINK=rec
  wait_for_sink PipeWire "$WORK/pipewire.log"
}
# The desktop: a user of its own, and a private system bus with polkitd and rtkit-daemon on it.
# Both daemons find the bus by DBUS_SYSTEM_BUS_ADDRESS (libdbus and GDBus read it); polkitd reads
# its rules from fixed folders, so it runs in a mount namespace of its own with the test's folder
# of rules over /etc/polkit-1/rules.d (where no namespace can be made, the rule goes into that
# folder under a name of the test's and is removed at the end). The rule grants rtkit's actions
# to that user, as polkit's defaults grant them to the user of an active desktop session. rtkit
# sets its own file-size limit to 0: its log goes through a pipe, never straight to a file.
bus_has() {  # bus_has NAME: the private system bus has a service of that name
  dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}
wait_for_bus_name() {  # wait_for_bus_name NAME LOG
  local i
  for i in $(seq 100); do
    bus_has "$1" && return 0
    sleep 0.1
  done
  echo "FAIL: $1 did not come on the private system bus"
  cat "$2"
  return 1
}
start_desktop() {
  DESKTOP_USER=spheratron-audio-$$
  if ! useradd --system --user-group --no-create-home --home-dir /nonexistent \
    --shell /usr/sbin/nologin "$DESKTOP_USER" >"$WORK/useradd.log" 2>&1; then
    miss "the desktop user could not be made: $(cat "$WORK/useradd.log")"
    DESKTOP_USER=""
    return 1
  fi
  # The user reaches its folder, the bus and the program's copy; nothing else of the test's.
  chmod 711 "$WORK"
  mkdir -p "$DESKTOP_DIR/bus" "$DESKTOP_DIR/rules" "$DESKTOP_DIR/home"
  chmod 755 "$DESKTOP_DIR" "$DESKTOP_DIR/bus" "$DESKTOP_DIR/rules"
  chown "$DESKTOP_USER:" "$DESKTOP_DIR/home"
  chmod 700 "$DESKTOP_DIR/home"
  install -m 755 "$PROGRAM" "$DESKTOP_DIR/spheratron"
  cat >"$DESKTOP_DIR/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$DESKTOP_DIR/bus/system</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
CONF
  setsid dbus-daemon --config-file="$DESKTOP_DIR/bus.conf" --nofork >"$WORK/bus.log" 2>&1 &
  DESKTOP_GROUPS+=($!)
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$DESKTOP_DIR/bus/system
  wait_for_bus_name org.freedesktop.DBus "$WORK/bus.log" || return 1
  local rule=$DESKTOP_DIR/rules/50-spheratron-audio.rules
  cat >"$rule" <<RULE
// The test's desktop user may have its threads made real-time, as an active session's user.
polkit.addRule(function(action, subject) {
  if (action.id.indexOf("org.freedesktop.RealtimeKit1.") == 0 && subject.user == "$DESKTOP_USER") {
    return polkit.Result.YES;
  }
});
RULE
  if unshare --mount true 2>/dev/null; then
    setsid unshare --mount sh -c 'mount --bind "$1" /etc/polkit-1/rules.d && exec "$2"' sh \
      "$DESKTOP_DIR/rules" "$POLKITD" >"$WORK/polkitd.log" 2>&1 &
  else
    DESKTOP_RULE=/etc/polkit-1/rules.d/49-$DESKTOP_USER.rules
    cp "$rule" "$DESKTOP_RULE"
    setsid "$POLKITD" >"$WORK/polkitd.log" 2>&1 &
  fi
  DESKTOP_GROUPS+=($!)
  wait_for_bus_name org.freedesktop.PolicyKit1 "$WORK/polkitd.log" || return 1
  start_rtkit || return 1
  echo "the desktop user $DESKTOP_USER: a private system bus, polkitd and rtkit-daemon"
}
start_rtkit() {
  setsid bash -c '"$1" --stderr 2>&1 >/dev/null | cat' bash "$RTKIT_DAEMON" >>"$WORK/rtkit.log" &
  RTKIT_PID=$!
  DESKTOP_GROUPS+=("$RTKIT_PID")
  wait_for_bus_name org.freedesktop.RealtimeKit1 "$WORK/rtkit.log"
}
# The desktop user's own PulseAudio, which asks rtkit for its own threads' priority as on a
# desktop; its sockets in the user's folder, reached by the root recorder through anonymous auth.
start_desktop_pulse() {
  local dir=$DESKTOP_DIR/home
  setsid setpriv --reuid="$DESKTOP_USER" --regid="$DESKTOP_USER" --init-groups \
    env HOME="$dir" XDG_RUNTIME_DIR="$dir" XDG_CONFIG_HOME="$dir" pulseaudio -n --daemonize=no \
    --high-priority=yes --realtime=yes --exit-idle-time=-1 \
    -L "module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
    -L "module-null-sink sink_name=rec rate=48000 channels=1 format=float32le" \
    >"$WORK/pulse.log" 2>&1 &
  SERVER_PID=$!
  export PULSE_SERVER=unix:$dir/native PULSE_SINK=rec
  wait_for_sink "the desktop user's PulseAudio" "$WORK/pulse.log" || return 1
  echo "the desktop user's PulseAudio: $(thread_policies "$SERVER_PID")"
}
# Without rtkit (ended here), the desktop user's program plays on and says once on standard
# error that its sound thread's priority was refused.
without_rtkit() {
  echo "== without rtkit (desktop)"
  stop_group "$RTKIT_PID"
  start_desktop_pulse || { miss "no PulseAudio server of the desktop user"; return; }
  SDL_AUDIODRIVER=pulseaudio "${AS_USER[@]}" "$RUN_PROGRAM" >"$WORK/stdout" 2>&1 </dev/null &
  PROGRAM_PID=$!
  if find_window; then
    press 3
    local i
    for i in $(seq 50); do
      grep -q 'real-time priority' "$WORK/stdout" && break
      sleep 0.1
    done
    echo "the program's threads: $(thread_policies "$PROGRAM_PID")"
    press space
    sleep 0.3
    press 4
    wait_for_exit
    check "exit status" "$EXIT_STATUS" "=" 0
  else
    stop_run
  fi
  sed 's/^/  stderr: /' "$WORK/stdout"
  check "lines on standard error saying the priority was refused" \
    "$(grep -c '^spheratron: real-time priority for the sound thread refused' "$WORK/stdout")" "=" 1
  stop_server
}

# The marker: 10 ms of 12 kHz at half scale.
sox -n -r 48000 -c 1 -t raw -e floating-point -b 32 -L "$WORK/marker.raw" synth 0.01 sine 12000 \
  vol 0.5 || { echo "FAIL: could not make the marker"; exit 1; }

stop_recorder() {
  [ -n "$RECORDER_PID" ] && kill "$RECORDER_PID" 2>/dev/null && wait "$RECORDER_PID" 2>/dev/null
  RECORDER_PID=""
}
# A run that went wrong ends here, so that the next run's recording hears no other program.
stop_run() {
  [ -n "$PROGRAM_PID" ] && kill "$PROGRAM_PID" 2>/dev/null && wait "$PROGRAM_PID" 2>/dev/null
  PROGRAM_PID=""
  stop_recorder
}

# The run itself: the menu, "3" (with the marker through PulseAudio), the box and a few seconds
# of flight, a key, "4".
play_run() {  # play_run KIND
  find_window || { stop_run; return 1; }
  # Who waited for a core is counted from here; read before the marker, which the key follows
  # at once.
  [ "$1" != disk ] && sched_snapshot >"$WORK/sched.before"
  # The marker and the key are the test's own instruments: in real time where the system lets
  # them, so that a busy host delays neither (the key's way through the X server stays an
  # ordinary desktop's).
  local rt=()
  [ "$REAL_TIME" = yes ] && rt=(chrt -f 10)
  if [ "$1" != disk ]; then
    "${rt[@]}" pacat --raw --format=float32le --rate=48000 --channels=1 --latency-msec=5 \
      "$WORK/marker.raw" &
  fi
  "${rt[@]}" xdotool key --clearmodifiers 3
  if [ -n "$CHECK_POLICY" ]; then
    # The sound has started (the box's chirps): the program's sound thread, libpulse's main
    # loop, runs in real time.
    sleep 1
    local policies rt=0
    policies=$(thread_policies "$PROGRAM_PID")
    echo "the program's threads: $policies"
    [[ "$policies" == *"SCHED_RR"* || "$policies" == *"SCHED_FIFO"* ]] && rt=1
    # Counted even in a run shown only: the priority is the program's own doing.
    local shown=$SHOWN_ONLY
    SHOWN_ONLY=""
    check "the sound thread in real time (SCHED_RR or SCHED_FIFO)" "$rt" "=" 1
    # The program's own thread, which posts the speaker's changes, at a high ordinary priority.
    check "the program's own thread's nice level" \
      "$(sed 's/.*) //' "/proc/$PROGRAM_PID/stat" 2>/dev/null | awk '{ print $17 }')" "<" 0
    SHOWN_ONLY=$shown
    sleep 3
  else
    sleep 4
  fi
  if [ "$1" != disk ]; then
    sched_snapshot >"$WORK/sched.after"
    sched_waits
  fi
  press space
  sleep 0.3
  press 4
  wait_for_exit
  check "exit status" "$EXIT_STATUS" "=" 0
}

# thread_policies PID: each thread's name and scheduling policy, as chrt -p tells them.
thread_policies() {
  local task
  for task in /proc/"$1"/task/*; do
    printf '%s:%s(nice %s) ' "$(cat "$task/comm" 2>/dev/null)" \
      "$(chrt -p "${task##*/}" 2>/dev/null | awk -F': ' 'NR == 1 { print $2 }')" \
      "$(sed 's/.*) //' "$task/stat" 2>/dev/null | awk '{ print $17 }')"
  done
}
CHECK_POLICY=""
RECORDER_SHORT_MS=0
# The program's pace log (SPHERATRON_PACE_LOG) in runs through a server: the stream's lead, and
# each time the server said the stream ran dry.
PACE_LOG=$WORK/pace.log
# Who waited for a core during a run: each thread's time runnable but not running
# (/proc/PID/task/TID/schedstat, second field, ns) of the program, the server and the recorder,
# and the machine's stolen time (a virtual machine's host ran something else), sampled at the
# key and before the run ends.
sched_snapshot() {
  local who pid task
  for who in program:$PROGRAM_PID server:$SERVER_PID recorder:$RECORDER_PID; do
    pid=${who#*:}
    [ -n "$pid" ] || continue
    for task in /proc/"$pid"/task/*; do
      [ -r "$task/schedstat" ] || continue
      echo "${who%%:*} ${task##*/} $(tr ' ' _ <"$task/comm") $(awk '{ print $2 }' "$task/schedstat")"
    done
  done
  awk '$1 == "cpu" { print "machine 0 steal", $9 * 10000000 }' /proc/stat
}
SCHED_WAITS=""
SOUND_THREAD_WAIT_MS=""
STOLEN_MS=""
# Time stolen from the virtual machine's cores by its host over a run (all cores), beyond which
# the machine itself may have been starved: 0-90 ms in most runs here, at times 150-360 ms.
STOLEN_LIMIT_MS=150
sched_waits() {
  SCHED_WAITS=$(awk '
    NR == FNR { before[$1 " " $2] = $4; next }
    ($1 " " $2) in before {
      d = ($4 - before[$1 " " $2]) / 1e6
      if ($1 == "program") printf "program %s %.1f ms; ", $3, d
      else if (!($1 in worst) || d > worst[$1]) { worst[$1] = d; name[$1] = $3 }
    }
    END { for (w in worst) printf "%s %s %.1f ms; ", w, name[w], worst[w] }' \
    "$WORK/sched.before" "$WORK/sched.after")
  echo "longest wait for a core (runnable, not running) over the run, by whom: $SCHED_WAITS"
  # The program's sound thread is libpulse's main loop.
  SOUND_THREAD_WAIT_MS=$(sed -n 's/.*program threaded-ml \([0-9.]*\) ms.*/\1/p' <<<"$SCHED_WAITS")
  STOLEN_MS=$(sed -n 's/.*machine steal \([0-9.]*\) ms.*/\1/p' <<<"$SCHED_WAITS")
}

record_disk() {
  rm -f "$WORK/audio.raw"
  local rt=()
  [ "$REAL_TIME" = yes ] && rt=(chrt -r 5)
  "${rt[@]}" "$TOOLS/audio_recorder" "$WORK/audio.fifo" "$WORK/audio.raw" >"$WORK/recorder.log" 2>&1 &
  RECORDER_PID=$!
  # A sanitizer build lets the library that unbuffers the recording come before its runtime.
  LD_PRELOAD=$TOOLS/audio_unbuffered.so ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/audio.fifo" "$PROGRAM" >"$WORK/stdout" 2>&1 \
    </dev/null &
  PROGRAM_PID=$!
  play_run disk || return 1
  # The recorder ends when the program closes its sound device.
  local i
  for i in $(seq 50); do
    kill -0 "$RECORDER_PID" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$RECORDER_PID" 2>/dev/null; then
    echo "FAIL: the recorder did not end with the program"
    stop_run
    return 1
  fi
  wait "$RECORDER_PID"
  local recorder_status=$?
  RECORDER_PID=""
  cat "$WORK/recorder.log"
  check "recorder's exit status" "$recorder_status" "=" 0
}

# An idle null sink renders two seconds ahead at a time; once a stream asks for a low latency
# (the recorder does), it keeps playing what it rendered until that runs out, and every stream
# started meanwhile is heard that much late, each stream from its first sample on. A desktop's
# sink plays new sound at once: the program starts once the sink has settled.
settle_sink() {
  local i latency
  for i in $(seq 50); do
    latency=$(pactl list sinks | awk '$1 == "Latency:" { print $2; exit }')
    [ -n "$latency" ] && ((latency < 50000)) && return 0
    sleep 0.1
  done
  echo "FAIL: the sink's latency did not come down (${latency:-unknown} us)"
  stop_recorder
  return 1
}

record_server() {
  rm -f "$WORK/audio.raw"
  # The recorder is the sound card's stand-in: in real time where the system lets it, so that a
  # busy host makes it lose nothing.
  local rt=()
  [ "$REAL_TIME" = yes ] && rt=(chrt -r 5)
  "${rt[@]}" parec -d rec.monitor --raw --format=float32le --rate=48000 --channels=1 \
    --latency-msec=5 >"$WORK/audio.raw" 2>"$WORK/recorder.log" &
  RECORDER_PID=$!
  settle_sink || return 1
  local started=$EPOCHREALTIME
  rm -f "$PACE_LOG"
  SDL_AUDIODRIVER=pulseaudio SPHERATRON_PACE_LOG=$PACE_LOG "${AS_USER[@]}" "$RUN_PROGRAM" \
    >"$WORK/stdout" 2>&1 </dev/null &
  PROGRAM_PID=$!
  play_run server || return 1
  # The sink hands its monitor what it played in blocks: the recording is whole once it covers
  # the time since it started.
  local i size elapsed
  for i in $(seq 50); do
    size=$(stat -c %s "$WORK/audio.raw")
    elapsed=$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%d", (b - a - 0.1) * 48000 * 4 }')
    ((size >= elapsed)) && break
    sleep 0.1
  done
  # What the recorder lost (not scheduled in time, the server dropped what it had recorded for
  # it), in ms: a starved recorder, not the program.
  RECORDER_SHORT_MS=$(((elapsed - size) / 192))
  ((RECORDER_SHORT_MS > 0)) || RECORDER_SHORT_MS=0
  stop_recorder
}

# Every tone of a recording against the median of its kind: the first 63 are the box's chirps,
# then the walls' tones. The front wall's two tones (5000 then 8000 Hz, 5000 passes each) count
# as one wall tone: where one pitch hands over to the next is the analysis's guess, their sum is
# not.
spread() {
  awk '
    function near(f, want) { return f > want * 0.99 && f < want * 1.01 }
    function median(a, n,   s, i, j, t) {
      for (i = 1; i <= n; i++) s[i] = a[i]
      for (i = 2; i <= n; i++) { t = s[i]; for (j = i - 1; j >= 1 && s[j] > t; j--) s[j + 1] = s[j]; s[j + 1] = t }
      return n ? s[int((n + 1) / 2)] : 0
    }
    function outside(a, n, m,   i, k) {
      for (i = 1; i <= n; i++) if (a[i] < 0.9 * m || a[i] > 1.1 * m) k++
      return k + 0
    }
    $1 == "tone" {
      t++
      if (t <= 63) { chirps++; c[chirps] = $3 }
      else if (near($4, 1193180 / 238)) { fronts++; front_start = $2 }
      else if (near($4, 1193180 / 149) && front_start != "") { walls++; w[walls] = $2 + $3 - front_start; front_start = "" }
      else { walls++; w[walls] = $3 }
    }
    END {
      cm = median(c, chirps); wm = median(w, walls)
      printf "chirps %d median_ms %.3f outside %d walls %d median_ms %.3f outside %d front_pairs %d\n",
        chirps, cm, outside(c, chirps, cm), walls, wm, outside(w, walls, wm), fronts
    }' "$1"
}

TOTAL_OUTSIDE=0
WORST=()
RETRIED=()
STARVED=()
LEAD_GROWTHS=0
# One run and its checks: one_run N KIND LOAD (record, the recording's figures and tones).
one_run() {
  local record=record_server
  [ "$2" = disk ] && record=record_disk
  "$record" || { miss "the run did not end as it should"; return; }
  DRY_WHILE_SOUNDING=0
  START_LATE_MS=""
  LATEST_CHANGE_MS=0
  if [ "$2" != disk ] && [ -s "$PACE_LOG" ]; then
    # The stream's lead as the program's pace log tells it: at start, and each growth.
    echo "the stream's lead: $(grep '^speaker_lead_ms' "$PACE_LOG" | tr '\n' ';')"
    [ "$2" = desktop ] && LEAD_GROWTHS=$((LEAD_GROWTHS + $(grep -c 'after_underrun' "$PACE_LOG")))
    # The stream's start after the menu's silence, and each time the server said it ran dry.
    grep -E "^speaker_(wake|start|underrun)" "$PACE_LOG" | sed 's/^/  /'
    # The changes the program's own thread posted late (held up), the latest of them.
    LATEST_CHANGE_MS=$(awk '$1 == "speaker_change_late" { n++; if ($5 > w) w = $5 }
      END { printf "%.1f", w; if (n) printf " (%d changes more than 2 ms late)", n > "/dev/stderr" }' \
      "$PACE_LOG" 2>"$WORK/late")
    echo "the latest change the program posted after its due time: ${LATEST_CHANGE_MS} ms$(cat "$WORK/late")"
    DRY_WHILE_SOUNDING=$(grep -c '^speaker_underrun sounding' "$PACE_LOG")
    START_LATE_MS=$(awk '$1 == "speaker_start" { print $5; exit }' "$PACE_LOG")
    rm -f "$PACE_LOG"
  fi
  if ! SPEAKER_ANALYSE=$ANALYSE bash "$(dirname "$0")/speaker_figures.bash" "$WORK/audio.raw" \
    >"$WORK/figures"; then
    # Its failed checks count as this run's.
    local figure_misses
    figure_misses=$(grep -c '^FAIL: ' "$WORK/figures")
    ((figure_misses > 0)) || figure_misses=1
    if [ -n "$SHOWN_ONLY" ]; then
      sed "s/^FAIL: /missed, shown and not counted ($SHOWN_ONLY): /" "$WORK/figures"
      SHOWN_MISSES=$((SHOWN_MISSES + figure_misses))
    else
      cat "$WORK/figures"
      FAILURES=$((FAILURES + figure_misses))
    fi
  fi
  "$ANALYSE" "$WORK/audio.raw" >"$WORK/tones"
  if [ -n "${AUDIO_TONES:-}" ]; then
    { echo "run $1 $2 $3"; cat "$WORK/tones"; } >>"$AUDIO_TONES"
  fi
  local line
  line=$(spread "$WORK/tones")
  echo "$line"
  local chirps_out walls_out
  read -r _ _ _ _ _ chirps_out _ _ _ _ _ walls_out _ <<<"$line"
  check "chirps outside 10% of their median" "$chirps_out" "=" 0
  check "wall tones outside 10% of their median" "$walls_out" "=" 0
  TOTAL_OUTSIDE=$((TOTAL_OUTSIDE + chirps_out + walls_out))
  # Every tone's onset against its due time.
  "$TOOLS/audio_compare" "$WORK/audio.raw" "$WORK/due.wav" >"$WORK/onsets"
  local compare_status=$?
  cat "$WORK/onsets"
  check "the tones heard are the runner's, in order (audio_compare's status)" "$compare_status" "=" 0
  local compared worst first=""
  compared=$(awk '$1 == "compared" { print $2 }' "$WORK/onsets")
  worst=$(awk '$1 == "compared" { w = $6; print (w < 0 ? -w : w) }' "$WORK/onsets")
  check "tones compared with the runner's" "${compared:-0}" ">" 63
  check "worst onset off the run's median offset (ms)" "${worst:-999}" "<" "$ONSET_LIMIT_MS"
  if [ -n "$START_LATE_MS" ]; then
    # The program's own part of the key's way to the first chirp: its stream, asleep through the
    # menu's silence, started by a timer at the chirp's due time.
    check "the stream's start after the menu's silence, after its due time (ms)" \
      "$START_LATE_MS" "<" "$START_LATE_LIMIT_MS"
  fi
  if [ "$2" != disk ]; then
    first=$(awk '$1 == "first_chirp_after_marker_ms" { print $2 }' "$WORK/onsets")
    # A null sink hands its monitor nothing while no stream plays: the marker, which starts
    # the sink, is sometimes not recorded whole, and then not measured.
    if [ -n "$first" ] && [ "$2" = pipewire ]; then
      # PipeWire takes what a stream wrote into its graph a quantum at a time (256 samples
      # here), the marker's and the program's each: the figure moves in steps of 5.3 ms, and
      # is shown, not checked.
      echo "first chirp after the key's marker (ms): $first (through PipeWire, not checked)"
    elif [ -n "$first" ] && [ "$3" != quiet ]; then
      # With every core busy the key reaches the program through an X server that runs as an
      # ordinary process, as a desktop's does, and comes up to 15 ms later: shown, while the
      # program's own part (its stream's start, above) is checked.
      echo "first chirp after the key's marker (ms): $first (loaded, not checked)"
    elif [ -n "$first" ]; then
      check "first chirp after the key's marker (ms)" "$first" "<" "$FIRST_CHIRP_LIMIT_MS"
    else
      echo "the marker was not recorded: the first chirp's time not measured"
    fi
  fi
  WORST+=("$2 $3 run $1: ${worst:-none} ms${first:+, first chirp $first ms}")
}

# outside_cause KIND: why the run just made failed outside the program, told by what the test
# measured, or nothing. The recorder was starved when its recording is short of the time it ran
# (parec lost samples). Where the program's own thread posted a change later than the sound's
# margin for it, the miss is the program's, and nothing else is looked for. Else the whole
# machine was starved when its host stole more than STOLEN_LIMIT_MS of its cores over the run
# (/proc/stat) and even the program's real-time sound thread waited a millisecond or more for a
# core; the server was when it said the stream ran dry while sounding although the
# program's sound thread, libpulse's main loop at a real-time priority, waited for a core less
# than a millisecond in all over the run (schedstat): what the program wrote in time did not
# reach the sink. The server's threads that waited longest are named with it.
outside_cause() {
  if [ "$1" = disk ]; then
    return 0
  elif ((RECORDER_SHORT_MS > 0)); then
    echo "the recorder was starved (its recording $RECORDER_SHORT_MS ms short of the time it ran)"
  elif awk -v l="$LATEST_CHANGE_MS" -v m="$CHANGE_MARGIN_MS" 'BEGIN { exit !(l >= m) }'; then
    return 0  # the program's own thread came late: its own miss, whatever else happened
  elif [ -n "$STOLEN_MS" ] && awk -v s="$STOLEN_MS" -v l="$STOLEN_LIMIT_MS" \
    -v w="${SOUND_THREAD_WAIT_MS:-0}" 'BEGIN { exit !(s > l && w >= 1) }'; then
    echo "the machine was starved (its host took $STOLEN_MS ms of its cores over the run, and" \
      "the program's real-time sound thread waited $SOUND_THREAD_WAIT_MS ms for one)"
  elif ((DRY_WHILE_SOUNDING > 0)) && [ -n "$SOUND_THREAD_WAIT_MS" ] &&
    awk -v w="$SOUND_THREAD_WAIT_MS" 'BEGIN { exit !(w < 1) }'; then
    echo "the server was starved (it said the stream ran dry $DRY_WHILE_SOUNDING time(s) while" \
      "sounding; the program's sound thread waited $SOUND_THREAD_WAIT_MS ms for a core in all;" \
      "$(sed -n 's/.*\(server [^;]*\);.*/\1/p' <<<"$SCHED_WAITS") waited)"
  fi
}

run_all() {  # run_all COUNT KIND LOAD
  local n
  (($1 > 0)) || return 0
  SHOWN_ONLY=""
  case " $SHOWN_RUNS " in *" $2:$3 "*) SHOWN_ONLY="$2, $3" ;; esac
  case $2 in
    disk) ;;
    pulse) start_pulse || { miss "no PulseAudio server"; SHOWN_ONLY=""; return; } ;;
    desktop) start_desktop_pulse || { miss "no PulseAudio server of the desktop user"; SHOWN_ONLY=""; return; } ;;
    pipewire) start_pipewire || { miss "no PipeWire server"; SHOWN_ONLY=""; return; } ;;
  esac
  for n in $(seq "$1"); do
    echo "== run $n ($2, $3)"
    local failures=$FAILURES shown=$SHOWN_MISSES outside=$TOTAL_OUTSIDE worst=${#WORST[@]} cause
    RECORDER_SHORT_MS=0
    one_run "$n" "$2" "$3"
    ((FAILURES > failures || SHOWN_MISSES > shown)) || continue
    cause=$(outside_cause "$2")
    [ -n "$cause" ] || continue
    # A run through a server that failed while the recorder or the server was starved is tried
    # once more: what it heard was their loss, not the program's.
    echo "== run $n ($2, $3) again: $cause"
    FAILURES=$failures
    SHOWN_MISSES=$shown
    TOTAL_OUTSIDE=$outside
    WORST=("${WORST[@]:0:worst}")
    RETRIED+=("$2 $3 run $n: $cause")
    RECORDER_SHORT_MS=0
    one_run "$n" "$2" "$3"
    ((FAILURES > failures)) || continue
    cause=$(outside_cause "$2")
    [ -n "$cause" ] || continue
    # Starved again: the checks it missed are shown, not counted, and the cause with them.
    echo "the $((FAILURES - failures)) check(s) this run missed again are shown, not counted: $cause"
    SHOWN_MISSES=$((SHOWN_MISSES + FAILURES - failures))
    FAILURES=$failures
    STARVED+=("$2 $3 run $n: $cause")
  done
  stop_server
  SHOWN_ONLY=""
}


for kind in $KINDS; do run_all "$RUNS" "$kind" quiet; done
start_load
for kind in $LOADED_KINDS; do
  if [ "$kind" != disk ] && [ "$REAL_TIME" = no ]; then
    echo "== loaded runs through $kind left out: the server cannot run in real time here"
    continue
  fi
  run_all "$LOADED_RUNS" "$kind" loaded
done
# The desktop user's loaded runs, counted, and then one run without rtkit.
if ((USER_RUNS > 0)); then
  if [ "$(id -u)" != 0 ]; then
    echo "== the desktop user's runs left out: making a user needs root"
  elif [ "$REAL_TIME" = no ]; then
    echo "== the desktop user's runs left out: the recorder cannot run in real time here"
  elif start_desktop; then
    AS_USER=(setpriv --reuid="$DESKTOP_USER" --regid="$DESKTOP_USER" --init-groups
             env HOME="$DESKTOP_DIR/home")
    PACE_LOG=$DESKTOP_DIR/home/pace.log
    RUN_PROGRAM=$DESKTOP_DIR/spheratron
    CHECK_POLICY=yes
    run_all "$USER_RUNS" desktop loaded
    CHECK_POLICY=""
    stop_load
    without_rtkit
    AS_USER=()
    RUN_PROGRAM=$PROGRAM
    PACE_LOG=$WORK/pace.log
  else
    miss "the desktop user's bus, polkitd or rtkit-daemon did not start"
  fi
  stop_desktop
fi
stop_load

{
  echo "audio test: real-time priority $REAL_TIME; worst onset off the median, per run:"
  printf '  %s\n' "${WORST[@]}"
  echo "tones outside 10% of their median, all runs: $TOTAL_OUTSIDE"
  ((${#RETRIED[@]} == 0)) || printf '  tried again: %s\n' "${RETRIED[@]}"
  ((${#STARVED[@]} == 0)) || printf '  missed again, shown and not counted: %s\n' "${STARVED[@]}"
  ((USER_RUNS == 0)) || echo "the desktop user's stream grew its lead $LEAD_GROWTHS time(s)"
  ((SHOWN_MISSES == 0)) || echo "checks missed, shown and not counted${SHOWN_RUNS:+ (runs shown only: $SHOWN_RUNS)}: $SHOWN_MISSES"
} | tee -a "${AUDIO_SUMMARY:-/dev/null}"
if ((FAILURES > 0)); then
  echo "audio test: $FAILURES check(s) failed"
  exit 1
fi
if ((SHOWN_MISSES > 0)); then
  echo "audio test: all checks counted passed"
else
  echo "audio test: all checks passed"
fi
