#!/usr/bin/env bash
# Remakes the program's icons from its own picture: the headless runner's screen of a simulation
# run (the wire box and the trail of the first ball), cropped to a square about the box, the
# ball's trail thickened so that it still shows when small, and scaled to the icon theme's sizes.
# Writes docs/icons/spheratron-SIZE.png, docs/icons/spheratron.svg (the largest picture inside an
# SVG) and frontends/window/window_icon.h (the window's icon as RGBA pixels).
# Usage: scripts/make_icons.sh [path/to/spheratron-headless]   (needs ImageMagick)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNNER=${1:-build/spheratron-headless}
SIZES=(16 32 48 128 256)
WINDOW_ICON_PX=48
# The run's square about the box: the screen is 640 x 480, the box's back wall in its middle.
CROP=480x480+80+0
# The ball's trail is drawn in colour 14, yellow.
TRAIL=#FFFF55

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'key 3\npolls 700\n' >"$work/keys"
status=0
"$RUNNER" --keys "$work/keys" --screen "$work/screen.ppm" || status=$?
# The script ends the run (status 3) with the picture on the screen.
[ "$status" -eq 3 ] || { echo "make_icons.sh: the runner gave status $status" >&2; exit 1; }
convert "$work/screen.ppm" -crop "$CROP" +repage "$work/square.png"

for size in "${SIZES[@]}"; do
  # Thicken the trail by about half an icon pixel, so that the ball's path survives the scaling.
  radius=$((480 / size / 3 + 1))
  convert "$work/square.png" -fill black +opaque "$TRAIL" -fill white -opaque "$TRAIL" \
    -morphology Dilate "Disk:$radius" "$work/trail-$size.png"
  convert "$work/square.png" \( -size 480x480 "xc:$TRAIL" \) "$work/trail-$size.png" \
    -composite -filter Triangle -resize "${size}x${size}" -sigmoidal-contrast 3x0% \
    -strip -define png:exclude-chunks=date,time "docs/icons/spheratron-$size.png"
done

{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'
  echo '     width="256" height="256" viewBox="0 0 256 256">'
  echo '  <title>Spheratron</title>'
  printf '  <image width="256" height="256" xlink:href="data:image/png;base64,'
  base64 -w0 docs/icons/spheratron-256.png
  echo '"/>'
  echo '</svg>'
} >docs/icons/spheratron.svg

# The window's icon, compiled in: RGBA bytes, one row of the picture a line.
convert "docs/icons/spheratron-$WINDOW_ICON_PX.png" -depth 8 "rgba:$work/icon.rgba"
{
  echo "// The window's icon: docs/icons/spheratron-$WINDOW_ICON_PX.png as RGBA bytes, row by row."
  echo '// Made by scripts/make_icons.sh; remake it there rather than editing it.'
  echo '#pragma once'
  echo
  echo '#include <cstdint>'
  echo
  echo "constexpr int WINDOW_ICON_PX = $WINDOW_ICON_PX;"
  echo 'constexpr uint8_t WINDOW_ICON_RGBA[] = {'
  od -An -v -tu1 -w$((WINDOW_ICON_PX * 4)) "$work/icon.rgba" |
    awk '{ line = "   "; for (i = 1; i <= NF; ++i) line = line " " $i ","; print line }'
  echo '};'
} >frontends/window/window_icon.h
clang-format -i frontends/window/window_icon.h
echo "made docs/icons/ and frontends/window/window_icon.h"
