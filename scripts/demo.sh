#!/usr/bin/env bash
# Builds the program and opens its window against the stand-in services (devstack), which it
# starts first and stops when the window closes. Without a display, the window opens on a
# virtual one (Xvfb with a window manager) and a screenshot goes to build/demo-screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh release
exe=build/release/quorvel-attorney

cleanup() {
  for pid in ${app:-} ${wm:-} ${xvfb:-} ${devstack:-}; do kill "$pid" 2>/dev/null || true; done
  rm -f "${devstack_out:-}"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

devstack_out=$(mktemp)
node devstack/server.mjs --port 0 >"$devstack_out" &
devstack=$!
for _ in $(seq 100); do
  grep -q '^devstack: ' "$devstack_out" && break
  sleep 0.1
done
base=$(sed -n 's/^devstack: //p' "$devstack_out")
[[ -n $base ]] || { echo "demo: the stand-in services did not start" >&2; exit 1; }
export QRV_GATEWAY_URL="$base/query" QRV_COMMS_URL="$base" QRV_UPDATE_FEED_URL="$base/feed"
echo "demo: stand-in services at $base (sign in as alice@demo.quorvel.test, password quorvel-demo-2026)"
echo "demo: a member calls about every 45 seconds while you are online"
# The demo's video stays on this machine: the simulated member and the window meet on 127.0.0.1,
# which Chromium only offers to a peer connection with this switch.
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --allow-loopback-in-peer-connection"

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "demo: no display; starting a virtual one"
  # A virtual display has no camera or microphone: Chromium's fake ones stand in.
  export DISPLAY=:97 QTWEBENGINE_CHROMIUM_FLAGS="$QTWEBENGINE_CHROMIUM_FLAGS --disable-gpu --use-fake-device-for-media-stream --use-fake-ui-for-media-stream"
  Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  sleep 1
  openbox >/dev/null 2>&1 &
  wm=$!
  "$exe" "$@" &
  app=$!
  sleep 6
  import -window root build/demo-screenshot.png && echo "demo: screenshot in build/demo-screenshot.png"
  echo "demo: the window runs on $DISPLAY (pid $app); press Ctrl-C to end it"
  wait $app
else
  "$exe" "$@"
fi
