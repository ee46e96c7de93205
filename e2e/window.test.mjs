// @ts-check
// The real window under Xvfb with a window manager: it opens maximised, shows the version,
// refuses to close during a call and closes after it.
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

const display = `:${90 + (process.pid % 9)}`;
/** @type {import('node:child_process').ChildProcess[]} */
const helpers = [];
/** @type {import('node:child_process').ChildProcessWithoutNullStreams} */
let app;
const home = privateHome();
/** @type {Awaited<ReturnType<typeof startDevstack>>} */
let devstack;

/** @param {string} line */
function send(line) {
  app.stdin.write(line + '\n');
}

before(async () => {
  devstack = await startDevstack();
  helpers.push(...(await startDisplay(display)));
  app = spawn('dbus-run-session', ['--', executable, '--test-hooks'], {
    env: {
      ...process.env,
      ...home.env,
      ...devstack.clientEnv,
      DISPLAY: display,
      QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
});

after(async () => {
  if (app && app.exitCode === null) app.kill('SIGKILL');
  for (const h of helpers.reverse()) h.kill();
  await devstack?.stop();
  home.cleanup();
});

test('the window opens maximised and shows the version', async () => {
  // Both lines come from a test build of the page; listen for the later one from the start.
  const cardShown = waitForLine(app, /\[console\] QRV-SIGNIN-SHOWN/, 60000, app.stderr);
  await waitForLine(app, /\[console\] QRV-VERSION-SHOWN/, 60000, app.stderr);
  send('state');
  const [, maximised, , , title] = await waitForLine(
    app,
    /^state maximised=(\d) width=(\d+) height=(\d+) title=(.*) minimised=\d active=\d$/,
  );
  assert.equal(title, 'Quorvel Attorney');
  assert.equal(maximised, '1');
  send('call GetAppVersion []');
  const [, json] = await waitForLine(app, /^result ok (.*)$/);
  assert.equal(JSON.parse(json).display, 'v0.5.81');
  await cardShown;
  await sleep(300);
  await run('import', ['-window', 'root', path.join(outputDir, 'window.png')], {
    DISPLAY: display,
  });
});

test('a person signs in at the keyboard', async () => {
  const x = { DISPLAY: display };
  await run(
    'xdotool',
    ['search', '--sync', '--name', 'Quorvel Attorney', 'windowactivate', '--sync'],
    x,
  );
  send('focus signin-email');
  await waitForLine(app, /^focused 1$/);
  const tokens = waitForLine(app, /^event session:tokens$/, 20000);
  await run('xdotool', ['type', '--delay', '15', 'alice@demo.quorvel.test'], x);
  await run('xdotool', ['key', 'Tab'], x);
  await run('xdotool', ['type', '--delay', '15', demoPassword], x);
  await run('xdotool', ['key', 'Return'], x);
  await tokens;
  await sleep(1500);
  await run('import', ['-window', 'root', path.join(outputDir, 'window-signed-in.png')], x);
});

test('a close during a call is refused, and goes through after it', async () => {
  send('call SetCallActive [true]');
  await waitForLine(app, /^result ok null$/);
  const blocked = waitForLine(app, /^event app:exit-blocked$/, 10000);
  await run('wmctrl', ['-c', 'Quorvel Attorney'], { DISPLAY: display });
  await blocked;
  await sleep(1000);
  assert.equal(app.exitCode, null, 'the window is still open');
  await run('import', ['-window', 'root', path.join(outputDir, 'window-exit-blocked.png')], {
    DISPLAY: display,
  });

  send('call SetCallActive [false]');
  await waitForLine(app, /^result ok null$/);
  const exited = new Promise((resolve) => app.once('exit', resolve));
  await run('wmctrl', ['-c', 'Quorvel Attorney'], { DISPLAY: display });
  assert.equal(await exited, 0);
});
