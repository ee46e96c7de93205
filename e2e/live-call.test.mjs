// @ts-check
// A live member call in Debian's Chromium over the bridge, against the stand-in with its
// simulated member (a headless Chromium with a fake camera and microphone, real WebRTC on
// 127.0.0.1): the ring and its pop-up, accepting at the keyboard, the member's video, a translated
// caption, a network drop and its recovery, ending the call, and the report the stand-in then
// holds; answers that survive a token renewal and a reload; and two attorneys racing for a call.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  callBridge,
  launchChromium,
  outputDir,
  signInOnPage,
  startBridge,
  startDevstack,
} from './support.mjs';
import path from 'node:path';

const ALICE = { email: 'alice@demo.quorvel.test', attorneyId: '063ace54-591a-5fd8-ba81-42580d92b253' };
const BRUNO = { email: 'bruno@demo.quorvel.test', attorneyId: '12cd2200-b539-5d7b-8ec5-9b345c22cc28' };

/** @type {Awaited<ReturnType<typeof startDevstack>>} */
let devstack;
/** @type {import('playwright-core').Browser} */
let browser;
/** @type {Awaited<ReturnType<typeof startBridge>>[]} */
const bridges = [];
/** @type {string} */
let jordanId;

/**
 * A bridge of its own and a page signed in as `email`, online (the reminder closed).
 * @param {string} email
 */
async function attorneyPage(email) {
  const bridge = await startBridge(devstack.clientEnv);
  bridges.push(bridge);
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  page.on('pageerror', (err) => console.error(`[${email}] page error: ${err.message}`));
  await page.goto(bridge.url);
  await signInOnPage(page, email);
  await goneOnline(page);
  return { bridge, page };
}

/** Signing in went online by itself (the reminder is closed by the sign-in). */
async function goneOnline(/** @type {import('playwright-core').Page} */ page) {
  await page.getByTestId('online-switch').getByText('Online').waitFor({ timeout: 10000 });
}

/** A member call that rings `attorneyIds` now. */
async function memberCalls(/** @type {string[]} */ attorneyIds) {
  const offer = await devstack.control('POST', 'calls', { memberId: jordanId, attorneyIds, ringSeconds: 120 });
  assert.ok(offer.callId, JSON.stringify(offer));
  return /** @type {{callId: string, videoRoomId: string, assignments: {id: string}[]}} */ (offer);
}

/** Whether the member's video shows moving pictures: it has a size and its frames advance. */
async function memberVideoPlays(/** @type {import('playwright-core').Page} */ page) {
  const video = page.getByTestId('member-video');
  await page.waitForFunction(
    () => {
      const v = /** @type {HTMLVideoElement | null} */ (
        document.querySelector('[data-testid="member-video"]')
      );
      return !!v && v.videoWidth > 0 && v.readyState >= 2;
    },
    undefined,
    { timeout: 30000 },
  );
  const frames = () =>
    video.evaluate((v) => /** @type {HTMLVideoElement} */ (v).getVideoPlaybackQuality().totalVideoFrames);
  const first = await frames();
  await new Promise((r) => setTimeout(r, 1200));
  return (await frames()) > first;
}

/** Fills the two required answers of the seeded US form. */
async function fillRequired(/** @type {import('playwright-core').Page} */ page, /** @type {string} */ where) {
  const form = page.getByTestId('incident-form-card');
  await form.getByRole('button', { name: /Confirm Incident Type/ }).click();
  await page.getByRole('option', { name: 'traffic_stop' }).click();
  await form.getByRole('textbox', { name: /Where did it happen\?/ }).fill(where);
}

before(async () => {
  devstack = await startDevstack([], { members: true });
  const { users } = await devstack.control('GET', 'users');
  jordanId = users.find((/** @type {any} */ u) => u.email === 'jordan@demo.quorvel.test').id;
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  for (const b of bridges) await b.stop();
  await devstack?.stop();
});

describe('a live call', () => {
  test('rings, is answered at the keyboard, shows the member, and is filed', async () => {
    const { bridge, page } = await attorneyPage(ALICE.email);
    const offer = await memberCalls([ALICE.attorneyId]);

    const popup = page.getByTestId('incoming-call');
    await popup.waitFor({ timeout: 10000 });
    await popup.getByText('Jordan', { exact: false }).first().waitFor();
    const ring = await page.evaluate(() => document.documentElement.dataset.ring);
    assert.ok(ring === 'tone' || ring === 'synth', `the ring plays (${ring})`);
    await page.screenshot({ path: path.join(outputDir, 'live-call-popup.png') });

    assert.equal(
      await page.evaluate(() => document.activeElement?.textContent?.trim()),
      'Accept',
      'the pop-up puts the focus on Accept',
    );
    await page.keyboard.press('Enter');
    await popup.waitFor({ state: 'hidden' });
    assert.equal(await page.evaluate(() => document.documentElement.dataset.ring), '', 'the ring stops');

    await page.getByTestId('call-window').waitFor({ timeout: 15000 });
    assert.ok(await memberVideoPlays(page), "the member's video frames advance");
    await page.getByTestId('video-status').getByText('Connected').waitFor({ timeout: 15000 });

    await devstack.control('POST', 'rtc/signal', { callId: offer.callId, text: 'hola agente', lang: 'es' });
    await page.getByTestId('video-caption').getByText(/hello officer/i).waitFor({ timeout: 10000 });
    await page.screenshot({ path: path.join(outputDir, 'live-call-video.png') });

    const dropped = await devstack.control('POST', 'rtc/drop', { callId: offer.callId, role: 'attorney', ms: 3000 });
    assert.ok(dropped.dropped >= 1, JSON.stringify(dropped));
    await page.getByTestId('video-status').getByText('Reconnecting…').waitFor({ timeout: 10000 });
    await page.getByTestId('video-status').getByText('Connected').waitFor({ timeout: 20000 });
    assert.ok(await memberVideoPlays(page), 'the video plays again after the drop');

    await page.getByTestId('call-window').getByRole('button', { name: 'End', exact: true }).click();
    const confirm = page.getByRole('dialog', { name: 'Are you sure you want to end this call?' });
    await confirm.getByRole('button', { name: 'End call' }).click();
    await page.getByText('Call ended').first().waitFor({ timeout: 10000 });

    const where = 'Corner of 5th and Congress, Austin';
    await fillRequired(page, where);
    await page.screenshot({ path: path.join(outputDir, 'live-call-ended.png') });
    await page.getByTestId('incident-form-card').getByRole('button', { name: 'Submit' }).click();
    // Filing wraps the call up: the dashboard is free again.
    await page.getByTestId('incident-form-card').waitFor({ state: 'hidden', timeout: 10000 });

    const context = await callBridge(bridge, 'GetCallContext', [offer.callId]);
    const caseId = context.body.result.caseId;
    const stored = await callBridge(bridge, 'GetCaseIncidentForm', [caseId, offer.callId]);
    assert.ok(
      JSON.stringify(stored.body.result).includes(where),
      `the stand-in holds the answers: ${JSON.stringify(stored.body).slice(0, 400)}`,
    );
  });
});
