#!/usr/bin/env bash
# Builds everything and runs every test: front-end unit tests, C++ tests (also under
# AddressSanitizer/UBSan and ThreadSanitizer), browser tests over the bridge and the
# real window under Xvfb. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
export CI="${CI:-}"
start=$SECONDS
step() { printf '\n== %s (%ds)\n' "$1" $((SECONDS - start)); }

step "setup"
bash scripts/setup.sh

step "front end: type check and unit tests"
(cd frontend && npx tsc -b && npx vitest run)

step "build (release, asan, tsan)"
bash scripts/build.sh release asan tsan

step "C++ tests (release)"
ctest --preset release --output-on-failure -j2
step "C++ tests (AddressSanitizer + UBSan)"
ctest --preset asan --output-on-failure -j2
step "C++ concurrency tests (ThreadSanitizer)"
ctest --preset tsan --output-on-failure -j2 -R 'Concurrent|Bridge|EventHub'

step "browser and window tests"
(cd e2e && node --test --test-concurrency=1 --test-reporter=spec ./*.test.mjs)

step "done"
