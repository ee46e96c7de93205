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

step "formatting (clang-format, Prettier)"
git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'fuzz/*.cpp' 'bench/*.cpp' |
  xargs clang-format --dry-run -Werror
(cd frontend && npx prettier --check src >/dev/null)

step "front end: type check, lint and unit tests"
(cd frontend && npx tsc -b && npx oxlint --deny-warnings src && npx vitest run)

# A test build of the front end: it carries the benchmark screen and the start-up markers that
# the window tests and benchmarks read. A release build without QRV_TEST_BUILD leaves them out.
step "build (release, asan, tsan, fuzz)"
QRV_TEST_BUILD=1 bash scripts/build.sh release asan tsan fuzz
step "front end: initial script and style within budget"
(cd frontend && node tools/check-bundle.mjs)

step "C++ tests (release)"
ctest --preset release --output-on-failure -j2
step "C++ tests (AddressSanitizer + UBSan)"
ctest --preset asan --output-on-failure -j2
step "C++ concurrency tests (ThreadSanitizer)"
ctest --preset tsan --output-on-failure -j2 -R 'Concurrent|Bridge|EventHub|MemoCache|Session|Transport|KeptConnection|HttpPool|IncidentForms|CallContext|Queue|Chat|Audit'

step "fuzzing (20 s a target)"
for target in gql_answer jwt_payload bridge_call dotenv gateway_url sealed_secret scrub_log call_inputs chat_frame photo_data; do
  corpus=$(mktemp -d)
  cp fuzz/corpus/$target/* "$corpus"/
  extra=()
  # Answers are the largest inputs: room for deep and wide documents. The error decision's
  # regular expressions build their automata lazily as new inputs arrive, which libFuzzer's
  # leak check mistakes for leaks and stops to examine at every such input (7 times slower);
  # leaks stay covered by the AddressSanitizer tests and the other targets.
  [[ $target == gql_answer ]] && extra=(-max_len=262144 -detect_leaks=0)
  build/fuzz/fuzz/${target}_fuzz -max_total_time=20 -rss_limit_mb=2048 -print_final_stats=0 \
    "${extra[@]}" "$corpus" 2>&1 | tail -n 1
  rm -rf "$corpus"
done

step "stand-in services: own tests and the client's documents against their schema"
(cd devstack && npm test 2>&1 | tail -n 12)
build/release/qrv_operations >build/operations.json
node devstack/contract/validate.mjs build/operations.json

step "browser and window tests"
(cd e2e && node --test --test-concurrency=1 --test-reporter=spec ./*.test.mjs)

step "packages (.deb and per-user archive)"
bash scripts/check-package.sh

step "done"
