// @ts-check
// One window per user under Xvfb: starting the program again brings the running window forward
// and ends at once; what reaches its hand-over socket that is not a hand-over is ignored; a copy
// killed outright does not stop the next start; a copy that an update relaunched waits for the
// copy that started it and then opens its own window.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { executable, privateHome, run, sleep, startDevstack, waitForLine } from './support.mjs';

const display = `:${70 + (process.pid % 9)}`;
const home = privateHome();
const runtime = path.join(home.dir, 'runtime');
const lockFile = path.join(runtime, 'com.quorvel.attorney.desktop.lock');
const socketPath = path.join(
  runtime,
  `com.quorvel.attorney.desktop-${process.getuid?.() ?? 0}.sock`,
);
const logFile = path.join(home.dir, 'state', 'Quorvel Attorney', 'logs', 'desktop.log');
const FORWARD_LINE = '[instance] another copy of the app was started; showing this one instead';
/** @type {import('node:child_process').ChildProcess[]} */
const helpers = [];
/** @type {Set<import('node:child_process').ChildProcessWithoutNullStreams>} */
const copies = new Set();
/** @type {Awaited<ReturnType<typeof startDevstack>>} */
let devstack;
/** @type {Record<string, string | undefined>} */
let env;
/** @type {import('node:child_process').ChildProcessWithoutNullStreams} */
let running;

/** A copy of the program as the desktop would start it, with the test hooks. @param {string[]} [args] @param {Record<string, string>} [extra] */
function start(args = [], extra = {}) {
  const child = spawn(executable, ['--test-hooks', ...args], {
    env: { ...env, ...extra },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  copies.add(child);
  child.once('exit', () => copies.delete(child));
  return child;
}

/** @param {import('node:child_process').ChildProcessWithoutNullStreams} child @param {string} line */
const send = (child, line) => child.stdin.write(line + '\n');

/** @param {import('node:child_process').ChildProcessWithoutNullStreams} child */
const pageShown = (child) =>
  waitForLine(child, /\[console\] QRV-SIGNIN-SHOWN/, 60000, child.stderr);

/**
 * The exit code, or a failure after `ms`.
 * @param {import('node:child_process').ChildProcess} child @param {number} ms
 * @returns {Promise<number | null>}
 */
function exitOf(child, ms) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`still running after ${ms} ms`)), ms);
    child.once('exit', (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
}

/** @param {import('node:child_process').ChildProcessWithoutNullStreams} child */
async function windowState(child) {
  send(child, 'state');
  const [, maximised, minimised, active] = await waitForLine(
    child,
    /^state maximised=(\d) .* minimised=(\d) active=(\d)$/,
  );
  return { maximised, minimised, active };
}

/**
 * Asks for the state until it has the fields of `want` or `ms` pass; resolves with the last one.
 * @param {import('node:child_process').ChildProcessWithoutNullStreams} child
 * @param {Partial<Awaited<ReturnType<typeof windowState>>>} want @param {number} [ms]
 */
async function stateBecomes(child, want, ms = 5000) {
  const until = Date.now() + ms;
  for (;;) {
    const now = await windowState(child);
    const matches = Object.entries(want).every(
      ([k, v]) => now[/** @type {keyof typeof now} */ (k)] === v,
    );
    if (matches || Date.now() > until) return now;
    await sleep(200);
  }
}

/** How many top-level windows carry the title. */
async function windowsOnScreen() {
  try {
    const out = await run('xdotool', ['search', '--onlyvisible', '--name', '^Quorvel Attorney$'], {
      DISPLAY: display,
    });
    return String(out).trim().split('\n').filter(Boolean).length;
  } catch {
    return 0; // xdotool exits 1 when nothing matches
  }
}

/** What the socket answers to `bytes` before it closes (or 10 s pass). @param {string} bytes */
function answerTo(bytes) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(socketPath);
    let answer = '';
    const timer = setTimeout(() => {
      socket.destroy();
      reject(new Error('the socket stayed open'));
    }, 10000);
    socket.on('data', (d) => (answer += d.toString()));
    socket.on('error', () => {}); // a reset while we still write is an answer too
    socket.on('close', () => {
      clearTimeout(timer);
      resolve(answer);
    });
    socket.write(bytes);
  });
}

before(async () => {
  devstack = await startDevstack();
  helpers.push(
    spawn('Xvfb', [display, '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
      stdio: 'ignore',
    }),
  );
  // Every copy shares one session bus, as on a desktop.
  const bus = path.join(home.dir, 'bus');
  helpers.push(
    spawn('dbus-daemon', ['--session', '--nofork', `--address=unix:path=${bus}`], {
      stdio: 'ignore',
    }),
  );
  await sleep(800);
  helpers.push(
    spawn('openbox', [], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' }),
  );
  await sleep(800);
  env = {
    ...process.env,
    ...home.env,
    ...devstack.clientEnv,
    DISPLAY: display,
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${bus}`,
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
  };
  delete env.QRV_PREVIOUS_INSTANCE_PID;
});

after(async () => {
  for (const c of copies) c.kill('SIGKILL');
  for (const h of helpers.reverse()) h.kill();
  await devstack?.stop();
  home.cleanup();
});

test('a second start brings the minimised window forward and ends without a window', async () => {
  running = start();
  await pageShown(running);
  assert.ok(existsSync(lockFile), 'the running copy holds the lock');
  // The window manager maximises the new window a moment after it appears.
  const opened = { maximised: '1', minimised: '0', active: '1' };
  assert.deepEqual(await stateBecomes(running, opened), opened);
  send(running, 'minimise');
  // Whether a minimised window still counts as maximised depends on the window manager's
  // timing; coming back maximised below is what matters.
  const hidden = { minimised: '1', active: '0' };
  const now = await stateBecomes(running, hidden, 10000);
  assert.deepEqual({ minimised: now.minimised, active: now.active }, hidden);
  assert.equal(await windowsOnScreen(), 0);

  const forwarded = waitForLine(running, new RegExp(escape(FORWARD_LINE)), 20000, running.stderr);
  const t0 = Date.now();
  const second = start(['--something']);
  assert.equal(await exitOf(second, 10000), 0);
  const took = Date.now() - t0;
  await forwarded;

  // Back as it was before: maximised, and in front.
  const shown = { maximised: '1', minimised: '0', active: '1' };
  assert.deepEqual(await stateBecomes(running, shown), shown);
  assert.equal(await windowsOnScreen(), 1, 'one window, the running one');
  assert.ok(readFileSync(logFile, 'utf8').includes(FORWARD_LINE));
  assert.ok(took < 5000, `the second copy took ${took} ms`);
});

test('what reaches the hand-over socket that is not a hand-over is dropped', async () => {
  assert.equal(await answerTo('x'.repeat(70 * 1024)), '', 'an endless line is cut off');
  assert.equal(await answerTo('not a message\n'), '');
  assert.equal(await answerTo('{"args":[1],"cwd":"/"}\n'), '');
  assert.equal(
    await answerTo('{"args":["--x"],"cwd":"/"}\n'),
    'ok\n',
    'a well-formed one is taken',
  );
  // The window still answers, and a real second start still hands over.
  assert.equal((await windowState(running)).minimised, '0');
  assert.equal(await exitOf(start(['--again']), 10000), 0);
});

test('a copy killed outright leaves a lock that the next start takes over', async () => {
  running.kill('SIGKILL');
  await exitOf(running, 10000);
  assert.ok(existsSync(lockFile), 'the killed copy left its lock behind');

  running = start();
  await pageShown(running);
  assert.equal((await windowState(running)).minimised, '0');
  // And it answers later starts in its turn.
  assert.equal(await exitOf(start(), 10000), 0);
});

test('a relaunched copy waits for the copy that started it, then opens its own window', async () => {
  const old = running;
  let forwardedToOld = false;
  old.stderr.on('data', (d) => (forwardedToOld ||= d.toString().includes(FORWARD_LINE)));
  const relaunched = start([], { QRV_PREVIOUS_INSTANCE_PID: String(old.pid) });
  await sleep(2000);
  assert.equal(relaunched.exitCode, null, 'still waiting for the old copy');
  assert.equal(forwardedToOld, false, 'it did not hand over to a copy on its way out');

  send(old, 'close');
  assert.equal(await exitOf(old, 20000), 0);
  await pageShown(relaunched);
  running = relaunched;
  assert.equal((await windowState(relaunched)).minimised, '0');
  assert.equal(forwardedToOld, false);

  send(relaunched, 'close');
  assert.equal(await exitOf(relaunched, 20000), 0);
  assert.equal(existsSync(lockFile), false, 'a copy that closes lets go of the lock');
});

/** @param {string} text */
function escape(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}
