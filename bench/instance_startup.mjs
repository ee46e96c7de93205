// @ts-check
// A second start of the program while the window runs, as a whole process: from exec to its exit
// (status 0) after handing over to the running window, 20 times. Beside it, the same executable
// ending at once on a bad option: the cost of starting the process at all. Needs Xvfb and openbox;
// run by hand: node bench/instance_startup.mjs
import { spawn } from 'node:child_process';
import { executable, privateHome, sleep, startDevstack, waitForLine } from '../e2e/support.mjs';

const RUNS = 20;
const display = ':95';
const home = privateHome();
const devstack = await startDevstack();
const xvfb = spawn('Xvfb', [display, '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
  stdio: 'ignore',
});
await sleep(800);
const wm = spawn('openbox', [], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
await sleep(800);
const env = {
  ...process.env,
  ...home.env,
  ...devstack.clientEnv,
  DISPLAY: display,
  QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
};
delete env.QRV_PREVIOUS_INSTANCE_PID;

/** Milliseconds from spawn to exit, and the exit code. @param {string[]} args */
function timed(args) {
  const t0 = performance.now();
  const child = spawn(executable, args, { env, stdio: 'ignore' });
  return new Promise((resolve) =>
    child.once('exit', (code) => resolve({ ms: performance.now() - t0, code })),
  );
}

/** @param {string} what @param {number[]} v */
function report(what, v) {
  const s = [...v].sort((a, b) => a - b);
  const f = (/** @type {number} */ x) => x.toFixed(1);
  console.log(
    `${what.padEnd(44)} median ${f(s[s.length >> 1])} ms  min ${f(s[0])}  max ${f(s[s.length - 1])}  (${s.length} runs)`,
  );
}

const window = spawn(executable, ['--test-hooks'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
try {
  await waitForLine(window, /\[console\] QRV-SIGNIN-SHOWN/, 60000, window.stderr);
  /** @type {number[]} */
  const handOver = [];
  /** @type {number[]} */
  const bare = [];
  for (let i = 0; i < RUNS; i++) {
    const second = /** @type {{ms: number, code: number}} */ (await timed(['--something']));
    if (second.code !== 0) throw new Error(`the second copy ended with ${second.code}`);
    handOver.push(second.ms);
    const quick = /** @type {{ms: number, code: number}} */ (await timed(['--port', 'x']));
    bare.push(quick.ms);
  }
  report('second start, handing over (exec to exit 0)', handOver);
  report('the process ending on a bad option', bare);
} finally {
  window.kill('SIGTERM');
  await new Promise((r) => window.once('exit', r));
  wm.kill();
  xvfb.kill();
  await devstack.stop();
  home.cleanup();
}
