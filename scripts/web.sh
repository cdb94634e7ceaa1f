#!/usr/bin/env bash
# Builds the web page (the program compiled to WebAssembly) into build-web/site/ and serves it at
# http://127.0.0.1:8080/. The site is static: any plain web server can serve that folder.
# Usage: scripts/web.sh [--port N] [--build-only]
set -euo pipefail
cd "$(dirname "$0")/.."

port=8080
build_only=0
while (($#)); do
  case "$1" in
    --port)
      [[ "${2:-}" =~ ^[0-9]+$ ]] && ((${2} >= 1 && ${2} <= 65535)) ||
        { echo "web.sh: --port needs a port number (1 to 65535)" >&2; exit 2; }
      port=$2
      shift 2
      ;;
    --build-only) build_only=1; shift ;;
    -h | --help) sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "web.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
  esac
done

# What the web build needs, from Debian (scripts/packages.bash; node as the machine has it).
source scripts/packages.bash
install_for web

build_dir=build-web
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  emcmake cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build_dir" -j"${JOBS:-4}"
site="$build_dir/site"
echo "site: $site ($(du -sb "$site" | cut -f1) bytes)"
((build_only)) && exit 0

echo "serving $site at http://127.0.0.1:$port/ (Ctrl+C stops)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site"
