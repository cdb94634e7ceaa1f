#!/usr/bin/env bash
# Writes the headless runner's manual page from its own --help, so the page says what the runner
# does, whatever its options become.
# Usage: scripts/help_to_man.sh path/to/spheratron-headless VERSION OUT-FILE
set -euo pipefail
runner=$1 version=$2 out=$3
help=$("$runner" --help)
# The help as typed text: backslashes and minus signs as groff spells them, and no line taken for
# a request.
verbatim=$(printf '%s\n' "$help" | tail -n +2 | sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^[.']/\\\\\&&/")
tmp=$(mktemp "$out.XXXXXX")
chmod 644 "$tmp"
trap 'rm -f "$tmp"' EXIT
cat >"$tmp" <<PAGE
.TH SPHERATRON\\-HEADLESS 6 "" "spheratron $version" "Games"
.SH NAME
spheratron\\-headless \\- run spheratron from a key script, with no window and no pacing
.SH SYNOPSIS
.B spheratron\\-headless
.RI [ option ...]
.SH DESCRIPTION
What
.B spheratron\\-headless \\-\\-help
says:
.PP
.nf
$verbatim
.fi
.SH SEE ALSO
.BR spheratron (6)
PAGE
mv "$tmp" "$out"
trap - EXIT
