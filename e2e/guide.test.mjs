// @ts-check
// The help panel in Debian's Chromium over the bridge, signed in as Alice against the stand-in:
// opened on each screen it shows that screen's topic; it follows the screen while open; "All
// topics" lists the nine topics; a related topic and a section link work in a real browser.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launchChromium, signInOnPage, startBridge, startDevstack } from './support.mjs';

/** @type {Awaited<ReturnType<typeof startDevstack>>} */
let devstack;
/** @type {Awaited<ReturnType<typeof startBridge>>} */
let bridge;
/** @type {import('playwright-core').Browser} */
let browser;
/** @type {import('playwright-core').Page} */
let page;

const ALL_TOPICS = [
  'Dashboard',
  'On a video call',
  'Audio callback',
  'My Calls',
  'Canceled Calls',
  'My Callback History',
  'Global Incidents',
  'Team Chat',
  'My profile',
];

const panel = () => page.getByTestId('help-content');
const topicTitle = () => panel().getByTestId('guide-topic').locator('h3');
const selectedTab = () => panel().getByRole('tab', { selected: true });

async function openHelp() {
  await page.getByTestId('help-toggle').click();
  await topicTitle().waitFor({ timeout: 10000 });
}

async function closeHelp() {
  await page.keyboard.press('Escape');
  await panel().waitFor({ state: 'detached' });
}

async function openProfile() {
  await page.getByTestId('settings-button').click();
  await page.getByTestId('menu-profile').click();
  await page.getByTestId('screen-profile').waitFor();
}

before(async () => {
  devstack = await startDevstack([]);
  bridge = await startBridge(devstack.clientEnv);
  browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  page = await context.newPage();
  await page.goto(bridge.url);
  await signInOnPage(page, 'alice@demo.quorvel.test');
});

after(async () => {
  await browser?.close();
  await bridge?.stop();
  await devstack?.stop();
});

describe('the help panel', () => {
  test('opened on each screen, it shows that screen’s topic on "This screen"', async () => {
    /** @type {[string, string][]} */
    const screens = [
      ['dashboard', 'Dashboard'],
      ['callHistory', 'My Calls'],
      ['cancelLogs', 'Canceled Calls'],
      ['callbackHistory', 'My Callback History'],
      ['globalIncidentLog', 'Global Incidents'],
      ['teamChat', 'Team Chat'],
    ];
    for (const [key, title] of screens) {
      await page.getByTestId(`nav-${key}`).click();
      await openHelp();
      assert.equal(await topicTitle().textContent(), title, `the topic on ${key}`);
      assert.equal(await selectedTab().textContent(), 'This screen');
      assert.equal(await panel().getByRole('heading', { level: 2 }).textContent(), 'Help');
      await closeHelp();
    }
    await openProfile();
    await openHelp();
    assert.equal(await topicTitle().textContent(), 'My profile');
    // "Close help" closes it as Escape does, and the focus goes back to "?".
    await panel().getByRole('button', { name: 'Close help' }).click();
    await panel().waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-testid')), 'help-toggle');
    await page.getByTestId('profile-back').click();
  });

  test('"All topics" lists the nine topics; a related topic opens there; a screen change returns to "This screen"', async () => {
    await page.getByTestId('nav-dashboard').click();
    await openHelp();
    await panel().getByRole('tab', { name: 'All topics' }).click();
    const index = panel().getByTestId('guide-index');
    await index.waitFor();
    const titles = await index.locator('li button > span > span:first-child').allTextContents();
    assert.deepEqual(titles, ALL_TOPICS);

    await index.getByRole('button', { name: /^Canceled Calls/ }).click();
    assert.equal(await topicTitle().textContent(), 'Canceled Calls');
    await panel().getByTestId('guide-related-callback').click();
    assert.equal(await topicTitle().textContent(), 'Audio callback');
    assert.equal(await selectedTab().textContent(), 'All topics');
    // The focus follows to the topic just opened.
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Audio callback');

    await page.getByTestId('nav-callHistory').click();
    await panel().getByRole('tab', { name: 'This screen', selected: true }).waitFor();
    assert.equal(await topicTitle().textContent(), 'My Calls');

    await openProfile();
    assert.equal(await topicTitle().textContent(), 'My profile');
    await page.getByTestId('profile-back').click();
    await closeHelp();
  });

  test('a section link brings its section into view', async () => {
    await page.getByTestId('nav-dashboard').click();
    await openHelp();
    const links = panel().getByRole('navigation', { name: 'Sections of Dashboard' });
    const heading = panel().getByRole('heading', { level: 4, name: 'Help on any screen' });
    /** Whether the heading lies inside the panel's scrolling body. @param {Element | null} el */
    const inView = (el) => {
      const body = el?.closest('[data-testid="help-content"]')?.querySelector('[role="tabpanel"]')
        ?.parentElement;
      if (!el || !body) return false;
      const box = el.getBoundingClientRect();
      const frame = body.getBoundingClientRect();
      return box.top >= frame.top && box.bottom <= frame.bottom;
    };
    assert.equal(await heading.evaluate(inView), false, 'the last section starts out of view');
    await links.getByRole('button', { name: 'Help on any screen' }).click();
    await page.waitForFunction(inView, await heading.elementHandle(), { timeout: 5000 });
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Help on any screen');
    await closeHelp();
  });
});
