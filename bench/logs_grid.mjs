// @ts-check
// How the call logs feel with a year of history, in Debian's Chromium over the bridge against the
// stand-in: the time from opening the cancelled-call log (nothing cached) to its first rows with
// the seed's 2,000-odd rows; then, with 10,500 missed calls (the log stops at 10,000 rows), the
// time a sort by member name and a member search take to show on screen; and the size of the
// workbook chunk, which loads only when a workbook is asked for.
// Run by hand after a build: node bench/logs_grid.mjs [--runs N]. Prints figures; asserts nothing.
import { readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { launchChromium, root, signInOnPage, startBridge, startDevstack } from '../e2e/support.mjs';

const runsArg = process.argv.indexOf('--runs');
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 5;

/** @param {number[]} xs */
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] ?? NaN;
/** @param {number[]} xs */
const worst = (xs) => Math.max(...xs);
/** @param {number[]} xs */
const line = (xs) =>
  `median ${median(xs).toFixed(0)} ms, worst ${worst(xs).toFixed(0)} ms (n=${xs.length})`;

/**
 * A signed-in page of its own (nothing cached), on the Dashboard.
 * @param {import('playwright-core').Browser} browser
 * @param {{url: string}} bridge
 */
async function freshPage(browser, bridge) {
  const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } });
  const page = await context.newPage();
  await page.goto(bridge.url);
  await signInOnPage(page, 'alice@demo.quorvel.test');
  return { context, page };
}

/** Milliseconds from a click on the log's navigation item to its first row on screen. */
async function timeToFirstRows(/** @type {import('playwright-core').Page} */ page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        const t0 = performance.now();
        /** @type {HTMLElement | null} */ (
          document.querySelector('[data-testid="nav-cancelLogs"]')
        )?.click();
        const tick = () => {
          if (document.querySelector('[data-testid="screen-cancelLogs"] tbody tr td')) {
            resolve(performance.now() - t0);
          } else requestAnimationFrame(tick);
        };
        tick();
      }),
  );
}

/**
 * Milliseconds from a sort (until the first row changes) or a member search (until every row on the
 * page is that member's) to the next paint.
 * @param {import('playwright-core').Page} page
 * @param {'sort' | 'search'} what
 */
async function timeToChange(page, what) {
  return page.evaluate(
    (kind) =>
      new Promise((resolve) => {
        const first = () =>
          document.querySelector('[data-testid="screen-cancelLogs"] tbody tr')?.textContent ?? '';
        const before = first();
        const t0 = performance.now();
        if (kind === 'sort') {
          const header = [
            ...document.querySelectorAll('[data-testid="screen-cancelLogs"] th button'),
          ].find((b) => b.textContent?.trim().startsWith('Member Name'));
          /** @type {HTMLElement | undefined} */ (header)?.click();
        } else {
          const box = /** @type {HTMLInputElement} */ (
            document.querySelector(
              '[data-testid="screen-cancelLogs"] input[placeholder^="Search member"]',
            )
          );
          const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')?.set;
          set?.call(box, 'zimmerman');
          box.dispatchEvent(new Event('input', { bubbles: true }));
        }
        const rows = () => [
          ...document.querySelectorAll('[data-testid="screen-cancelLogs"] tbody tr'),
        ];
        const done = () =>
          kind === 'sort'
            ? first() !== before
            : rows().length > 0 &&
              rows().every((r) => r.textContent?.toLowerCase().includes('zimmerman'));
        const tick = () => {
          if (done()) requestAnimationFrame(() => resolve(performance.now() - t0));
          else requestAnimationFrame(tick);
        };
        tick();
      }),
    what,
  );
}

function workbookChunk() {
  const dir = path.join(root, 'frontend', 'dist', 'assets');
  const name = readdirSync(dir).find((f) => /^exceljs.*\.js$/.test(f));
  if (!name) return 'not found (build the front end first)';
  const kb = (/** @type {string} */ f) => (statSync(path.join(dir, f)).size / 1024).toFixed(1);
  return `${name}: ${kb(name)} kB, ${kb(`${name}.gz`)} kB gzip`;
}

const browser = await launchChromium();
try {
  {
    const devstack = await startDevstack();
    const bridge = await startBridge(devstack.clientEnv);
    /** @type {number[]} */
    const opens = [];
    let rows = '';
    for (let i = 0; i < RUNS; i++) {
      const { context, page } = await freshPage(browser, bridge);
      opens.push(/** @type {number} */ (await timeToFirstRows(page)));
      rows = await page
        .getByTestId('screen-cancelLogs')
        .getByText(/^[\d,]+ calls$/)
        .first()
        .innerText()
        .catch(() => '?');
      await context.close();
    }
    console.log(`cancelled-call log, ${rows}: open to first rows ${line(opens)}`);
    await bridge.stop();
    await devstack.stop();
  }
  {
    process.env.DEVSTACK_MISSED_CALLS = '10500';
    const devstack = await startDevstack();
    delete process.env.DEVSTACK_MISSED_CALLS;
    const bridge = await startBridge(devstack.clientEnv);
    /** @type {number[]} */
    const loads = [];
    /** @type {number[]} */
    const sorts = [];
    /** @type {number[]} */
    const searches = [];
    for (let i = 0; i < RUNS; i++) {
      const { context, page } = await freshPage(browser, bridge);
      const t0 = Date.now();
      await page.getByTestId('nav-cancelLogs').click();
      await page.getByText(/Showing the newest 10,000 calls/).waitFor({ timeout: 180000 });
      loads.push(Date.now() - t0);
      sorts.push(/** @type {number} */ (await timeToChange(page, 'sort')));
      searches.push(/** @type {number} */ (await timeToChange(page, 'search')));
      await context.close();
    }
    console.log(`10,000 rows: all pages loaded ${line(loads)}`);
    console.log(`10,000 rows: sort by member name to paint ${line(sorts)}`);
    console.log(`10,000 rows: member search to paint ${line(searches)}`);
    await bridge.stop();
    await devstack.stop();
  }
  console.log(`workbook chunk ${workbookChunk()}`);
} finally {
  await browser.close();
}
