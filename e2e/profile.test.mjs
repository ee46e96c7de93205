// @ts-check
// My profile and the application settings in Debian's Chromium over the bridge, signed in as Dana
// (who has no profile record yet) against the stand-in: a refused phone number, a save that
// creates the record and one that updates it, a new photo that reaches the top bar, a password
// change that the next sign-in needs, and the camera and microphone check with fake devices.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  callBridge,
  demoPassword,
  launchChromium,
  signInOnPage,
  startBridge,
  startDevstack,
} from './support.mjs';

/** @type {Awaited<ReturnType<typeof startDevstack>>} */
let devstack;
/** @type {Awaited<ReturnType<typeof startBridge>>} */
let bridge;
/** @type {import('playwright-core').Browser} */
let browser;
/** @type {import('playwright-core').Page} */
let page;
const files = mkdtempSync(path.join(tmpdir(), 'qrv-profile-files-'));
const DANA = 'dana@demo.quorvel.test';

// An 8×8 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR4nGOQi1qAFTEMLQkAOd1GAUE19XUAAAAASUVORK5CYII=',
  'base64',
);

/** The profile as the back end reads it now. */
async function storedProfile() {
  const { status, body } = await callBridge(bridge, 'GetMyProfile', []);
  assert.equal(status, 200, JSON.stringify(body));
  return body.result;
}

const details = () => page.getByRole('button', { name: 'Save changes' });

/** Picks an option of a searchable select by typing part of it. */
async function choose(/** @type {string} */ label, /** @type {string} */ typed, /** @type {RegExp} */ option) {
  const input = page.getByRole('combobox', { name: label, exact: true });
  await input.click();
  await input.fill(typed);
  await page.getByRole('option', { name: option }).first().click();
}

before(async () => {
  devstack = await startDevstack([]);
  bridge = await startBridge(devstack.clientEnv);
  browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  page = await context.newPage();
  await page.goto(bridge.url);
  await signInOnPage(page, DANA);
  await page.getByTestId('settings-button').click();
  await page.getByTestId('menu-profile').click();
  await page.getByRole('textbox', { name: 'Display name', exact: true }).waitFor({ timeout: 20000 });
});

after(async () => {
  await browser?.close();
  await bridge?.stop();
  await devstack?.stop();
  rmSync(files, { recursive: true, force: true });
});

describe('my profile', () => {
  test('a phone number not in E.164 form is refused and nothing is sent', async () => {
    assert.equal((await storedProfile()).hasProfile, false, 'Dana starts without a profile record');
    await page.getByRole('textbox', { name: 'Phone number', exact: true }).fill('512 555 0199');
    await details().click();
    await page
      .getByText('Enter a valid phone number in E.164 format, e.g. +15551234567.')
      .waitFor();
    assert.equal((await storedProfile()).phoneE164, '+15125550114');
  });

  test('saving creates the record, saving again updates it; the lists fill the selects', async () => {
    await page.getByRole('textbox', { name: 'Display name', exact: true }).fill('Dana W. Whitfield');
    await page.getByRole('textbox', { name: 'Phone number', exact: true }).fill('+15125550199');
    await page.getByRole('textbox', { name: 'City', exact: true }).fill('Austin');
    await choose('Country', 'United St', /United States/);
    await choose('State / Province', 'Tex', /Texas/);
    await choose('Primary language', 'Span', /Spanish/);
    await details().click();
    await page.getByText('Profile saved.').waitFor();

    let stored = await storedProfile();
    assert.equal(stored.hasProfile, true);
    assert.equal(stored.displayName, 'Dana W. Whitfield');
    assert.equal(stored.phoneE164, '+15125550199');
    assert.equal(stored.city, 'Austin');
    assert.ok(stored.countryId && stored.subdivisionId, JSON.stringify(stored));
    assert.equal(stored.primaryLanguageTag, 'es-US');
    const created = stored.profileId;

    // Another country empties the region; clearing the city clears it on the gateway too.
    await choose('Country', 'Cana', /Canada/);
    assert.equal(await page.getByRole('combobox', { name: 'State / Province', exact: true }).inputValue(), '');
    await page.getByRole('textbox', { name: 'City', exact: true }).fill('');
    await details().click();
    await page.getByText('Profile saved.').waitFor();
    stored = await storedProfile();
    assert.equal(stored.profileId, created, 'the same record, updated');
    assert.equal(stored.city, '');
    assert.equal(stored.subdivisionId, '');
  });

  test('a new photo shows on the page and in the top bar', async () => {
    const photo = path.join(files, 'dana.png');
    writeFileSync(photo, PNG);
    await page.getByTestId('photo-input').setInputFiles(photo);
    const shown = page.getByTestId('profile-photo');
    await shown.waitFor({ timeout: 20000 });
    const src = (await shown.getAttribute('src')) ?? '';
    assert.match(src, /[?&]t=\d+$/, src);
    const stored = await storedProfile();
    assert.ok(stored.profileImageUrl, JSON.stringify(stored));
    assert.ok(src.startsWith(stored.profileImageUrl), `${src} shows ${stored.profileImageUrl}`);
    const topBar = page.locator('header img');
    await topBar.first().waitFor();
    assert.ok(((await topBar.first().getAttribute('src')) ?? '').startsWith(stored.profileImageUrl));
  });

  test('a PDF is refused as a photo before anything is sent', async () => {
    const pdf = path.join(files, 'not-a-photo.pdf');
    writeFileSync(pdf, '%PDF-1.4\n');
    const before = (await storedProfile()).profileImageUrl;
    await page.getByTestId('photo-input').setInputFiles(pdf);
    await page.getByText('Please choose an image file.').waitFor();
    assert.equal((await storedProfile()).profileImageUrl, before);
  });

  test('the camera and microphone check finds the fake devices and remembers it', async () => {
    await page.getByTestId('settings-button').click();
    await page.getByTestId('menu-app-settings').click();
    await page.getByTestId('check-devices').click();
    const result = page.getByTestId('device-check-result');
    await result.getByText(/^Ready: .+ and .+\.$/).waitFor();
    assert.equal(
      await page.evaluate(() => localStorage.getItem('qrv_media_permission_granted')),
      '1',
    );
    await page.getByRole('button', { name: 'Check again' }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByTestId('app-settings').waitFor({ state: 'detached' });
  });

  test('a changed password is the one the next sign-in needs', async () => {
    const field = (/** @type {string} */ name) => page.getByLabel(name, { exact: true });
    await field('Current password').fill('not-the-password');
    await field('New password').fill('N3w-passw0rd!');
    await field('Confirm new password').fill('N3w-passw0rd!');
    await page.getByRole('button', { name: 'Update password' }).click();
    await page.getByRole('alert').filter({ hasText: /password/i }).first().waitFor();
    assert.equal(await field('New password').inputValue(), 'N3w-passw0rd!', 'kept after a refusal');

    await field('Current password').fill(demoPassword);
    await page.getByRole('button', { name: 'Update password' }).click();
    await page.getByText('Password changed.').waitFor();
    assert.equal(await field('New password').inputValue(), '');

    await page.getByTestId('logout-button').click();
    await page.getByTestId('signin-card').waitFor({ timeout: 20000 });
    await page.getByTestId('signin-email').fill(DANA);
    await page.getByTestId('signin-password').fill(demoPassword);
    await page.getByTestId('signin-submit').click();
    await page.getByTestId('signin-error').waitFor();
    await signInOnPage(page, DANA, 'N3w-passw0rd!');
  });
});
