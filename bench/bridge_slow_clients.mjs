// @ts-check
// A real call's answer time over the bridge while 80 clients trickle header bytes (one every
// 4 s) and 16 event streams stay open, beside the same call on a quiet bridge. Run by hand;
// prints medians and asserts nothing. Traffic stays on 127.0.0.1 and stops by itself.
import net from 'node:net';
import { startBridge, sleep } from '../e2e/support.mjs';

/** @param {{port: number, token: string}} bridge */
async function callTimes(bridge, n = 200) {
  const times = [];
  for (let i = 0; i < n; i++) {
    const t0 = performance.now();
    const res = await fetch(`http://127.0.0.1:${bridge.port}/bridge/call/Platform`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${bridge.token}` },
      body: '[]',
    });
    await res.text();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(n / 2)], p99: times[Math.floor(n * 0.99)], worst: times[n - 1] };
}

const bridge = await startBridge();
const quiet = await callTimes(bridge);
/** @type {net.Socket[]} */
const sockets = [];
for (let i = 0; i < 80; i++) {
  const s = net.connect(bridge.port, '127.0.0.1');
  s.on('error', () => undefined);
  sockets.push(s);
}
const trickle = setInterval(() => sockets.forEach((s) => s.writable && s.write('P')), 4000);
for (let i = 0; i < 16; i++) {
  const s = net.connect(bridge.port, '127.0.0.1', () =>
    s.write(`GET /bridge/events HTTP/1.1\r\nHost: 127.0.0.1:${bridge.port}\r\nAuthorization: Bearer ${bridge.token}\r\n\r\n`),
  );
  s.on('error', () => undefined);
  sockets.push(s);
}
await sleep(500);
const loaded = await callTimes(bridge);
clearInterval(trickle);
sockets.forEach((s) => s.destroy());
await bridge.stop();
const fmt = (/** @type {{median: number, p99: number, worst: number}} */ r) =>
  `median ${r.median.toFixed(2)} ms, p99 ${r.p99.toFixed(2)} ms, worst ${r.worst.toFixed(2)} ms`;
console.log(`bridge call, quiet: ${fmt(quiet)}`);
console.log(`bridge call, 80 slow clients + 16 event streams: ${fmt(loaded)}`);
