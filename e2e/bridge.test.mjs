// @ts-check
// The browser bridge driven from Debian's Chromium: the page, calls, events, and refusals.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import path from 'node:path';
import { launchChromium, outputDir, sleep, startBridge } from './support.mjs';

/** @type {Awaited<ReturnType<typeof startBridge>>} */
let bridge;
/** @type {import('playwright-core').Browser} */
let browser;
/** @type {import('playwright-core').Page} */
let page;

/**
 * Raw request to the bridge from Node, for what a browser can't send (a foreign Host header).
 * @param {string} method
 * @param {string} urlPath
 * @param {Record<string, string>} headers
 * @param {string} [body]
 * @returns {Promise<{status: number, body: string}>}
 */
function request(method, urlPath, headers, body) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: '127.0.0.1', port: bridge.port, method, path: urlPath, headers },
      (res) => {
        let text = '';
        res.on('data', (d) => (text += d));
        res.on('end', () => resolve({ status: res.statusCode ?? 0, body: text }));
      },
    );
    req.on('error', reject);
    req.end(body);
  });
}

/** The bridge's test-hook state: how many event streams are open. */
async function eventStreams() {
  const res = await request('GET', '/bridge/test/state', {
    Authorization: `Bearer ${bridge.token}`,
    Host: `127.0.0.1:${bridge.port}`,
  });
  return JSON.parse(res.body).result.eventStreams;
}

/**
 * A call made from inside the page with the page's own token, as the front end makes it.
 * @param {string} method
 * @param {unknown[]} args
 */
function pageCall(method, args) {
  return page.evaluate(
    async ([m, a]) => {
      const token = sessionStorage.getItem('qrv.bridgeToken');
      const res = await fetch(`/bridge/call/${m}`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
        body: JSON.stringify(a),
      });
      return { status: res.status, body: await res.json() };
    },
    /** @type {[string, unknown[]]} */ ([method, args]),
  );
}

before(async () => {
  bridge = await startBridge();
  browser = await launchChromium();
  page = await browser.newPage();
  await page.goto(bridge.url);
});

after(async () => {
  await browser?.close();
  await bridge?.stop();
});

describe('browser bridge', () => {
  test('the page shows the version it asked the back end for', async () => {
    const version = page.getByTestId('app-version');
    await version.waitFor();
    assert.equal(await version.textContent(), 'v0.5.81');
    // The token left the visible address once the page kept it.
    assert.ok(!page.url().includes('token='));
    await page.screenshot({ path: path.join(outputDir, 'bridge-version.png') });
  });

  test('calls answer with results, errors and unknown methods', async () => {
    assert.deepEqual(await pageCall('GetDefaults', []), {
      status: 200,
      body: {
        result: {
          gatewayUrl: 'https://gateway.quorvel.com/query',
          commsUrl: 'https://comms.quorvel.com',
          attorneyId: 'de300000-0000-4000-8000-000000000001',
          jwt: '',
          queueId: '',
          queueRole: 'attorney',
          queueWeight: 1,
          status: 'ringing',
        },
      },
    });
    assert.deepEqual(await pageCall('SetGatewayURL', ['http://gw.example/query']), {
      status: 200,
      body: { error: 'The gateway URL must start with https://.' },
    });
    assert.deepEqual(await pageCall('NoSuchMethod', []), {
      status: 404,
      body: { error: 'unknown method' },
    });
    assert.deepEqual(await pageCall('SetCallActive', ['yes']), {
      status: 400,
      body: { error: 'SetCallActive: argument 1 must be a boolean' },
    });
  });

  test('concurrent calls each get their own answer', async () => {
    const results = await page.evaluate(async () => {
      const token = sessionStorage.getItem('qrv.bridgeToken');
      const one = (/** @type {number} */ i) =>
        fetch('/bridge/call/LogClientEvent', {
          method: 'POST',
          headers: { Authorization: `Bearer ${token}` },
          body: JSON.stringify(['info', 'e2e.concurrent', `call ${i}`]),
        }).then((r) => r.json());
      return Promise.all(Array.from({ length: 64 }, (_, i) => one(i)));
    });
    assert.equal(results.length, 64);
    for (const r of results) assert.deepEqual(r, { result: null });
  });

  test('a refused close pushes app:exit-blocked to the page', async () => {
    for (let i = 0; i < 100 && (await eventStreams()) < 1; i++) await sleep(50);
    assert.ok((await eventStreams()) >= 1, 'the page opened its event stream');
    await pageCall('SetCallActive', [true]);
    await pageCall('WindowClose', []);
    const alert = page.getByText("You're on a live call — end the call before closing Quorvel.");
    await alert.waitFor({ timeout: 5000 });
    await page.screenshot({ path: path.join(outputDir, 'bridge-exit-blocked.png') });
    assert.equal(bridge.child.exitCode, null, 'the process is still running');
    await pageCall('SetCallActive', [false]);
  });

  test('refuses requests without the token or with a foreign Host', async () => {
    const host = `127.0.0.1:${bridge.port}`;
    const noToken = await request('POST', '/bridge/call/Platform', { Host: host }, '[]');
    assert.equal(noToken.status, 401);
    const wrong = await request(
      'POST',
      '/bridge/call/Platform',
      { Host: host, Authorization: 'Bearer wrong-token-wrong-token' },
      '[]',
    );
    assert.equal(wrong.status, 401);
    const foreign = await request(
      'POST',
      '/bridge/call/Platform',
      { Host: `attacker.example:${bridge.port}`, Authorization: `Bearer ${bridge.token}` },
      '[]',
    );
    assert.equal(foreign.status, 403);
    const fromPage = await page.evaluate(() =>
      fetch('/bridge/call/Platform', { method: 'POST', body: '[]' }).then((r) => r.status),
    );
    assert.equal(fromPage, 401);
  });

  test('a close without a call ends the process', async () => {
    await pageCall('WindowClose', []).catch(() => undefined);
    const code = await new Promise((resolve) =>
      bridge.child.exitCode !== null ? resolve(bridge.child.exitCode) : bridge.child.once('exit', resolve),
    );
    assert.equal(code, 0);
  });
});
