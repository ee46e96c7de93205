// @ts-check
// The user manual from the settings menu, in Debian's Chromium over the bridge: the save dialog
// (answered by the test hook) gets a name without ".pdf", the PDF the program carries is written
// under that name with ".pdf" added, and it is a whole document: it opens, has its pages and its
// bookmark outline.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchChromium, signInOnPage, startBridge, startDevstack, testHook } from './support.mjs';

/** @type {Awaited<ReturnType<typeof startDevstack>>} */
let devstack;
/** @type {Awaited<ReturnType<typeof startBridge>>} */
let bridge;
/** @type {import('playwright-core').Browser} */
let browser;
/** @type {import('playwright-core').Page} */
let page;
const folder = mkdtempSync(path.join(tmpdir(), 'qrv-manual-'));

before(async () => {
  devstack = await startDevstack([]);
  bridge = await startBridge(devstack.clientEnv);
  browser = await launchChromium();
  page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
  await page.goto(bridge.url);
  await signInOnPage(page, 'alice@demo.quorvel.test');
});

after(async () => {
  await browser?.close();
  bridge?.stop();
  await devstack?.stop();
  rmSync(folder, { recursive: true, force: true });
});

test('"User manual" saves the whole PDF where the user chose', async () => {
  const chosen = path.join(folder, 'attorney manual');
  assert.equal((await testHook(bridge, 'POST', 'dialog', [chosen])).status, 200);
  await page.getByTestId('settings-button').click();
  await page.getByTestId('menu-user-manual').click();
  const saved = `${chosen}.pdf`;
  await page.getByText(`User manual saved to ${saved}`).waitFor({ timeout: 20000 });

  const info = execFileSync('pdfinfo', [saved], { encoding: 'utf8' });
  assert.match(info, /^Title:\s+Quorvel Attorney — User manual$/m);
  const pages = Number(/^Pages:\s+(\d+)$/m.exec(info)?.[1]);
  assert.ok(pages >= 40, `${pages} pages`);
  // The bookmark outline: the catalog names an outline with entries.
  const bytes = readFileSync(saved).toString('latin1');
  assert.ok(bytes.startsWith('%PDF-'));
  const outline = /\/Outlines (\d+) 0 R/.exec(bytes)?.[1];
  assert.ok(outline, 'the catalog names an outline');
  const entries = new RegExp(`(?:^|\\n)${outline} 0 obj\\s*<<[^>]*/Count (\\d+)`).exec(bytes)?.[1];
  assert.ok(Number(entries) > 10, `${entries} outline entries`);
  // The desktop was asked to open exactly that file.
  const state = await testHook(bridge, 'GET', 'state');
  assert.deepEqual(state.body.result.openedPaths, [saved]);
});
