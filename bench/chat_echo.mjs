// @ts-check
// The team chat through the bridge over loopback: how long a sent message takes to come back as
// its "chat:message" echo on the event stream (1,000 messages, one after another), and the
// bridge process's memory before and after 10,000 incoming messages pushed by the stand-in.
// Run by hand: node bench/chat_echo.mjs [--messages N] [--flood N]. Prints figures; asserts nothing.
import { readFileSync } from 'node:fs';
import {
  callBridge,
  demoPassword,
  openEventStream,
  sleep,
  startBridge,
  startDevstack,
} from '../e2e/support.mjs';

/** @param {string} name @param {number} fallback */
function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
}
const MESSAGES = option('messages', 1000);
const FLOOD = option('flood', 10000);
const WARM_UP = 20;
const FLOOD_CONCURRENCY = 16;

/** @param {number[]} xs @param {number} q */
function quantile(xs, q) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)] ?? NaN;
}

/** VmRSS and VmHWM of a process, in MiB. @param {number} pid */
function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (/** @type {string} */ field) =>
    Number(new RegExp(`${field}:\\s+(\\d+)`).exec(status)?.[1] ?? NaN);
  return { rss: kb('VmRSS') / 1024, peak: kb('VmHWM') / 1024 };
}

// Replies from the simulated colleague would add messages of their own: off.
const devstack = await startDevstack(['--chat-reply-ms', '0']);
const bridge = await startBridge(devstack.clientEnv);
const pid = /** @type {number} */ (bridge.child.pid);
const events = await openEventStream(bridge);
try {
  const { users } = await devstack.control('GET', 'users');
  const id = (/** @type {string} */ key) => users.find((/** @type {any} */ u) => u.key === key).id;
  const alice = id('alice');
  const bruno = id('bruno');

  const connected = events.waitFor('chat:status', (d) => d?.connected === true, 30000);
  const login = await callBridge(bridge, 'LoginAttorney', [
    'alice@demo.quorvel.test',
    demoPassword,
  ]);
  if (!login.body.result) throw new Error(`sign-in failed: ${JSON.stringify(login.body)}`);
  await connected;

  /** Sends one message and resolves with the ms until its echo arrived. @param {string} body */
  async function roundTrip(body) {
    const echoed = events.waitFor(
      'chat:message',
      (m) => m?.body === body && m?.from === alice,
      10000,
    );
    const t0 = performance.now();
    const r = await callBridge(bridge, 'ChatSend', [bruno, body]);
    if (r.body.error) throw new Error(`ChatSend: ${r.body.error}`);
    await echoed;
    return performance.now() - t0;
  }

  for (let i = 0; i < WARM_UP; i++) await roundTrip(`warm-up ${i}`);
  /** @type {number[]} */
  const times = [];
  for (let i = 0; i < MESSAGES; i++)
    times.push(await roundTrip(`echo ${i}: the queue in Austin is busy today`));
  console.log(
    `send to echo, ${MESSAGES} messages (ms): median ${quantile(times, 0.5).toFixed(2)}, ` +
      `p99 ${quantile(times, 0.99).toFixed(2)}, worst ${Math.max(...times).toFixed(2)}`,
  );

  await sleep(1000);
  const before = memory(pid);
  let received = 0;
  const stop = events.on((name, m) => {
    if (name === 'chat:message' && typeof m?.body === 'string' && m.body.startsWith('flood '))
      received += 1;
  });
  const t0 = performance.now();
  let next = 0;
  await Promise.all(
    Array.from({ length: FLOOD_CONCURRENCY }, async () => {
      while (next < FLOOD) {
        const i = next++;
        await devstack.control('POST', 'chat', {
          from: bruno,
          to: alice,
          body: `flood ${i}: a message of ordinary length from a colleague, about a call-back number`,
        });
      }
    }),
  );
  // The last frames may still be on their way through the bridge.
  for (let waited = 0; received < FLOOD && waited < 20000; waited += 100) await sleep(100);
  const seconds = (performance.now() - t0) / 1000;
  stop();
  const after = memory(pid);
  await sleep(3000);
  const settled = memory(pid);
  console.log(
    `${received} of ${FLOOD} incoming messages reached the event stream in ${seconds.toFixed(1)} s ` +
      `(${(received / seconds).toFixed(0)}/s)`,
  );
  console.log(
    `bridge RSS (MiB): ${before.rss.toFixed(1)} before, ${after.rss.toFixed(1)} right after, ` +
      `${settled.rss.toFixed(1)} 3 s later; peak ${settled.peak.toFixed(1)}`,
  );
} finally {
  events.close();
  await bridge.stop();
  await devstack.stop();
}
