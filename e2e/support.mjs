// @ts-check
// Shared helpers for the browser and window tests: the real executable, Debian's Chromium,
// and a virtual display.
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '..');
export const executable =
  process.env.QRV_EXECUTABLE ?? path.join(root, 'build', 'release', 'quorvel-attorney');
export const outputDir = path.join(here, 'output');
mkdirSync(outputDir, { recursive: true });

/** A private HOME and log folder for one process, removed by the returned cleanup. */
export function privateHome() {
  const dir = mkdtempSync(path.join(tmpdir(), 'qrv-e2e-'));
  // The runtime folder holds the window's single-instance lock: one per private user.
  mkdirSync(path.join(dir, 'runtime'), { mode: 0o700 });
  return {
    dir,
    env: {
      HOME: dir,
      XDG_STATE_HOME: path.join(dir, 'state'),
      XDG_DATA_HOME: path.join(dir, 'data'),
      XDG_CONFIG_HOME: path.join(dir, 'config'),
      XDG_CACHE_HOME: path.join(dir, 'cache'),
      XDG_RUNTIME_DIR: path.join(dir, 'runtime'),
      LOCALAPPDATA: '',
    },
    cleanup: () => rmSync(dir, { recursive: true, force: true }),
  };
}

/**
 * Resolves with the first line of the child's stdout that matches re.
 * @param {import('node:child_process').ChildProcess} child
 * @param {RegExp} re
 * @param {number} timeoutMs
 * @returns {Promise<RegExpMatchArray>}
 */
export function waitForLine(child, re, timeoutMs = 20000, stream = child.stdout) {
  return new Promise((resolve, reject) => {
    let buffer = '';
    const timer = setTimeout(() => {
      stream?.off('data', onData);
      reject(new Error(`timed out waiting for ${re}; saw:\n${buffer.slice(-2000)}`));
    }, timeoutMs);
    /** @param {Buffer} chunk */
    function onData(chunk) {
      buffer += chunk.toString();
      for (const line of buffer.split('\n')) {
        const m = line.match(re);
        if (m) {
          clearTimeout(timer);
          stream?.off('data', onData);
          resolve(m);
          return;
        }
      }
    }
    stream?.on('data', onData);
  });
}

/**
 * Starts `quorvel-attorney --serve --test-hooks`; resolves with its page URL, port and token.
 * Pass `home` (and `port`) to start it again as the same user on the same address.
 * @param {Record<string, string>} extraEnv
 * @param {{port?: number, home?: ReturnType<typeof privateHome>}} [opts]
 */
export async function startBridge(extraEnv = {}, opts = {}) {
  const home = opts.home ?? privateHome();
  const ownHome = !opts.home;
  const child = spawn(executable, ['--serve', '--test-hooks', '--port', String(opts.port ?? 0)], {
    env: { ...process.env, ...home.env, ...extraEnv },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d.toString()));
  const [, url, port, token] = await waitForLine(
    child,
    /^bridge: (http:\/\/127\.0\.0\.1:(\d+)\/#token=(\S+))$/,
  );
  return {
    child,
    url,
    port: Number(port),
    token,
    home,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await new Promise((r) => child.once('exit', r));
      }
      if (ownHome) home.cleanup();
    },
  };
}

export async function launchChromium() {
  return chromium.launch({
    executablePath: process.env.QRV_CHROMIUM ?? '/usr/bin/chromium',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      // A fake camera and microphone, granted without a prompt, as a test machine has none.
      '--use-fake-device-for-media-stream',
      '--use-fake-ui-for-media-stream',
      // Video between the page and the simulated member stays on 127.0.0.1.
      '--allow-loopback-in-peer-connection',
      // As in the window, the ring may sound for a call nobody clicked towards.
      '--autoplay-policy=no-user-gesture-required',
    ],
  });
}

/**
 * @param {string} file
 * @param {string[]} args
 * @param {Record<string, string>} [env]
 */
export function run(file, args, env) {
  return new Promise((resolve, reject) => {
    execFile(file, args, { env: { ...process.env, ...env } }, (err, stdout) =>
      err ? reject(err) : resolve(stdout),
    );
  });
}

export const sleep = (/** @type {number} */ ms) => new Promise((r) => setTimeout(r, ms));

/**
 * A virtual screen with a window manager for the real window (without one the window is never
 * really maximised and can't take focus). Resolves with the two processes, to be killed after.
 * @param {string} display such as ":91"
 * @returns {Promise<import('node:child_process').ChildProcess[]>}
 */
export async function startDisplay(display) {
  const xvfb = spawn('Xvfb', [display, '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: 'ignore',
  });
  await sleep(800);
  const wm = spawn('openbox', [], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  await sleep(800);
  return [xvfb, wm];
}

/**
 * Starts the stand-in services with the control API; resolves with their base URL. With
 * `members`, a member whose call is accepted joins its video room from a headless Chromium.
 * @param {string[]} [args]
 * @param {{members?: boolean}} [opts]
 */
export async function startDevstack(args = [], opts = {}) {
  const child = spawn(
    process.execPath,
    [
      path.join(root, 'devstack', 'server.mjs'),
      '--port',
      '0',
      '--control',
      '--ring-every',
      '0',
      '--quiet',
      ...args,
    ],
    {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, ...(opts.members ? {} : { DEVSTACK_NO_MEMBER_BROWSER: '1' }) },
    },
  );
  const [, base] = await waitForLine(child, /^devstack: (http:\/\/127\.0\.0\.1:\d+)$/);
  return {
    child,
    base,
    /** The environment that points the client at these services. */
    clientEnv: {
      QRV_GATEWAY_URL: `${base}/query`,
      QRV_COMMS_URL: base,
      QRV_UPDATE_FEED_URL: `${base}/feed`,
      QRV_SECRET_STORE: 'file',
    },
    /**
     * @param {string} method
     * @param {string} urlPath
     * @param {unknown} [body]
     */
    async control(method, urlPath, body) {
      const res = await fetch(`${base}/__control/${urlPath}`, {
        method,
        headers: { 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await res.text();
      return text ? JSON.parse(text) : null;
    },
    async stop() {
      child.kill('SIGTERM');
      await new Promise((r) => child.once('exit', r));
    },
  };
}

export const demoPassword = process.env.DEVSTACK_DEMO_PASSWORD ?? 'quorvel-demo-2026';

/**
 * Calls a bound method of a bridge from Node, with the bridge's token, as the page would;
 * resolves with the HTTP status and the answer ({result} or {error}).
 * @param {{port: number, token: string}} bridge
 * @param {string} method
 * @param {unknown[] | string} args the arguments, or a raw request body
 * @returns {Promise<{status: number, body: any}>}
 */
export async function callBridge(bridge, method, args) {
  const res = await fetch(`http://127.0.0.1:${bridge.port}/bridge/call/${method}`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${bridge.token}`, 'Content-Type': 'application/json' },
    body: typeof args === 'string' ? args : JSON.stringify(args),
  });
  return { status: res.status, body: await res.json() };
}

/**
 * Calls one of the bridge's test hooks (served only with `--test-hooks`), e.g.
 * `testHook(bridge, 'POST', 'drop', {x, y, paths})`; resolves with the status and parsed answer.
 * @param {{port: number, token: string}} bridge
 * @param {'GET' | 'POST'} method
 * @param {string} route the part after /bridge/test/
 * @param {unknown} [body]
 */
export async function testHook(bridge, method, route, body) {
  const res = await fetch(`http://127.0.0.1:${bridge.port}/bridge/test/${route}`, {
    method,
    headers: { Authorization: `Bearer ${bridge.token}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  return { status: res.status, body: text ? JSON.parse(text) : null };
}

/**
 * Signs in through the page's sign-in card and waits for the frame.
 * @param {import('playwright-core').Page} page
 * @param {string} email
 * @param {string} [password]
 */
export async function signInOnPage(page, email, password = demoPassword) {
  await page.getByTestId('signin-card').waitFor({ timeout: 20000 });
  await page.getByTestId('signin-email').fill(email);
  await page.getByTestId('signin-password').fill(password);
  await page.getByTestId('signin-submit').click();
  await page.getByTestId('logout-button').waitFor({ timeout: 20000 });
  await closeOnlineReminder(page);
}

/**
 * An attorney who can take calls goes online by itself after signing in, which ends with a
 * reminder to check the camera and microphone: closed here when it comes within a few seconds.
 * @param {import('playwright-core').Page} page
 */
export async function closeOnlineReminder(page) {
  const reminder = page.getByRole('dialog', { name: 'Warning?' });
  try {
    await reminder.waitFor({ timeout: 4000 });
  } catch {
    return; // this sign-in does not go online
  }
  await reminder.getByRole('button', { name: 'OK' }).click();
  await reminder.waitFor({ state: 'hidden' });
}

/**
 * The bridge's event stream read from Node, as the page reads it. `waitFor` resolves with the
 * payload of the first matching event seen from then on; `close` ends the stream.
 * @param {{port: number, token: string}} bridge
 */
export async function openEventStream(bridge) {
  const abort = new AbortController();
  const res = await fetch(`http://127.0.0.1:${bridge.port}/bridge/events`, {
    headers: { Authorization: `Bearer ${bridge.token}` },
    signal: abort.signal,
  });
  if (res.status !== 200 || !res.body) throw new Error(`event stream answered ${res.status}`);
  /** @type {Set<(name: string, data: any) => void>} */
  const listeners = new Set();
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  let counted = 0;
  void (async () => {
    let buffer = '';
    for (;;) {
      const { value, done } = await reader.read().catch(() => ({ value: undefined, done: true }));
      if (done) return;
      buffer += decoder.decode(value, { stream: true });
      let end;
      while ((end = buffer.indexOf('\n\n')) >= 0) {
        const block = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        const name = /^event: (.*)$/m.exec(block)?.[1];
        if (!name) continue;
        const data = [...block.matchAll(/^data: (.*)$/gm)].map((m) => m[1]).join('\n');
        counted += 1;
        const payload = JSON.parse(data || 'null');
        for (const cb of [...listeners]) cb(name, payload);
      }
    }
  })();
  return {
    /** Events read so far. */
    get count() {
      return counted;
    },
    /** @param {(name: string, data: any) => void} cb */
    on(cb) {
      listeners.add(cb);
      return () => listeners.delete(cb);
    },
    /**
     * @param {string} name
     * @param {(data: any) => boolean} [match]
     * @param {number} [timeoutMs]
     * @returns {Promise<any>}
     */
    waitFor(name, match = () => true, timeoutMs = 20000) {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => {
          listeners.delete(cb);
          reject(new Error(`no "${name}" event within ${timeoutMs} ms`));
        }, timeoutMs);
        /** @param {string} n @param {any} data */
        function cb(n, data) {
          if (n !== name || !match(data)) return;
          clearTimeout(timer);
          listeners.delete(cb);
          resolve(data);
        }
        listeners.add(cb);
      });
    },
    close() {
      abort.abort();
    },
  };
}
