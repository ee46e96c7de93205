// @ts-check
// How soon the sign-in card shows: over the bridge in Chromium (median of 10 fresh opens, with the
// time of each asset), and in the real window under Xvfb against a bare page. Needs a test build
// (QRV_TEST_BUILD=1 bash scripts/build.sh release), whose page logs when the card is painted.
// Run by hand: node bench/page_paint.mjs. Prints figures; asserts nothing.
import { spawn } from 'node:child_process';
import {
  executable,
  launchChromium,
  privateHome,
  sleep,
  startBridge,
  waitForLine,
} from '../e2e/support.mjs';

const RUNS = 10;
// `--identity` asks for uncompressed answers: what the bridge costs without compressing each
// answer as it is sent.
const identity = process.argv.includes('--identity');
const WINDOW_RUNS = 5;
const median = (/** @type {number[]} */ xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] ?? NaN;
const ms = (/** @type {number} */ x) => `${x.toFixed(0)} ms`;

async function overTheBridge() {
  const bridge = await startBridge();
  const browser = await launchChromium();
  /** @type {number[]} */ const firstPaint = [];
  /** @type {number[]} */ const cardPaint = [];
  /** @type {number[]} */ const cardMarker = [];
  /** @type {number[]} */ const barePaint = [];
  /** @type {Map<string, number[]>} */ const assets = new Map();
  try {
    for (let i = 0; i < RUNS; i++) {
      // A fresh context each time: nothing cached, as on the first open of a session.
      const context = await browser.newContext({
        viewport: { width: 1280, height: 800 },
        ...(identity ? { extraHTTPHeaders: { 'Accept-Encoding': 'identity' } } : {}),
      });
      const page = await context.newPage();
      // The page's own word on when the card was painted (test builds log it at that frame).
      const shown = new Promise((resolve) =>
        page.on('console', (m) => {
          if (m.text().startsWith('QRV-SIGNIN-SHOWN ')) resolve(Number(m.text().split(' ')[1]));
        }),
      );
      await page.goto(bridge.url, { waitUntil: 'commit' });
      await page.getByTestId('signin-card').waitFor({ state: 'visible', timeout: 30000 });
      cardMarker.push(/** @type {number} */ (await shown));
      const r = await page.evaluate(
        () =>
          new Promise((resolve) =>
            requestAnimationFrame(() =>
              resolve({
                card: performance.now(),
                fcp: performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN,
                resources: [
                  ...performance.getEntriesByType('navigation'),
                  ...performance.getEntriesByType('resource'),
                ].map((e) => ({ name: new URL(e.name).pathname, start: e.startTime, end: e.responseEnd })),
              }),
            ),
          ),
      );
      const result = /** @type {{card: number, fcp: number, resources: {name: string, start: number, end: number}[]}} */ (r);
      cardPaint.push(result.card);
      firstPaint.push(result.fcp);
      for (const a of result.resources) {
        if (a.name.startsWith('/bridge/')) continue;
        const list = assets.get(a.name) ?? [];
        list.push(a.end - a.start);
        assets.set(a.name, list);
      }
      // The same fresh context's cost for a bare page: what any page pays before its own work.
      const bare = await context.newPage();
      await bare.goto('data:text/html,<!doctype html><p>bare</p>', { waitUntil: 'load' });
      barePaint.push(
        /** @type {number} */ (
          await bare.evaluate(
            () =>
              new Promise((resolve) =>
                requestAnimationFrame(() =>
                  resolve(performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN),
                ),
              ),
          )
        ),
      );
      await context.close();
    }
  } finally {
    await browser.close();
    await bridge.stop();
  }
  console.log(`bridge: first paint (branded background and spinner): median ${ms(median(firstPaint))}`);
  console.log(`bridge: sign-in card painted: median ${ms(median(cardPaint))} (runs: ${cardPaint.map((x) => x.toFixed(0)).join(', ')})`);
  console.log(`bridge: sign-in card painted, as the page logs it: median ${ms(median(cardMarker))}`);
  console.log(`bridge: a bare page's first paint in the same browser: median ${ms(median(barePaint))}`);
  console.log('bridge: each asset, request to last byte (median):');
  for (const [name, times] of assets) console.log(`  ${ms(median(times)).padStart(8)}  ${name}`);
}

/**
 * Spawns the window and resolves with the ms from spawn to the console marker.
 * @param {string} display @param {string[]} args @param {string} marker
 */
async function windowTime(display, args, marker) {
  const home = privateHome();
  const t0 = performance.now();
  const child = spawn(executable, ['--test-hooks', ...args], {
    env: { ...process.env, ...home.env, DISPLAY: display, QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu' },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  try {
    await waitForLine(child, new RegExp(`\\[console\\] ${marker}`), 60000, child.stderr);
    return performance.now() - t0;
  } finally {
    child.kill('SIGTERM');
    await new Promise((r) => child.once('exit', r));
    home.cleanup();
  }
}

async function inTheWindow() {
  const display = ':94';
  const xvfb = spawn('Xvfb', [display, '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  await sleep(800);
  const wm = spawn('openbox', [], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  await sleep(800);
  try {
    /** @type {number[]} */ const card = [];
    /** @type {number[]} */ const bare = [];
    for (let i = 0; i < WINDOW_RUNS; i++) {
      card.push(await windowTime(display, [], 'QRV-SIGNIN-SHOWN'));
      bare.push(await windowTime(display, ['--bare-page'], 'QRV-BARE-SHOWN'));
    }
    console.log(`window: start to sign-in card painted: median ${ms(median(card))}`);
    console.log(`window: start to a bare page's script: median ${ms(median(bare))}`);
    console.log(`window: the page's own cost: ${ms(median(card) - median(bare))}`);
  } finally {
    wm.kill();
    xvfb.kill();
  }
}

await overTheBridge();
if (!identity) await inTheWindow();
