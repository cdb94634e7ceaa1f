#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what landed there: the program and the
# headless runner (they run), the manual pages (render without warnings), the desktop entry
# (valid, naming the installed icon) and the icon at every size of the hicolor theme.
# Usage: install.sh path/to/build-dir
set -uo pipefail
BUILD=$1
PREFIX=$(mktemp -d)
trap 'rm -rf "$PREFIX"' EXIT
FAILURES=0
fail() {
  echo "FAIL: $*"
  FAILURES=$((FAILURES + 1))
}

cmake --install "$BUILD" --prefix "$PREFIX" >"$PREFIX/install.log" 2>&1 ||
  { cat "$PREFIX/install.log"; echo "FAIL: cmake --install"; exit 1; }

for program in spheratron spheratron-headless; do
  [ -x "$PREFIX/bin/$program" ] || fail "bin/$program missing"
  version=$("$PREFIX/bin/$program" --version 2>&1)
  [[ "$version" =~ ^$program\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "$program --version gave '$version'"
done

page="$PREFIX/share/man/man6/spheratron.6"
if [ -f "$page" ]; then
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$PREFIX/page.txt")
  [ -z "$warnings" ] || fail "man --warnings: $warnings"
  grep -q "^NAME" "$PREFIX/page.txt" || fail "the page did not render"
  # Every option of --help is in the page.
  for option in $("$PREFIX/bin/spheratron" --help | grep -o -- '--[a-z]\+' | sort -u); do
    grep -q -- "$option" "$PREFIX/page.txt" || fail "the page does not describe $option"
  done
  version=$("$PREFIX/bin/spheratron" --version | cut -d' ' -f2)
  grep -q "spheratron $version" "$PREFIX/page.txt" || fail "the page is not of version $version"
else
  fail "share/man/man6/spheratron.6 missing"
fi
# The runner's page, written from its --help: it renders cleanly and names each of its options.
page="$PREFIX/share/man/man6/spheratron-headless.6"
if [ -f "$page" ]; then
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$PREFIX/runner-page.txt")
  [ -z "$warnings" ] || fail "man --warnings (spheratron-headless.6): $warnings"
  for option in $("$PREFIX/bin/spheratron-headless" --help | grep -o -- '--[a-z-]\+' | sort -u); do
    grep -q -- "$option" "$PREFIX/runner-page.txt" ||
      fail "the runner's page does not describe $option"
  done
  version=$("$PREFIX/bin/spheratron-headless" --version | cut -d' ' -f2)
  grep -q "spheratron $version" "$PREFIX/runner-page.txt" ||
    fail "the runner's page is not of version $version"
else
  fail "share/man/man6/spheratron-headless.6 missing"
fi

entry="$PREFIX/share/applications/spheratron.desktop"
if [ -f "$entry" ]; then
  problems=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $problems"
  [ -z "$problems" ] || fail "desktop-file-validate: $problems"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ "$icon" = spheratron ] || fail "desktop entry Icon=$icon"
else
  fail "share/applications/spheratron.desktop missing"
fi

for size in 16 32 48 128 256; do
  png="$PREFIX/share/icons/hicolor/${size}x${size}/apps/spheratron.png"
  if [ -f "$png" ]; then
    got=$(identify -format '%m %wx%h' "$png" 2>&1)
    [ "$got" = "PNG ${size}x${size}" ] || fail "$png is '$got'"
  else
    fail "hicolor ${size}x${size} icon missing"
  fi
done
svg="$PREFIX/share/icons/hicolor/scalable/apps/spheratron.svg"
if [ -f "$svg" ]; then
  grep -q '<svg xmlns="http://www.w3.org/2000/svg"' "$svg" || fail "$svg is not an SVG"
  # The picture inside it is the largest icon.
  sed -n 's/.*base64,\([^"]*\)".*/\1/p' "$svg" | base64 -d >"$PREFIX/inner.png" 2>/dev/null
  got=$(identify -format '%m %wx%h' "$PREFIX/inner.png" 2>&1)
  [ "$got" = "PNG 256x256" ] || fail "the picture in $svg is '$got'"
else
  fail "scalable icon missing"
fi

[ "$FAILURES" -eq 0 ] && echo "installed and checked in a temporary prefix"
exit $((FAILURES > 0))
