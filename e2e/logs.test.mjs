// @ts-check
// The call logs in Debian's Chromium over the bridge, against the stand-in's year of history:
// each log opens with its rows, sorts and filters; the cancelled calls are exported to CSV and to
// a workbook, and both files are read back: names that start like a spreadsheet formula arrive
// as text.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import {
  launchChromium,
  outputDir,
  root,
  signInOnPage,
  startBridge,
  startDevstack,
} from './support.mjs';

// The front end's own copies: the same papaparse and exceljs the page uses.
const frontRequire = createRequire(path.join(root, 'frontend', 'package.json'));
const Papa = frontRequire('papaparse');
const ExcelJS = frontRequire('exceljs');

const LOGS = [
  { key: 'callHistory', label: 'My Calls' },
  { key: 'cancelLogs', label: 'Canceled Calls' },
  { key: 'callbackHistory', label: 'My Callback History' },
  { key: 'globalIncidentLog', label: 'Global Incidents' },
];
const SEARCH = 'Search member by first name, last name, or email…';

/** @type {Awaited<ReturnType<typeof startDevstack>>} */
let devstack;
/** @type {import('playwright-core').Browser} */
let browser;
/** @type {Awaited<ReturnType<typeof startBridge>>} */
let bridge;
/** @type {import('playwright-core').Page} */
let page;

/** @param {string} key */
const screen = (key) => page.getByTestId(`screen-${key}`);
/** @param {string} key */
const bodyRows = (key) => screen(key).locator('table tbody tr');

/** Opens a log and waits for its first rows. */
async function openLog(/** @type {string} */ key) {
  await page.getByTestId(`nav-${key}`).click();
  await screen(key).waitFor();
  await bodyRows(key).first().waitFor({ timeout: 60000 });
}

/** The texts of one column on the current page, by its header's position. */
async function columnTexts(/** @type {string} */ key, /** @type {string} */ header) {
  const headers = await screen(key).locator('table thead th').allInnerTexts();
  const index = headers.findIndex((h) => h.trim().startsWith(header));
  assert.ok(index >= 0, `no column ${header} in ${headers.join(' | ')}`);
  return bodyRows(key)
    .locator(`td:nth-child(${index + 1})`)
    .allInnerTexts();
}

/** Right-clicks the first row and picks an export; resolves with the downloaded file's bytes. */
async function exportFrom(/** @type {string} */ key, /** @type {string} */ item) {
  const downloading = page.waitForEvent('download', { timeout: 60000 });
  await bodyRows(key).first().locator('td').nth(2).click({ button: 'right' });
  await page.getByRole('menuitem', { name: item }).click();
  const download = await downloading;
  const file = path.join(outputDir, download.suggestedFilename());
  await download.saveAs(file);
  return { name: download.suggestedFilename(), bytes: await readFile(file) };
}

before(async () => {
  devstack = await startDevstack();
  browser = await launchChromium();
  bridge = await startBridge(devstack.clientEnv);
  const context = await browser.newContext({
    viewport: { width: 1280, height: 800 },
    acceptDownloads: true,
  });
  page = await context.newPage();
  page.on('pageerror', (err) => console.error(`page error: ${err.message}`));
  await page.goto(bridge.url);
  await signInOnPage(page, 'alice@demo.quorvel.test');
});

after(async () => {
  await browser?.close();
  await bridge?.stop();
  await devstack?.stop();
});

describe('the call logs', () => {
  test('each log opens with rows, pages past its first answer, sorts and filters', async () => {
    for (const { key } of LOGS) {
      await openLog(key);
      assert.ok((await bodyRows(key).count()) > 0, `${key} shows rows`);
    }
    // Alice handled over 600 calls: more than one back-end page of 500, none cut off.
    await openLog('callHistory');
    await screen('callHistory')
      .getByText(/6\d\d calls/)
      .waitFor({ timeout: 60000 });

    await openLog('cancelLogs');
    const name = screen('cancelLogs').getByRole('columnheader', { name: /Member Name/ });
    await name
      .getByRole('button', { name: /Member Name/ })
      .first()
      .click();
    await page.waitForFunction(
      () =>
        [...document.querySelectorAll('[data-testid="screen-cancelLogs"] th')].some(
          (th) => th.getAttribute('aria-sort') === 'ascending',
        ),
      undefined,
      { timeout: 10000 },
    );
    const sorted = await columnTexts('cancelLogs', 'Member Name');
    const collator = new Intl.Collator(undefined, { sensitivity: 'base' });
    const ordered = [...sorted].sort((a, b) => collator.compare(a, b));
    assert.deepEqual(
      sorted.map((s) => s.toLowerCase()),
      ordered.map((s) => s.toLowerCase()),
      'ascending by member name',
    );

    await screen('cancelLogs').getByPlaceholder(SEARCH).fill('fixtures.quorvel');
    await page.waitForFunction(
      () => {
        const rows = document.querySelectorAll('[data-testid="screen-cancelLogs"] tbody tr');
        return (
          rows.length > 0 && [...rows].every((r) => r.textContent?.includes('fixtures.quorvel'))
        );
      },
      undefined,
      { timeout: 20000 },
    );
  });

  test('cancelled calls export to CSV and to a workbook, formula-like names as text', async () => {
    await openLog('cancelLogs');
    await screen('cancelLogs').getByPlaceholder(SEARCH).fill('fixtures.quorvel');
    await page.waitForFunction(
      () =>
        [...document.querySelectorAll('[data-testid="screen-cancelLogs"] tbody tr')].every((r) =>
          r.textContent?.includes('fixtures.quorvel'),
        ),
      undefined,
      { timeout: 20000 },
    );

    const csv = await exportFrom('cancelLogs', 'Export to CSV');
    assert.match(csv.name, /\.csv$/);
    const parsed = Papa.parse(csv.bytes.toString('utf8').replace(/^\uFEFF/, ''), {
      skipEmptyLines: true,
    });
    /** @type {string[][]} */
    const table = parsed.data;
    assert.ok(table.length > 2, 'a header and rows');
    const cells = table.slice(1).flat();
    const risky = cells.filter((c) => /^[=+\-@\t\r]/.test(c));
    assert.deepEqual(risky, [], 'no cell starts like a formula');
    assert.ok(
      cells.some((c) => c.startsWith(`'=HYPERLINK("http://x")`)),
      'the = name kept, guarded',
    );
    assert.ok(
      cells.some((c) => c === `'=1+1@fixtures.quorvel.test`),
      'the = e-mail kept, guarded',
    );

    const xlsx = await exportFrom('cancelLogs', 'Export to Excel workbook');
    assert.match(xlsx.name, /\.xlsx$/);
    const workbook = new ExcelJS.Workbook();
    await workbook.xlsx.load(xlsx.bytes);
    const sheet = workbook.worksheets[0];
    /** @type {string[]} */
    const texts = [];
    sheet.eachRow((row) =>
      row.eachCell((cell) => {
        assert.equal(cell.formula, undefined, `no formula in ${cell.address}`);
        assert.equal(cell.type, ExcelJS.ValueType.String, `text in ${cell.address}`);
        texts.push(String(cell.value));
      }),
    );
    assert.equal(sheet.rowCount, table.length, 'the same rows as the CSV');
    assert.ok(
      texts.some((t) => t.startsWith('=HYPERLINK("http://x")')),
      'the = name as text',
    );
  });
});
