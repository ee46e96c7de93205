// @ts-check
// Calling a member back, in Debian's Chromium over the bridge, against the stand-in's voice
// service and its simulated member (a headless Chromium with a fake microphone answering over
// real WebRTC audio on 127.0.0.1): the call-back is placed from the cancelled-call log, the
// member answers and hears the attorney, the attorney hangs up and files the report, and both
// logs show the call-back answered. A second call-back left by the back button mid-call is
// finalised, not left in progress; a busy member ends as busy.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import {
  launchChromium,
  outputDir,
  signInOnPage,
  sleep,
  startBridge,
  startDevstack,
} from './support.mjs';

const SEARCH = 'Search member by first name, last name, or email…';

/** @type {Awaited<ReturnType<typeof startDevstack>>} */
let devstack;
/** @type {import('playwright-core').Browser} */
let browser;
/** @type {Awaited<ReturnType<typeof startBridge>>} */
let bridge;
/** @type {import('playwright-core').Page} */
let page;

const screen = (/** @type {string} */ key) => page.getByTestId(`screen-${key}`);

/** Polls `read` until `ok` accepts its answer; fails with the last answer after `ms`. */
async function until(
  /** @type {() => Promise<any>} */ read,
  /** @type {(v: any) => boolean} */ ok,
  ms = 30000,
) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await read();
    if (ok(last)) return last;
    await sleep(250);
  }
  assert.fail(`gave up waiting; last answer: ${JSON.stringify(last)}`);
}

const newestVoiceCall = async () => (await devstack.control('GET', 'voice/calls')).calls[0];
const newestCallback = async () => (await devstack.control('GET', 'callbacks')).callbacks[0];

/** Opens the cancelled-call log narrowed to one member and presses the first row's phone. */
async function callBack(/** @type {string} */ who) {
  await page.getByTestId('nav-cancelLogs').click();
  const log = screen('cancelLogs');
  await log.locator('table tbody tr').first().waitFor({ timeout: 60000 });
  await log.getByPlaceholder(SEARCH).fill(who);
  await page.waitForFunction(
    (name) =>
      [...document.querySelectorAll('[data-testid="screen-cancelLogs"] tbody tr')].every((r) =>
        r.textContent?.toLowerCase().includes(name),
      ),
    who.toLowerCase(),
    { timeout: 20000 },
  );
  await log
    .locator('table tbody tr')
    .first()
    .getByRole('button', { name: 'Call back member' })
    .click();
  await page.getByTestId('callback-screen').waitFor({ timeout: 20000 });
}

/** Fills the two required answers of the seeded US form. */
async function fillRequired(/** @type {string} */ where) {
  const form = page.getByTestId('incident-form-card');
  await form.getByRole('button', { name: /Confirm Incident Type/ }).click();
  await page.getByRole('option', { name: 'traffic_stop' }).click();
  await form.getByRole('textbox', { name: /Where did it happen\?/ }).fill(where);
}

before(async () => {
  devstack = await startDevstack([], { members: true });
  browser = await launchChromium();
  bridge = await startBridge(devstack.clientEnv);
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  page = await context.newPage();
  page.on('pageerror', (err) => console.error(`page error: ${err.message}`));
  await page.goto(bridge.url);
  await signInOnPage(page, 'alice@demo.quorvel.test');
  await page.getByTestId('online-switch').getByText('Online').waitFor({ timeout: 10000 });
});

after(async () => {
  await browser?.close();
  await bridge?.stop();
  await devstack?.stop();
});

describe('a call-back', () => {
  test('is answered, heard, hung up, documented, and shows answered in both logs', async () => {
    await callBack('priya');
    const cs = page.getByTestId('callback-screen');
    await cs.getByText('On call').first().waitFor({ timeout: 30000 });

    const voice = await until(
      newestVoiceCall,
      (c) => c?.state === 'in-progress' && c.memberBytesReceived > 0,
    );
    const recorded = await newestCallback();
    assert.equal(recorded.status, 'in_progress');
    assert.equal(voice.callbackId, recorded.id, 'the line dialled the recorded call-back');
    await page.screenshot({ path: path.join(outputDir, 'callback-on-call.png') });

    await page.getByTestId('callback-hangup').click();
    await cs
      .getByText('Call ended — finish and submit the incident form below.')
      .waitFor({ timeout: 10000 });
    await fillRequired('Outside the station, call-back');
    await page.getByTestId('incident-form-card').getByRole('button', { name: 'Submit' }).click();
    await page.getByTestId('callback-screen').waitFor({ state: 'hidden', timeout: 15000 });

    const done = await until(
      newestCallback,
      (cb) => cb.id === recorded.id && cb.status !== 'in_progress',
    );
    assert.equal(done.status, 'completed');
    assert.equal(done.twilioCallSid, voice.callSid, 'finalised with the voice call id');

    await page.getByTestId('nav-callbackHistory').click();
    const history = screen('callbackHistory');
    await history
      .locator('table tbody tr')
      .first()
      .getByText('Answered')
      .waitFor({ timeout: 30000 });

    await page.getByTestId('nav-cancelLogs').click();
    await page.getByTestId('nav-cancelLogs').click();
    await screen('cancelLogs')
      .locator('table tbody tr')
      .first()
      .getByText(/Answered/)
      .first()
      .waitFor({ timeout: 30000 });
  });

  test('left by the back button mid-call is finalised, not left in progress', async () => {
    await callBack('priya');
    await page
      .getByTestId('callback-screen')
      .getByText('On call')
      .first()
      .waitFor({ timeout: 30000 });
    const voice = await until(newestVoiceCall, (c) => c?.state === 'in-progress');
    const recorded = await newestCallback();

    await page.getByRole('button', { name: '← Back to Canceled Calls' }).click();
    const leave = page.getByRole('dialog', { name: 'Leave this call-back?' });
    if (await leave.isVisible().catch(() => false))
      await leave.getByRole('button', { name: 'Leave' }).click();
    await page.getByTestId('callback-screen').waitFor({ state: 'hidden', timeout: 10000 });

    const done = await until(
      newestCallback,
      (cb) => cb.id === recorded.id && cb.status !== 'in_progress',
    );
    assert.equal(done.status, 'completed', 'it had connected');
    assert.equal(done.twilioCallSid, voice.callSid);
    await until(newestVoiceCall, (c) => c.callSid === voice.callSid && c.state === 'ended');
  });

  test('to a busy member ends as busy and is finalised as failed', async () => {
    await devstack.control('POST', 'voice/next', { outcome: 'busy' });
    await callBack('priya');
    const recorded = await until(newestCallback, (cb) => cb.status === 'in_progress');
    const done = await until(
      newestCallback,
      (cb) => cb.id === recorded.id && cb.status !== 'in_progress',
    );
    assert.equal(done.status, 'failed');
    assert.equal(done.dialStatus, 'busy');
    await page
      .getByTestId('callback-screen')
      .getByText(/finish and submit the incident form/)
      .waitFor();
    await page.getByRole('button', { name: '← Back to Canceled Calls' }).click();
    const leave = page.getByRole('dialog', { name: 'Leave this call-back?' });
    if (await leave.isVisible().catch(() => false))
      await leave.getByRole('button', { name: 'Leave' }).click();
    await page.getByTestId('callback-screen').waitFor({ state: 'hidden', timeout: 10000 });
  });
});
