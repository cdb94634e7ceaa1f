# Shared by the terminal end-to-end scripts: a private tmux server with no display (so that the
# terminal front-end is the one that runs), and reading its pane. Set TMUX_SESSION, the name of
# the session the scripts start, before capture or wait_for.

source "$(dirname "${BASH_SOURCE[0]}")/tools.bash"

SOCKET="spheratron-$(basename "$0" .sh)-$$-$RANDOM"
TMUX_CMD=(env -u DISPLAY -u WAYLAND_DISPLAY -u TMUX LANG=C.UTF-8 tmux -u -L "$SOCKET" -f /dev/null)

pass() { echo "ok: $1"; }
fail() { echo "FAIL: $1"; FAILURES=$((FAILURES + 1)); }

capture() { "${TMUX_CMD[@]}" capture-pane -p -t "$TMUX_SESSION"; }

# wait_for TEXT [SECONDS]: until the pane shows TEXT (20 s at most by default).
wait_for() {
  local deadline=$((SECONDS + ${2:-20}))
  while ((SECONDS < deadline)); do
    capture | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
