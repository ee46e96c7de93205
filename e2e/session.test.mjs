// @ts-check
// Signing in and out through the bridge against the stand-in services, from Debian's Chromium.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { demoPassword, launchChromium, startBridge, startDevstack } from './support.mjs';

/** @type {Awaited<ReturnType<typeof startDevstack>>} */
let devstack;
/** @type {Awaited<ReturnType<typeof startBridge>>} */
let bridge;
/** @type {import('playwright-core').Browser} */
let browser;
/** @type {import('playwright-core').Page} */
let page;

/**
 * A bound method called from the page with the page's token; resolves {result} or {error}.
 * @param {string} method
 * @param {unknown[]} args
 */
function call(method, ...args) {
  return page.evaluate(async ([m, a]) => {
    const token = sessionStorage.getItem('qrv.bridgeToken');
    const res = await fetch(`/bridge/call/${m}`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}` },
      body: JSON.stringify(a),
    });
    return res.json();
  }, /** @type {[string, unknown[]]} */ ([method, args]));
}

/** Starts collecting the bridge's events inside the page, into window.__events. */
async function collectEvents() {
  await page.evaluate(async () => {
    const w = /** @type {any} */ (window);
    w.__events = [];
    const token = sessionStorage.getItem('qrv.bridgeToken');
    const res = await fetch('/bridge/events', { headers: { Authorization: `Bearer ${token}` } });
    const reader = /** @type {ReadableStream<Uint8Array>} */ (res.body).getReader();
    const decoder = new TextDecoder();
    let buffer = '';
    (async () => {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return;
        buffer += decoder.decode(value, { stream: true });
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          const name = /^event: (.*)$/m.exec(block)?.[1];
          const data = /^data: (.*)$/m.exec(block)?.[1];
          if (name) w.__events.push({ name, data: JSON.parse(data ?? 'null') });
        }
      }
    })();
  });
}

/** Waits for at least `count` events of that name; resolves with all of them. @param {string} name */
async function waitForEvent(name, count = 1) {
  await page.waitForFunction(
    ([n, c]) => /** @type {any} */ (window).__events.filter((e) => e.name === n).length >= c,
    /** @type {[string, number]} */ ([name, count]),
  );
  return page.evaluate(
    (n) => /** @type {any} */ (window).__events.filter((e) => e.name === n),
    name,
  );
}

before(async () => {
  devstack = await startDevstack();
  bridge = await startBridge(devstack.clientEnv);
  browser = await launchChromium();
  page = await browser.newPage();
  await page.goto(bridge.url);
  await collectEvents();
});

after(async () => {
  await browser?.close();
  await bridge?.stop();
  await devstack?.stop();
});

describe('session over the bridge', () => {
  test('a wrong password gets its sentence', async () => {
    const r = await call('LoginAttorney', 'alice@demo.quorvel.test', 'not-the-password');
    assert.deepEqual(r, { error: 'That email or password is not correct.' });
  });

  test('password sign-in hands the tokens to the page as an event', async () => {
    const r = await call('LoginAttorney', '  alice@demo.quorvel.test ', demoPassword);
    assert.ok(r.result, JSON.stringify(r));
    assert.deepEqual(Object.keys(r.result), [
      'accessToken',
      'refreshToken',
      'attorneyId',
      'roles',
      'otherSessionsRevoked',
    ]);
    const [tokens] = await waitForEvent('session:tokens');
    assert.equal(tokens.data.accessToken, r.result.accessToken);
    assert.equal(tokens.data.refreshToken, r.result.refreshToken);
    assert.deepEqual(await call('MySessionStatus'), { result: { status: 'active', reason: '' } });
  });

  test('an expired token is renewed on the way', async () => {
    await devstack.control('POST', 'tokens/expire', { email: 'alice@demo.quorvel.test' });
    const status = await call('MySessionStatus');
    assert.equal(status.result?.status, 'active', JSON.stringify(status));
    // The renewal's tokens reach the page as a second event, shortly after the answer.
    assert.ok((await waitForEvent('session:tokens', 2)).length >= 2);
  });

  test('sealed tokens come back only through the back end', async () => {
    const sealed = await call('ProtectSecret', 'refresh-token-value');
    assert.ok(!String(sealed.result).includes('refresh-token-value'));
    assert.deepEqual(await call('UnprotectSecret', sealed.result), {
      result: 'refresh-token-value',
    });
    assert.deepEqual(await call('UnprotectSecret', 'garbage'), {
      error: 'stored session could not be read',
    });
  });

  test('sign-out ends the session', async () => {
    assert.deepEqual(await call('Logout'), { result: null });
    assert.deepEqual(await call('MySessionStatus'), { result: { status: 'unknown', reason: '' } });
  });

  test('a code sign-in for an account without a password', async () => {
    assert.deepEqual(await call('RequestLoginOtp', 'nina@demo.quorvel.test'), { result: null });
    const { code } = await devstack.control('GET', 'otp?email=nina%40demo.quorvel.test');
    const r = await call('VerifyLoginOtp', 'nina@demo.quorvel.test', String(code));
    assert.ok(r.result?.accessToken, JSON.stringify(r));
    assert.deepEqual(await call('HasPassword'), { result: false });
    assert.deepEqual(await call('CreatePassword', 'a new password'), {
      result: { alreadyHadOne: false },
    });
    assert.deepEqual(await call('CreatePassword', 'another password'), {
      result: { alreadyHadOne: true },
    });
  });
});
