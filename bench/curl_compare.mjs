// @ts-check
// The same GraphQL POST to one loopback server: the back end's transport (Google Benchmark)
// beside the curl command-line tool reusing its connection. Prints medians; asserts nothing.
import { execFileSync } from 'node:child_process';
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

const benchOut = await new Promise((resolve, reject) => {
  import('node:child_process').then(({ execFile }) =>
    execFile(
      path.join(root, 'build/release/bench/qrv_bench'),
      ['--benchmark_filter=GraphQLCallLoopback', '--benchmark_repetitions=5', '--benchmark_report_aggregates_only=true'],
      { env: { ...process.env, QRV_BENCH_GATEWAY_URL: url } },
      (err, stdout) => (err ? reject(err) : resolve(stdout)),
    ),
  );
});
console.log(String(benchOut).trim());

const body = JSON.stringify({ query: 'query { mySessionStatus { status reason } }' });
const n = 500;
const times = execFileSync('curl', [
  '-s', '-o', '/dev/null', '-w', '%{time_total}\\n',
  '-H', 'Content-Type: application/json', '-H', 'Authorization: Bearer x', '-d', body,
  ...Array(n).fill(url),
])
  .toString()
  .trim()
  .split('\n')
  .map(Number)
  .sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)] * 1e6;
console.log(`curl command-line tool, ${n} POSTs on one connection: median ${median.toFixed(1)} us`);
server.close();
