// @ts-check
// The sign-in screens, the lock screen and the frame, driven in Debian's Chromium over the bridge
// against the stand-in services. Screenshots of each screen go to e2e/output/.
import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { audit } from './a11y.mjs';
import {
  closeOnlineReminder,
  demoPassword,
  launchChromium,
  outputDir,
  privateHome,
  startBridge,
  startDevstack,
} from './support.mjs';

/** @type {Awaited<ReturnType<typeof startDevstack>>} */
let devstack;
/** @type {Awaited<ReturnType<typeof startBridge>>} */
let bridge;
/** @type {import('playwright-core').Browser} */
let browser;
/** @type {import('playwright-core').BrowserContext} */
let context;
/** @type {import('playwright-core').Page} */
let page;
const home = privateHome();

/** A screenshot of the state, then its accessibility audit in both themes. @param {string} name */
async function shot(name) {
  await page.screenshot({ path: path.join(outputDir, `signin-${name}.png`) });
  if (name !== 'failed-sign-in') await audit(page, name);
}

/** @param {string} email @param {string} password */
async function signIn(email, password = demoPassword) {
  await page.getByTestId('signin-email').fill(email);
  await page.getByTestId('signin-password').fill(password);
  await page.getByTestId('signin-submit').click();
}

async function signedIn() {
  try {
    await page.getByTestId('logout-button').waitFor({ timeout: 15000 });
    await closeOnlineReminder(page);
  } catch (err) {
    await shot('failed-sign-in');
    console.log(bridge.stderr().slice(-4000));
    throw err;
  }
}

async function signOut() {
  // A sign-in that went online by itself may still show its camera reminder.
  const reminder = page.getByRole('dialog', { name: 'Warning?' });
  if (await reminder.count()) await reminder.getByRole('button', { name: 'OK' }).click();
  await page.getByTestId('logout-button').click();
  const confirm = page.getByRole('button', { name: /^(Log ?out|Sign out)$/i });
  if (await confirm.count()) await confirm.last().click();
  await page.getByTestId('signin-card').waitFor();
}

before(async () => {
  devstack = await startDevstack();
  bridge = await startBridge(devstack.clientEnv, { home });
  browser = await launchChromium();
  context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  page = await context.newPage();
  await page.goto(bridge.url);
});

after(async () => {
  await browser?.close();
  await bridge?.stop();
  await devstack?.stop();
  home.cleanup();
});

beforeEach(async () => {
  // Every test starts signed out on the sign-in card.
  if (await page.getByTestId('lock-logout').count()) {
    await page.getByTestId('lock-logout').click();
    await page.getByTestId('signin-card').waitFor();
  }
  if (await page.getByTestId('logout-button').count()) await signOut();
  await page.getByTestId('signin-card').waitFor();
});

describe('sign-in screens', () => {
  test('keyboard-only password sign-in, then sign-out', async () => {
    await shot('card');
    await page.getByTestId('signin-email').focus();
    await page.keyboard.type('alice@demo.quorvel.test');
    await page.keyboard.press('Tab');
    await page.keyboard.type(demoPassword);
    await page.keyboard.press('Enter');
    await signedIn();
    await shot('frame');
    await signOut();
    await shot('signed-out');
  });

  test('a wrong password gets its sentence and keeps what was typed', async () => {
    await signIn('alice@demo.quorvel.test', 'not-the-password');
    const error = page.getByTestId('signin-error');
    await error.waitFor();
    assert.match(await error.innerText(), /That email or password is not correct\./);
    assert.equal(await page.getByTestId('signin-email').inputValue(), 'alice@demo.quorvel.test');
    await shot('wrong-password');
  });

  test('a code sign-in leads to the first-time password prompt', async () => {
    await page.getByTestId('signin-code-start').click();
    await page.getByTestId('code-email').fill('nina@demo.quorvel.test');
    await page.getByTestId('code-send').click();
    await page.getByTestId('code-input').waitFor();
    const { code } = await devstack.control('GET', 'otp?email=nina%40demo.quorvel.test');
    await page.getByTestId('code-input').fill(String(code));
    await page.getByTestId('code-submit').click();
    await page.getByTestId('setup-password').waitFor();
    await shot('first-password');
    await page.getByTestId('setup-password').fill('nina-new-password');
    await page.getByTestId('setup-confirm').fill('nina-new-password');
    await page.getByTestId('setup-save').click();
    await signedIn();
  });

  test('a password reset with an emailed code', async () => {
    await page.getByTestId('signin-forgot').click();
    await page.getByTestId('code-email').fill('bruno@demo.quorvel.test');
    await page.getByTestId('code-send').click();
    await page.getByTestId('code-input').waitFor();
    const { code } = await devstack.control('GET', 'otp?email=bruno%40demo.quorvel.test');
    await page.getByTestId('code-input').fill(String(code));
    await page.getByTestId('code-new-password').fill('bruno-new-password');
    await page.getByTestId('code-confirm-password').fill('bruno-new-password');
    await shot('reset');
    await page.getByTestId('code-submit').click();
    await signedIn();
    await signOut();
    await signIn('bruno@demo.quorvel.test', 'bruno-new-password');
    await signedIn();
  });

  test('a restart with kept tokens resumes without the sign-in screen', async () => {
    await signIn('alice@demo.quorvel.test');
    await signedIn();
    // Sealing runs after the sign-in shows the frame; wait for it rather than race it.
    await page
      .waitForFunction(() => localStorage.getItem('qrv_refresh_token') !== null, null, {
        timeout: 5000,
      })
      .catch(() => undefined);
    const stored = await page.evaluate(() => localStorage.getItem('qrv_refresh_token') ?? '');
    assert.ok(stored.startsWith('qrv1:'), 'the refresh token is kept sealed');
    await bridge.stop();
    await page.goto('about:blank'); // the page itself ends with the old process
    bridge = await startBridge(devstack.clientEnv, { home, port: bridge.port });
    await page.goto(bridge.url);
    await signedIn();
    assert.equal(await page.getByTestId('signin-card').count(), 0);
  });

  test('"session:locked" shows the lock screen and the password unlocks it', async () => {
    await signIn('alice@demo.quorvel.test');
    await signedIn();
    const streams = await fetch(`http://127.0.0.1:${bridge.port}/bridge/test/state`, {
      headers: { Authorization: `Bearer ${bridge.token}` },
    }).then((r) => r.json());
    assert.ok(streams.result.eventStreams >= 1, JSON.stringify(streams));
    const emitted = await fetch(`http://127.0.0.1:${bridge.port}/bridge/test/emit`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${bridge.token}` },
      body: JSON.stringify({ name: 'session:locked' }),
    });
    assert.equal(emitted.status, 200);
    // The modal's root is a layout-less container; its fields are what shows.
    await page.getByTestId('lock-password').waitFor();
    assert.equal(await page.getByTestId('lock-screen').getAttribute('data-reason'), 'none');
    await shot('lock');
    await page.getByTestId('lock-password').fill(demoPassword);
    await page.getByTestId('lock-unlock').click();
    await page.getByTestId('lock-password').waitFor({ state: 'detached' });
    await signedIn();
  });

  test('a sign-in elsewhere ends the session with the "elsewhere" notice', async () => {
    await signIn('alice@demo.quorvel.test');
    await signedIn();
    // The same account signs in on another device.
    await fetch(`${devstack.base}/query`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        query: 'mutation($input: LoginInput!) { login(input: $input) { accessToken } }',
        variables: { input: { email: 'alice@demo.quorvel.test', password: demoPassword } },
      }),
    });
    const lock = page.locator('[data-testid="lock-screen"][data-reason="elsewhere"]');
    await lock.waitFor({ state: 'attached', timeout: 30000 });
    await page.getByTestId('lock-text').waitFor();
    await page.waitForTimeout(500); // the dialog fades in
    await shot('elsewhere');
  });
});

describe('frame banners', () => {
  test('an attorney without jurisdiction sees the banner', async () => {
    await signIn('dana@demo.quorvel.test');
    await signedIn();
    await page.getByTestId('banner-no-jurisdiction').waitFor();
    await shot('no-jurisdiction');
  });

  test('a lost connection shows the offline banner until it returns', async () => {
    await signIn('alice@demo.quorvel.test');
    await signedIn();
    await context.setOffline(true);
    await page.getByTestId('banner-offline').waitFor();
    await shot('offline');
    await context.setOffline(false);
    await page.getByTestId('banner-offline').waitFor({ state: 'detached', timeout: 30000 });
  });
});
