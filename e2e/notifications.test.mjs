// @ts-check
// The notifications bell and today's figures in Debian's Chromium over the bridge, signed in as
// Alice against the stand-in: a call the simulator offers and nobody answers raises "Missed"
// and brings a "Consult not answered" item; a dismissed item stays away after a reload; a list
// that fails to load shows as unknown with a retry, never as zero; signing out clears both, so the
// next attorney to sign in never sees them.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  closeOnlineReminder,
  launchChromium,
  signInOnPage,
  startBridge,
  startDevstack,
} from './support.mjs';

const ALICE = {
  email: 'alice@demo.quorvel.test',
  attorneyId: '063ace54-591a-5fd8-ba81-42580d92b253',
};

/** @type {Awaited<ReturnType<typeof startDevstack>>} */
let devstack;
/** @type {Awaited<ReturnType<typeof startBridge>>} */
let bridge;
/** @type {import('playwright-core').Browser} */
let browser;
/** @type {import('playwright-core').Page} */
let page;
/** The call the simulator offered to Alice and that nobody answered. */
let missedCallId = '';

const stat = (/** @type {string} */ name) => page.getByTestId(`stat-${name}`);
const bell = () => page.getByTestId('notifications-bell');
const panel = () => page.getByTestId('notifications-panel');
const item = (/** @type {string} */ key) =>
  panel().locator(`[data-testid="notification-item"][data-key="${key}"]`);

/** A footer figure as a number, once it shows one. */
async function figure(/** @type {string} */ name) {
  await page.waitForFunction(
    (id) =>
      /^\d+$/.test(
        document
          .querySelector(`[data-testid="stat-${id}"]`)
          ?.textContent?.replace(/\D*$/, '')
          .replace(/^\D*/, '') ?? '',
      ),
    name,
    { timeout: 20000 },
  );
  return Number(((await stat(name).textContent()) ?? '').replace(/\D/g, ''));
}

/** The bell's unread count, from its accessible name. */
async function unread() {
  const label = (await bell().getAttribute('aria-label')) ?? '';
  const m = /^(\d+) unread notifications?$/.exec(label);
  return m ? Number(m[1]) : 0;
}

/** Reloads the page; the app goes online again by itself and reminds about the devices. */
async function reload() {
  await page.reload();
  await page.getByTestId('footer-stats').waitFor({ timeout: 20000 });
  await closeOnlineReminder(page);
}

async function openPanel() {
  if (!(await panel().isVisible())) await bell().click();
  await panel().waitFor();
}

before(async () => {
  devstack = await startDevstack([]);
  bridge = await startBridge(devstack.clientEnv);
  browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  page = await context.newPage();
  await page.goto(bridge.url);
  await signInOnPage(page, ALICE.email);
});

after(async () => {
  await browser?.close();
  await bridge?.stop();
  await devstack?.stop();
});

describe('the bell and the footer', () => {
  test('a call the simulator offers and nobody answers raises Missed and the bell', async () => {
    await page.getByTestId('footer-stats').waitFor();
    const missedBefore = await figure('missed');
    const unreadBefore = await unread();

    const offer = await devstack.control('POST', 'calls', {
      attorneyIds: [ALICE.attorneyId],
      ringSeconds: 3,
    });
    assert.ok(offer.callId, JSON.stringify(offer));
    missedCallId = offer.callId;
    // The pop-up rings; nobody answers; the member gives up after 3 s.
    await page.getByTestId('incoming-call').waitFor({ timeout: 10000 });
    await page.getByTestId('incoming-call').waitFor({ state: 'detached', timeout: 20000 });

    await page.waitForFunction(
      ([before]) => {
        const text = document.querySelector('[data-testid="stat-missed"]')?.textContent ?? '';
        return Number(text.replace(/\D/g, '')) === before + 1;
      },
      [missedBefore],
      { timeout: 30000 },
    );
    assert.equal(await unread(), unreadBefore + 1);

    await openPanel();
    const missed = item(`missed:${missedCallId}`);
    await missed.getByText('Consult not answered').waitFor();
    await missed.getByText(/called and the consult was not accepted\.$/).waitFor();
    await missed.getByText('just now').waitFor();
  });

  test('the item link opens My Calls and marks it read; a dismissed item stays away after a reload', async () => {
    await openPanel();
    const before = await unread();
    await item(`missed:${missedCallId}`).getByRole('button', { name: 'Open My Calls' }).click();
    await panel().waitFor({ state: 'hidden' });
    await page.getByTestId('screen-title').getByText('My Calls').waitFor();
    assert.equal(await unread(), before - 1);

    await openPanel();
    await item(`missed:${missedCallId}`)
      .getByRole('button', { name: 'Dismiss: Consult not answered' })
      .click();
    await item(`missed:${missedCallId}`).waitFor({ state: 'detached' });

    await reload();
    await figure('missed');
    await openPanel();
    // Other items are back; the dismissed one is not.
    await panel().getByText('Notifications', { exact: true }).waitFor();
    assert.equal(await item(`missed:${missedCallId}`).count(), 0);
    await page.keyboard.press('Escape');
    await panel().waitFor({ state: 'hidden' });
  });

  test('a list that fails to load shows as unknown with a retry, then recovers', async () => {
    await devstack.control('POST', 'faults', {
      operation: 'commsMissedCallsForAttorney',
      action: 'error',
      message: 'upstream unavailable',
      code: 'INTERNAL',
      count: 1000,
    });
    await reload();
    await stat('missed').getByText('—').waitFor({ timeout: 20000 });
    // The other lists loaded: their figures stay known.
    assert.match((await stat('video').textContent()) ?? '', /^\d+$/);
    const retry = page.getByRole('button', { name: "Retry loading today's figures" });
    await retry.waitFor();

    await devstack.control('DELETE', 'faults');
    await retry.click();
    assert.ok(Number.isInteger(await figure('missed')));
    await retry.waitFor({ state: 'detached' });
  });

  test('signing out clears the figures and the notifications: the next attorney never sees them', async () => {
    await figure('missed');
    // Bruno's lists arrive late, so anything still shown from Alice would be seen meanwhile.
    await devstack.control('POST', 'faults', {
      operation: 'commsMissedCallsForAttorney',
      action: 'delay',
      delayMs: 8000,
      count: 3,
    });
    await page.getByTestId('logout-button').click();
    await page.getByTestId('signin-card').waitFor({ timeout: 20000 });
    assert.equal(await page.getByTestId('footer-stats').count(), 0);

    await signInOnPage(page, 'bruno@demo.quorvel.test');
    await openPanel();
    // Alice dismissed her missed call; Bruno was never offered it. Had her feed survived the
    // sign-out, it would show here under Bruno's (empty) dismissed list.
    assert.equal(await item(`missed:${missedCallId}`).count(), 0);
    assert.notEqual(await stat('missed').textContent(), '2');
    await page.keyboard.press('Escape');
    await devstack.control('DELETE', 'faults');
  });
});
