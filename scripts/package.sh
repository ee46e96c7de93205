#!/usr/bin/env bash
# Packs a built program into the .deb and the per-user archive (cpack in the build tree) and
# prints the two files' paths, one a line. Usage: scripts/package.sh [build dir]
# (default build/release, built beforehand with scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/release}
if [[ ! -x $dir/quorvel-attorney || ! -f $dir/CPackConfig.cmake ]]; then
  echo "package: no built program in $dir (run scripts/build.sh first)" >&2
  exit 1
fi
log=$dir/cpack.log
if ! (cd "$dir" && cpack -G 'DEB;TGZ') >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "package: cpack failed (whole output in $log)" >&2
  exit 1
fi
# cpack names each package it wrote: "CPack: - package: PATH generated."
sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$log"
