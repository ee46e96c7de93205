#!/usr/bin/env bash
# Builds the front end and the program. Usage: scripts/build.sh [preset ...] (default: release)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

(cd frontend && npm run --silent build >/dev/null)
# Stored encodings for the bridge, made once here rather than on every request.
node scripts/compress-assets.mjs frontend/dist >/dev/null
# The user manual PDF that the program carries; rebuilt only when its sources changed. Debian's
# own Python, which has the Markdown and PDF packages.
/usr/bin/python3 scripts/build-manual.py

presets=("$@")
((${#presets[@]})) || presets=(release)
for preset in "${presets[@]}"; do
  [[ -f build/$preset/build.ninja ]] || cmake --preset "$preset" >/dev/null
  if ! cmake --build --preset "$preset" -- -j2 >"build/$preset.log" 2>&1; then
    tail -n 60 "build/$preset.log"
    echo "build: the $preset build failed (whole output in build/$preset.log)" >&2
    exit 1
  fi
  # Warnings are faults here: show them even when the build went through.
  grep -E 'warning:' "build/$preset.log" || true
done
