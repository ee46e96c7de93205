// @ts-check
// The same GraphQL POST to one loopback server: the back end's transport (Google Benchmark)
// beside the curl command-line tool reusing its connection. Prints medians; asserts nothing.
// QRV_BENCH_BINARY names another build of the benchmarks (an older commit, for before/after).
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const answer = JSON.stringify({ data: { mySessionStatus: { status: 'active', reason: null } } });
const server = http.createServer((req, res) => {
  req.resume();
  req.on('end', () => {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(answer);
  });
});
await new Promise((r) => server.listen(0, '127.0.0.1', () => r(undefined)));
const addr = server.address();
if (!addr || typeof addr === 'string') throw new Error('no port');
const url = `http://127.0.0.1:${addr.port}/query`;

const run = promisify(execFile);
// Both run as children: this process must stay free to answer them.
const bench = await run(
  process.env.QRV_BENCH_BINARY ?? path.join(root, 'build/release/bench/qrv_bench'),
  ['--benchmark_filter=GraphQL(Call|Write)Loopback', '--benchmark_repetitions=5', '--benchmark_report_aggregates_only=true'],
  { env: { ...process.env, QRV_BENCH_GATEWAY_URL: url } },
);
console.log(bench.stdout.trim());

const body = JSON.stringify({ query: 'query { mySessionStatus { status reason } }' });
const n = 500;
const curl = await run('curl', [
  '-s', '-w', '%{time_total}\\n',
  '-H', 'Content-Type: application/json', '-H', 'Authorization: Bearer x', '-d', body,
  ...Array(n).fill(['-o', '/dev/null', url]).flat(),
], { maxBuffer: 1 << 20 });
const times = curl.stdout
  .trim()
  .split('\n')
  .map(Number)
  .sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)] * 1e6;
console.log(`curl command-line tool, ${n} POSTs on one connection: median ${median.toFixed(1)} us`);
server.close();
