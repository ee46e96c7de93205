#!/usr/bin/env bash
# Runs the measurements by hand and prints them; nothing here is asserted.
#   bench/run.sh            all of them
# Results also go to bench/output/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p bench/output
# A test build: its page logs the start-up markers the measurements read.
QRV_TEST_BUILD=1 bash scripts/build.sh release

echo "== back end (Google Benchmark)"
build/release/bench/qrv_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  | tee bench/output/back-end.txt

echo "== the same GraphQL POST with the curl command-line tool (loopback)"
node bench/curl_compare.mjs | tee bench/output/curl.txt

echo "== bridge round trips, start-up and memory"
node bench/bridge_bench.mjs | tee bench/output/bridge.txt

echo "== a bridge call beside slow clients and open event streams"
node bench/bridge_slow_clients.mjs | tee bench/output/bridge-slow-clients.txt

echo "== the sign-in card over the bridge and in the window"
node bench/page_paint.mjs | tee bench/output/page-paint.txt

echo "== one polling round's back-end cost, and idle CPU while online"
node bench/poll_round.mjs | tee bench/output/poll-round.txt
