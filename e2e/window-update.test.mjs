// @ts-check
// Self-update in the real window under Xvfb, against the stand-in's feed: a tampered release is
// refused and the running copy carries on; a signed newer build is downloaded with progress,
// installed in place of the program, and the new version is what runs afterwards.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import {
  copyFileSync,
  existsSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  rmSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  executable,
  privateHome,
  root,
  sleep,
  startDevstack,
  startDisplay,
  waitForLine,
} from './support.mjs';

const display = `:${80 + (process.pid % 9)}`;
const nextBuild = path.join(path.dirname(executable), 'quorvel-attorney-next');
/** @type {import('node:child_process').ChildProcess[]} */
const helpers = [];
/** @type {import('node:child_process').ChildProcessWithoutNullStreams} */
let app;
const home = privateHome();
const installDir = mkdtempSync(path.join(tmpdir(), 'qrv-install-'));
const releases = mkdtempSync(path.join(tmpdir(), 'qrv-releases-'));
const program = path.join(installDir, 'quorvel-attorney');
/** @type {Awaited<ReturnType<typeof startDevstack>>} */
let devstack;
let stderr = '';

/** @param {string} line */
function send(line) {
  app.stdin.write(line + '\n');
}

/** @param {string} method @returns {Promise<string>} the result line's JSON */
async function call(method) {
  const answer = waitForLine(app, /^result (ok|error) (.*)$/, 30000);
  send(`call ${method} []`);
  const [, status, text] = await answer;
  assert.equal(status, 'ok', `${method}: ${text}`);
  return text;
}

/** Makes a release of `build` as `version` with the release script and has the feed serve it. */
async function publish(
  /** @type {string} */ name,
  /** @type {string} */ build,
  /** @type {string} */ version,
  tamper = '',
) {
  const out = path.join(releases, name);
  const args = [
    path.join(root, 'scripts', 'release.mjs'),
    '--version',
    version,
    '--program',
    build,
    '--out',
    out,
    '--channel',
    'prod',
  ];
  if (tamper) args.push('--tamper', tamper);
  execFileSync(process.execPath, args, { stdio: 'pipe' });
  await devstack.control('POST', 'feed/release', { dir: out, channel: 'prod' });
}

/** The processes running the installed program (by the file they were started from). */
function runningCopies() {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const exe = readlinkSync(`/proc/${entry}/exe`);
      if (exe.startsWith(program)) pids.push(Number(entry));
    } catch {
      // gone, or not ours to read
    }
  }
  return pids;
}

/** The diagnostic log lines written so far, from every copy that ran in the private home. */
function logText() {
  let text = '';
  const walk = (/** @type {string} */ dir) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.name.endsWith('.log')) text += readFileSync(p, 'utf8');
    }
  };
  walk(home.dir);
  return text;
}

before(async () => {
  assert.ok(existsSync(nextBuild), `${nextBuild} is built with the tests`);
  copyFileSync(executable, program);
  devstack = await startDevstack();
  helpers.push(...(await startDisplay(display)));
  app = spawn(program, ['--test-hooks'], {
    env: {
      ...process.env,
      ...home.env,
      ...devstack.clientEnv,
      DISPLAY: display,
      QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  app.stderr.on('data', (d) => (stderr += d.toString()));
  await waitForLine(app, /\[console\] QRV-VERSION-SHOWN/, 60000, app.stderr);
});

after(async () => {
  if (app && app.exitCode === null) app.kill('SIGKILL');
  for (const pid of runningCopies()) process.kill(pid, 'SIGKILL');
  for (const h of helpers.reverse()) h.kill();
  await devstack?.stop();
  home.cleanup();
  rmSync(installDir, { recursive: true, force: true });
  rmSync(releases, { recursive: true, force: true });
});

test('a tampered release is refused and the running copy carries on', async () => {
  const current = JSON.parse(await call('GetAppVersion')).version;

  await publish('tampered', nextBuild, '9.0.0', 'asset');
  const status = JSON.parse(await call('CheckForUpdate'));
  assert.equal(status.available, true);
  assert.equal(status.latestVersion, '9.0.0');
  const refused = waitForLine(app, /\[update\] (checksum mismatch.*)$/, 60000, app.stderr);
  await call('StartUpdate');
  await refused;
  assert.equal(JSON.parse(await call('GetAppVersion')).version, current);
  assert.deepEqual(readdirSync(installDir), ['quorvel-attorney']);
  assert.equal(app.exitCode, null);

  // A manifest changed after signing never gets as far as a download.
  await publish('forged', nextBuild, '9.0.1', 'manifest');
  const answer = waitForLine(app, /^result (ok|error) (.*)$/, 30000);
  send('call CheckForUpdate []');
  const [, outcome, text] = await answer;
  assert.equal(outcome, 'error');
  assert.match(text, /bad update manifest: its signature does not verify/);
});

test('a signed newer build is installed and is what runs afterwards', async () => {
  // The next build is this one with the patch number one higher.
  const [major, minor, patch] = JSON.parse(await call('GetAppVersion'))
    .version.split('.')
    .map(Number);
  const nextVersion = `${major}.${minor}.${patch + 1}`;
  await publish('good', nextBuild, nextVersion);
  const installed = waitForLine(app, /\[update\] version (\S+) installed/, 120000, app.stderr);
  await call('StartUpdate');
  const [, version] = await installed;
  assert.equal(version, nextVersion);
  assert.match(stderr, /\[update\] downloaded 100%/);
  const exited = new Promise((resolve) => app.once('exit', resolve));
  assert.equal(await exited, 0);

  // The successor comes up from the same path, waits for this copy to end, and runs the new
  // version; the previous one is kept beside it.
  let log = '';
  for (let i = 0; i < 100 && !log.includes(`version=${nextVersion}`); i++) {
    await sleep(300);
    log = logText();
  }
  assert.match(
    log,
    new RegExp(`file log opened: .*\\(version=${nextVersion.replace(/\./g, '\\.')} `),
  );
  assert.match(log, /\[update\] the new version was started/);
  assert.deepEqual(readdirSync(installDir).sort(), ['quorvel-attorney', 'quorvel-attorney.old']);
  assert.equal(runningCopies().length, 1);
});
