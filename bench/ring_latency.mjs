// @ts-check
// How long a member's call takes to ring in the real window: from the stand-in's offer to the
// incoming-call pop-up on screen (the test build's console marker), for 20 calls with the window
// in front, then for 20 more after the window has been minimised for 10 minutes.
// Needs Xvfb, openbox and xdotool, and a test build (QRV_TEST_BUILD=1 bash scripts/build.sh).
// Run by hand: node bench/ring_latency.mjs [--calls N] [--minimised-minutes M]. Prints figures;
// asserts nothing.
import { spawn } from 'node:child_process';
import {
  demoPassword,
  executable,
  privateHome,
  run,
  sleep,
  startDevstack,
  waitForLine,
} from '../e2e/support.mjs';

/** @param {string} name @param {number} fallback */
function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
}
const CALLS = option('calls', 20);
const MINIMISED_MINUTES = option('minimised-minutes', 10);
const ALICE = '063ace54-591a-5fd8-ba81-42580d92b253';
const display = ':93';
const x = { DISPLAY: display };

/** @param {number[]} xs @param {number} q */
function quantile(xs, q) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)] ?? NaN;
}

const devstack = await startDevstack();
const home = privateHome();
const helpers = [
  spawn('Xvfb', [display, '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], { stdio: 'ignore' }),
];
await sleep(800);
helpers.push(spawn('openbox', [], { env: { ...process.env, ...x }, stdio: 'ignore' }));
await sleep(800);
const app = spawn('dbus-run-session', ['--', executable, '--test-hooks'], {
  env: {
    ...process.env,
    ...home.env,
    ...devstack.clientEnv,
    ...x,
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
  },
  stdio: ['pipe', 'pipe', 'pipe'],
  // Its own process group, so that the window, D-Bus and all go together at the end.
  detached: true,
});
/** @param {string} line */
const send = (line) => app.stdin.write(line + '\n');

try {
  await waitForLine(app, /\[console\] QRV-SIGNIN-SHOWN/, 60000, app.stderr);
  await run(
    'xdotool',
    ['search', '--sync', '--name', 'Quorvel Attorney', 'windowactivate', '--sync'],
    x,
  );
  send('focus signin-email');
  await waitForLine(app, /^focused 1$/);
  await run('xdotool', ['type', '--delay', '15', 'alice@demo.quorvel.test'], x);
  await run('xdotool', ['key', 'Tab'], x);
  await run('xdotool', ['type', '--delay', '15', demoPassword], x);
  await run('xdotool', ['key', 'Return'], x);
  // Signing in goes online by itself; the reminder is closed at the keyboard.
  await waitForLine(app, /\[console\] QRV-ONLINE/, 30000, app.stderr);
  await sleep(800);
  await run('xdotool', ['key', 'Return'], x);

  /** Offers `CALLS` calls one after another; resolves with the delays in ms. */
  const measure = async () => {
    const delays = [];
    for (let i = 0; i < CALLS; i++) {
      const shown = waitForLine(app, /\[console\] QRV-RING-SHOWN (\S+) (\d+)/, 15000, app.stderr);
      const offer = await devstack.control('POST', 'calls', {
        attorneyIds: [ALICE],
        ringSeconds: 30,
      });
      const [, assignmentId, at] = await shown;
      const { offers } = await devstack.control('GET', `offers?callId=${offer.callId}`);
      const made = offers.find((/** @type {any} */ o) => o.assignmentId === assignmentId);
      delays.push(Number(at) - made.offeredAtMs);
      await devstack.control('POST', 'calls/hangup', { callId: offer.callId });
      await sleep(2500); // the next poll sees the hang-up, and the ring stops
    }
    return delays;
  };
  const report = (/** @type {string} */ label, /** @type {number[]} */ d) =>
    console.log(
      `${label}: median ${quantile(d, 0.5).toFixed(0)} ms, worst ${Math.max(...d).toFixed(0)} ms over ${d.length} calls`,
    );

  report('window in front', await measure());
  await run('xdotool', ['search', '--name', 'Quorvel Attorney', 'windowminimize'], x);
  console.log(`minimised; waiting ${MINIMISED_MINUTES} minutes`);
  await sleep(MINIMISED_MINUTES * 60_000);
  report(`after ${MINIMISED_MINUTES} minutes minimised`, await measure());
} finally {
  if (app.pid) process.kill(-app.pid, 'SIGKILL');
  for (const h of helpers.reverse()) h.kill();
  await devstack.stop();
  home.cleanup();
}
