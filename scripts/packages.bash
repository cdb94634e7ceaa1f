# The Debian packages each command needs, and how they are installed. Each package is named once,
# in the list of the first purpose that needs it; a command takes the lists it builds on too
# (packages_for below).
# Usage: source scripts/packages.bash; install_for run|web|package|test

# Every build, native or for the browser: CMake, and the console fonts the program draws its
# text with (built into the program: needed to build it, not to run it).
BUILD_PACKAGES=(cmake make console-setup-linux)
# The program (scripts/run.sh): the compiler, SDL2 with the X11 headers it builds against,
# wayland-client for the window's look at a Wayland compositor, libpng and zlib, libpulse for the
# speaker on a PulseAudio server, and libdbus for the sound thread's real-time priority from rtkit.
RUN_PACKAGES=(g++ pkg-config libsdl2-dev libx11-dev libwayland-dev libpng-dev zlib1g-dev
              libpulse-dev libdbus-1-dev)
# The web page (scripts/web.sh): emscripten, esbuild to minify the page's scripts, and gzip for
# the site's compressed copies. Node.js comes with emscripten; where the machine has a node of its
# own, that one is kept.
WEB_PACKAGES=(emscripten node-acorn esbuild gzip python3)
# The Debian package (scripts/package.sh): its dependencies computed from the binaries.
PACKAGE_PACKAGES=(dpkg-dev git)
# The tests (scripts/test.sh): GoogleTest and Google Benchmark, the capture's encoder, the format
# check, the real window under Xvfb (alone, under openbox, and under weston for Wayland), its
# sound on private PulseAudio and PipeWire servers (the latter's session manager on a bus of its
# own), the desktop user's rtkit and polkit on a private system bus, the terminal under tmux and
# xterm, the page in Chromium, libFuzzer, the checks of the installed files and of the Debian
# package, and the fresh Debian made with debootstrap. ALSA's plugin for the sound server lets the
# terminal's bounds test reach a silent server through SDL's ALSA driver.
TEST_PACKAGES=(libgtest-dev libgmock-dev googletest libbenchmark-dev ffmpeg clang-format xvfb
               xauth xdotool x11-utils imagemagick sox tmux chromium clang libclang-rt-14-dev
               desktop-file-utils man-db lintian pulseaudio pulseaudio-utils pipewire-pulse
               wireplumber dbus-daemon dbus-bin rtkit polkitd xterm openbox wmctrl weston
               debootstrap wget libasound2-plugins)

# Prints the packages a command needs: run, web, package or test. With "fresh", as on a machine
# that has no node and npm of its own.
packages_for() {
  local purpose=$1 fresh=${2:-}
  local list=("${BUILD_PACKAGES[@]}")
  case "$purpose" in
    run) list+=("${RUN_PACKAGES[@]}") ;;
    web) list+=("${WEB_PACKAGES[@]}") ;;
    package) list+=("${RUN_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}") ;;
    test) list+=("${RUN_PACKAGES[@]}" "${WEB_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
                 "${TEST_PACKAGES[@]}") ;;
    *) echo "packages_for: no purpose '$purpose' (run, web, package or test)" >&2; return 2 ;;
  esac
  # Node.js for the web build, npm for the page's test driver: Debian's where the machine has none.
  if [ "$purpose" = web ] || [ "$purpose" = test ]; then
    { [ "$fresh" = fresh ] || ! command -v node >/dev/null; } && list+=(nodejs)
  fi
  if [ "$purpose" = test ]; then
    { [ "$fresh" = fresh ] || ! command -v npm >/dev/null; } && list+=(npm)
  fi
  echo "${list[@]}"
}

# Installs what a command needs (packages_for) that is missing.
install_for() {
  local list
  list=$(packages_for "$1") || exit 2
  # shellcheck disable=SC2086 # one package a word
  install_packages $list
}

# Stops with one line when the installed Node.js is older than the packages of an npm lock file
# ask in their "engines" (scripts/node_engines.cjs).
node_engines_check() {
  local lock=$1 why
  why=$(node "$(dirname "${BASH_SOURCE[0]}")/node_engines.cjs" "$lock") ||
    { echo "setup.sh: cannot read the engines of $lock with node" >&2; exit 1; }
  [ -z "$why" ] && return 0
  echo "setup.sh: Node.js $(node --version) is older than $lock asks ($why): install a newer Node.js, or pin a driver that runs on this one" >&2
  exit 1
}

# Installs the Debian packages named that are missing, as root or through sudo.
install_packages() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    # One line: what to install, for whoever has root.
    command -v sudo >/dev/null ||
      { echo "no root or sudo to install the Debian packages this needs; as root: apt-get install --no-install-recommends ${missing[*]}" >&2
        exit 1; }
    sudo=(sudo)
  fi
  echo "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The packages apt would install (a dry run, apt-get -s) and their installed sizes: first on a
# fresh Debian (this machine's required and essential packages and what they depend on, with
# apt), then on this machine as it is. Nothing is installed and root is not needed.
list_packages() {
  local purpose=$1 list fresh_list work
  fresh_list=$(packages_for "$purpose" fresh) || return
  list=$(packages_for "$purpose")
  work=$(mktemp -d)
  # A status file that holds only the fresh machine's packages.
  awk 'BEGIN { RS = ""; FS = "\n" }
    {
      name = ""; deps = ""; installed = 0; base = 0; provides = ""
      for (i = 1; i <= NF; i++) {
        if ($i ~ /^Package: /) name = substr($i, 10)
        else if ($i ~ /^Status: .* installed$/) installed = 1
        else if ($i ~ /^Priority: required$/ || $i ~ /^Essential: yes$/) base = 1
        else if ($i ~ /^(Pre-)?Depends: /) deps = deps "," substr($i, index($i, ":") + 2)
        else if ($i ~ /^Provides: /) provides = substr($i, 11)
      }
      if (!installed) next
      have[name] = 1; depends[name] = deps; record[name] = $0
      n = split(provides, pv, ",")
      for (j = 1; j <= n; j++) { p = pv[j]; sub(/^ +/, "", p); sub(/ .*$/, "", p); provider[p] = name }
      if (base) queue[++tail] = name
    }
    END {
      queue[++tail] = "apt"
      for (head = 1; head <= tail; head++) {
        p = queue[head]
        if (p in seen || !(p in have)) continue
        seen[p] = 1; printf "%s\n\n", record[p]
        n = split(depends[p], alts, ",")
        for (j = 1; j <= n; j++) {
          m = split(alts[j], choice, "|")
          for (k = 1; k <= m; k++) {
            c = choice[k]; sub(/^ +/, "", c); sub(/[ (].*$/, "", c); sub(/:any$/, "", c)
            if (c in have) { queue[++tail] = c; break }
            if (c in provider) { queue[++tail] = provider[c]; break }
          }
        }
      }
    }' /var/lib/dpkg/status >"$work/status"
  local status
  for status in "$work/status" /var/lib/dpkg/status; do
    local names=$fresh_list where
    where="a fresh Debian ($(grep -c '^Package:' "$work/status") packages)"
    [ "$status" = /var/lib/dpkg/status ] && { names=$list; where="this machine"; }
    # shellcheck disable=SC2086
    if ! apt-get -s -o Dir::State::status="$status" install --no-install-recommends $names \
      >"$work/plan" 2>&1; then
      cat "$work/plan" >&2
      rm -rf "$work"
      return 1
    fi
    # New packages only: "Inst NAME (VERSION ...)"; an upgrade shows the old version in brackets.
    awk '/^Inst [^ ]+ \(/ { print $2 "=" substr($3, 2) }' "$work/plan" >"$work/new"
    echo "== $purpose, on $where: apt-get install --no-install-recommends $names"
    if [ ! -s "$work/new" ]; then
      echo "nothing to install"
      continue
    fi
    # shellcheck disable=SC2046
    apt-cache show --no-all-versions $(cat "$work/new") |
      awk '/^Package: / { name = $2 } /^Installed-Size: / { print $2, name }' >"$work/sizes"
    sort -n -r "$work/sizes" | awk '{ printf "  %-40s %8.1f MiB\n", $2, $1 / 1024 }'
    awk '{ total += $1 } END { printf "%d packages, %.0f MiB installed\n", NR, total / 1024 }' \
      "$work/sizes"
  done
  rm -rf "$work"
}
