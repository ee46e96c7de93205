// @ts-check
// A live call in the real window under Xvfb: signed in at the keyboard, online by itself, a
// member calls, the ring shows, Enter accepts, and the member's video (the stand-in's simulated
// member, real WebRTC on 127.0.0.1) plays in the call layout; a screenshot of it goes to the test
// output. Then, minimised, the window still rings.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import {
  demoPassword,
  executable,
  outputDir,
  privateHome,
  run,
  sleep,
  startDevstack,
  startDisplay,
  waitForLine,
} from './support.mjs';

const display = `:${80 + (process.pid % 9)}`;
const x = { DISPLAY: display };
const ALICE = '063ace54-591a-5fd8-ba81-42580d92b253';
/** @type {import('node:child_process').ChildProcess[]} */
const helpers = [];
/** @type {import('node:child_process').ChildProcessWithoutNullStreams} */
let app;
const home = privateHome();
/** @type {Awaited<ReturnType<typeof startDevstack>>} */
let devstack;

/** @param {string} line */
const send = (line) => app.stdin.write(line + '\n');
/** A console marker of the test build. @param {RegExp} re @param {number} [ms] */
const marker = (re, ms = 30000) => waitForLine(app, re, ms, app.stderr);

before(async () => {
  devstack = await startDevstack([], { members: true });
  helpers.push(...(await startDisplay(x.DISPLAY)));
  app = spawn('dbus-run-session', ['--', executable, '--test-hooks'], {
    env: {
      ...process.env,
      ...home.env,
      ...devstack.clientEnv,
      ...x,
      QTWEBENGINE_CHROMIUM_FLAGS:
        '--disable-gpu --allow-loopback-in-peer-connection --use-fake-device-for-media-stream --use-fake-ui-for-media-stream',
    },
    stdio: ['pipe', 'pipe', 'pipe'],
    // Its own process group, so that the window, D-Bus and all go together at the end.
    detached: true,
  });
});

after(async () => {
  // A call is still live, so the window would refuse to close: the whole group is ended.
  if (app?.pid) {
    try {
      process.kill(-app.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  for (const h of helpers.reverse()) h.kill();
  await devstack?.stop();
  home.cleanup();
});

test('signing in at the keyboard goes online', async () => {
  await marker(/\[console\] QRV-SIGNIN-SHOWN/, 60000);
  await run(
    'xdotool',
    ['search', '--sync', '--name', 'Quorvel Attorney', 'windowactivate', '--sync'],
    x,
  );
  send('focus signin-email');
  await waitForLine(app, /^focused 1$/);
  const online = marker(/\[console\] QRV-ONLINE/);
  await run('xdotool', ['type', '--delay', '15', 'alice@demo.quorvel.test'], x);
  await run('xdotool', ['key', 'Tab'], x);
  await run('xdotool', ['type', '--delay', '15', demoPassword], x);
  await run('xdotool', ['key', 'Return'], x);
  await online;
  await sleep(800);
  await run('xdotool', ['key', 'Return'], x); // closes the camera reminder
});

test('minimised, the window still rings', async () => {
  await run('xdotool', ['search', '--name', 'Quorvel Attorney', 'windowminimize'], x);
  await sleep(3000);
  const rung = marker(/\[console\] QRV-RING-SHOWN (\S+) (\d+)/, 20000);
  const offer = await devstack.control('POST', 'calls', { attorneyIds: [ALICE], ringSeconds: 60 });
  const [, assignmentId] = await rung;
  assert.equal(assignmentId, offer.assignments[0].id);
  await devstack.control('POST', 'calls/hangup', { callId: offer.callId });
  await sleep(2500); // the poll sees the hang-up and the ring stops
  await run(
    'xdotool',
    ['search', '--sync', '--name', 'Quorvel Attorney', 'windowactivate', '--sync'],
    x,
  );
  await sleep(500);
});

test('a call is accepted at the keyboard and the member is seen', async () => {
  const rung = marker(/\[console\] QRV-RING-SHOWN (\S+) (\d+)/);
  const offer = await devstack.control('POST', 'calls', { attorneyIds: [ALICE], ringSeconds: 120 });
  const [, assignmentId] = await rung;
  assert.equal(assignmentId, offer.assignments[0].id);
  await sleep(500);
  await run('import', ['-window', 'root', path.join(outputDir, 'window-incoming-call.png')], x);

  const seen = marker(/\[console\] QRV-MEMBER-VIDEO/, 45000);
  await run('xdotool', ['key', 'Return'], x); // "Accept" has the focus
  await seen;
  await sleep(2500);
  await run('import', ['-window', 'root', path.join(outputDir, 'window-call-layout.png')], x);
});
