#!/usr/bin/env bash
# Renders icon.svg into the Linux PNG icons and the Windows .ico.
# Needs ImageMagick's `convert`, which hands SVG to `rsvg-convert` (Debian: librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"

command -v convert >/dev/null || { echo "make-icons: ImageMagick's convert is missing" >&2; exit 1; }
command -v rsvg-convert >/dev/null ||
  { echo "make-icons: rsvg-convert is missing (apt-get install librsvg2-bin)" >&2; exit 1; }

sizes=(256 128 64 48 32 16)
pngs=()
for size in "${sizes[@]}"; do
  out="linux/icons/quorvel-attorney-${size}.png"
  # Rendered at 4x, then scaled down, for smooth edges at the small sizes.
  convert -background none -density $((96 * size * 4 / 256)) icon.svg \
    -resize "${size}x${size}" -gravity center -extent "${size}x${size}" \
    -define png:color-type=6 -strip "PNG32:${out}"
  pngs+=("$out")
done

convert "${pngs[@]}" windows/quorvel-attorney.ico

identify "${pngs[@]}" windows/quorvel-attorney.ico
