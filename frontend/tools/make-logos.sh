#!/usr/bin/env bash
# Renders the logo pictures in public/. "-light" pictures are for the light scheme (dark ink),
# "-dark" ones for the dark scheme (light ink).
# Needs ImageMagick's `convert` with `rsvg-convert` for SVG (Debian: imagemagick librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../public"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# mark SHIELD_FILL EDGE Q_COLOUR OUT
mark() {
  cat >"$work/mark.svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <path d="M128 12 L228 44 V116 C228 180 188 222 128 246 C68 222 28 180 28 116 V44 Z"
        fill="$1" stroke="$2" stroke-width="12" stroke-linejoin="round"/>
  <circle cx="128" cy="120" r="48" fill="none" stroke="$3" stroke-width="20"/>
  <path d="M140 138 L184 184" fill="none" stroke="$3" stroke-width="22" stroke-linecap="round"/>
</svg>
SVG
  convert -background none -density 96 "$work/mark.svg" -resize 256x256 "PNG32:$4"
}

# wordmark MARK INK OUT
wordmark() {
  convert -background none "$1" -resize 96x96 "$work/small.png"
  convert -background none -fill "$2" -font DejaVu-Sans-Bold -pointsize 72 label:'Quorvel' \
    "$work/text.png"
  convert -background none "$work/small.png" -size 20x96 xc:none "$work/text.png" \
    -gravity center +append -trim +repage "PNG32:$3"
}

mark '#1b2a4a' '#c9a227' '#e3bc3a' quorvel-mark-light.png
mark '#e3bc3a' '#f4d77a' '#1b2a4a' quorvel-mark-dark.png
wordmark quorvel-mark-light.png '#1b2a4a' quorvel-wordmark-light.png
wordmark quorvel-mark-dark.png '#f1f3f5' quorvel-wordmark-dark.png

# The collapsed navigation's icons: the mark, small enough to stay crisp at 32 px on 2x screens.
convert -background none quorvel-mark-light.png -resize 96x96 PNG32:quorvel-icon-light.png
convert -background none quorvel-mark-dark.png -resize 96x96 PNG32:quorvel-icon-dark.png

identify quorvel-*.png
