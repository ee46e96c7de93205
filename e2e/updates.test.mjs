// @ts-check
// The software update in Debian's Chromium over the bridge, against the stand-in's signed feed:
// a check that finds nothing newer, a newer release offered with its notes, and that release's
// download refused for its wrong checksum while the program keeps running.
//
// Only releases that must never install are published here: the running version itself and a
// release whose checksum is wrong. The bridge also runs from a copy of the executable, so even a
// faulty verifier could only ever replace the copy, never the build under test.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const built =
  process.env.QRV_EXECUTABLE ?? path.join(here, '..', 'build', 'release', 'quorvel-attorney');
const sandbox = mkdtempSync(path.join(tmpdir(), 'qrv-update-exe-'));
const program = path.join(sandbox, 'quorvel-attorney');
copyFileSync(built, program);
// The support module reads the executable's path when it loads.
process.env.QRV_EXECUTABLE = program;
const { callBridge, launchChromium, openEventStream, signInOnPage, startBridge, startDevstack } =
  await import('./support.mjs');

/** @type {Awaited<ReturnType<typeof startDevstack>>} */
let devstack;
/** @type {Awaited<ReturnType<typeof startBridge>>} */
let bridge;
/** @type {import('playwright-core').Browser} */
let browser;
/** @type {import('playwright-core').Page} */
let page;
/** @type {{version: string, channel: string, display: string}} */
let running;
let programHash = '';

const sha256 = (/** @type {string} */ file) =>
  createHash('sha256').update(readFileSync(file)).digest('hex');

/** The next major version: newer than the build whatever its number. */
const newerThan = (/** @type {string} */ version) =>
  `${Number(version.replace(/^v/, '').split('.')[0]) + 1}.0.0`;

const NOTES = [
  '# Quorvel NEXT',
  '_Channel: prod_',
  '## Fixes',
  '- Fixed a **crash** when a call ended during a ring',
  '- Read [the release page](https://example.com/releases/next) first',
  '- Not a link: [run this](javascript:alert(1)) <script>window.injected = 1</script>',
].join('\n');

/** Publishes a release on the running build's channel through the control API. */
async function publish(/** @type {Record<string, unknown>} */ release) {
  const answer = await devstack.control('POST', 'feed', {
    channel: running.channel || 'dev',
    ...release,
  });
  assert.ok(answer?.manifest, JSON.stringify(answer));
  return answer.manifest;
}

const nav = () => page.getByRole('navigation', { name: 'Main navigation' });
const dialog = () => page.getByTestId('update-dialog');

before(async () => {
  programHash = sha256(program);
  devstack = await startDevstack([]);
  bridge = await startBridge(devstack.clientEnv);
  const version = await callBridge(bridge, 'GetAppVersion', []);
  assert.equal(version.status, 200, JSON.stringify(version.body));
  running = version.body.result;
  browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  page = await context.newPage();
  await page.goto(bridge.url);
  // Carla cannot go online, so no reminder dialog comes up over the frame.
  await signInOnPage(page, 'carla@demo.quorvel.test');
});

after(async () => {
  await browser?.close();
  await bridge?.stop();
  await devstack?.stop();
  rmSync(sandbox, { recursive: true, force: true });
});

describe('software update', () => {
  test('a check that finds nothing newer says " · up to date" for a moment', async () => {
    await publish({ version: running.version, notes: 'The running release.' });
    const version = page.getByTestId('check-updates');
    await version.getByText(running.display, { exact: true }).waitFor();
    assert.equal(await version.getAttribute('title'), 'Check for updates');
    await version.click();
    await version.getByText(`${running.display} · up to date`, { exact: true }).waitFor();
    await version.getByText(running.display, { exact: true }).waitFor({ timeout: 5000 });
    assert.equal(await page.getByTestId('update-button').count(), 0);
  });

  test('a newer release is offered in the navigation and its notes show as text', async () => {
    const next = newerThan(running.version);
    await publish({
      version: next,
      notes: NOTES.replace('NEXT', next),
      // Never installable: the file does not have this checksum.
      sha256: '0'.repeat(64),
    });
    await page.getByTestId('check-updates').click();
    const button = nav().getByRole('button', { name: 'Update available' });
    await button.waitFor({ timeout: 20000 });
    assert.equal(await button.getAttribute('title'), 'A new version is ready to install');

    await button.click();
    const open = page.getByRole('dialog', { name: 'Software update' });
    await open.waitFor();
    await open.getByRole('heading', { name: 'Update available' }).waitFor();
    assert.equal(
      await open.getByTestId('update-versions').textContent(),
      `${running.display} → v${next}`,
    );
    await open.getByRole('heading', { name: "What's new" }).waitFor();
    await open.getByRole('heading', { name: 'Fixes' }).waitFor();
    const notes = open.getByTestId('release-notes');
    assert.equal(await notes.locator('strong').textContent(), 'crash');
    const link = notes.getByRole('link', { name: 'the release page' });
    assert.equal(await link.getAttribute('href'), 'https://example.com/releases/next');
    assert.equal(await notes.getByRole('link').count(), 1, 'the javascript: link stays text');
    const text = (await notes.textContent()) ?? '';
    assert.ok(text.includes('[run this](javascript:alert(1))'), text);
    assert.ok(text.includes('<script>window.injected = 1</script>'), text);
    assert.ok(!text.includes(`Quorvel ${next}`), 'the title line is left out');
    assert.equal(await page.evaluate(() => 'injected' in window), false);
  });

  test('a tampered release is refused: "Update failed", and the program runs on', async () => {
    const events = await openEventStream(bridge);
    try {
      const failed = events.waitFor('update:error', () => true, 60000);
      failed.catch(() => undefined);
      await dialog().getByRole('button', { name: 'Install & Restart' }).click();
      const { message } = await failed;
      assert.match(message, /checksum/i);

      await dialog().getByRole('heading', { name: 'Update failed' }).waitFor({ timeout: 20000 });
      // The back end's words are technical: the dialog shows the classified sentence (with a
      // reference for support), which the event above carries the cause of.
      const shown = (await dialog().getByTestId('update-error').textContent()) ?? '';
      assert.match(shown, /updates/i);
      await nav().getByRole('button', { name: 'Update failed — retry' }).waitFor();
      assert.ok(await dialog().getByRole('button', { name: 'Try again' }).isVisible());
    } finally {
      events.close();
    }

    // Still running and answering, its executable untouched and no backup made beside it.
    await new Promise((r) => setTimeout(r, 1500));
    assert.equal(bridge.child.exitCode, null, bridge.stderr());
    const again = await callBridge(bridge, 'GetAppVersion', []);
    assert.equal(again.status, 200);
    assert.equal(again.body.result.version, running.version);
    assert.equal(sha256(program), programHash);
    assert.equal(existsSync(`${program}.old`), false);

    await dialog().getByTestId('update-close').click();
    await dialog().waitFor({ state: 'detached' });
  });
});
