#!/usr/bin/env bash
# Builds the program and opens its window. Without a display, the window opens on a virtual
# one (Xvfb with a window manager) and a screenshot is written to build/demo-screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh release
exe=build/release/quorvel-attorney

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  exec "$exe" "$@"
fi

echo "demo: no display; starting a virtual one"
display=:97
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $wm $xvfb 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display openbox >/dev/null 2>&1 &
wm=$!
export DISPLAY=$display QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"
"$exe" "$@" &
app=$!
sleep 6
import -window root build/demo-screenshot.png && echo "demo: screenshot in build/demo-screenshot.png"
echo "demo: the window runs on $display (pid $app); press Ctrl-C to end it"
wait $app
