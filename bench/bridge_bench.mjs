// @ts-check
// Bridge round trips (the native window and --serve), start-up times and the back end's memory.
// Run by hand through bench/run.sh; prints medians and asserts nothing.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import {
  executable,
  launchChromium,
  privateHome,
  sleep,
  startBridge,
  waitForLine,
} from '../e2e/support.mjs';

const median = (/** @type {number[]} */ xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function serveRoundTrips() {
  const bridge = await startBridge();
  const browser = await launchChromium();
  const page = await browser.newPage();
  const result = new Promise((resolve) =>
    page.on('console', (m) => m.text().startsWith('QRV-BENCH ') && resolve(JSON.parse(m.text().slice(10)))),
  );
  await page.goto(`${bridge.url}&bench-auto`);
  const r = await result;
  await browser.close();
  await bridge.stop();
  return r;
}

/** @param {string} display */
function startDisplay(display) {
  const xvfb = spawn('Xvfb', [display, '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  return xvfb;
}

/**
 * Starts the window and resolves with the ms from spawn to each console marker seen.
 * @param {string} display
 * @param {string[]} args
 * @param {string[]} markers
 */
async function windowRun(display, args, markers) {
  const home = privateHome();
  const t0 = performance.now();
  const child = spawn(executable, ['--test-hooks', ...args], {
    env: { ...process.env, ...home.env, DISPLAY: display, QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu' },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  /** @type {Record<string, number|string>} */
  const seen = {};
  for (const marker of markers) {
    const [line] = await waitForLine(child, new RegExp(`\\[console\\] ${marker}.*$`), 60000, child.stderr);
    seen[marker] = performance.now() - t0;
    seen[`${marker}:line`] = line;
  }
  await sleep(500);
  const status = readFileSync(`/proc/${child.pid}/status`, 'utf8');
  seen.rssMiB = Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0) / 1024;
  child.kill('SIGTERM');
  await new Promise((r) => child.once('exit', r));
  home.cleanup();
  return seen;
}

const display = ':93';
const xvfb = startDisplay(display);
await sleep(800);
const wm = spawn('openbox', [], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
await sleep(800);
try {
  const serve = await serveRoundTrips();
  console.log('--serve round trips (ms):', JSON.stringify(serve));

  const native = await windowRun(display, ['--page-hash', 'bench-auto'], ['QRV-BENCH']);
  console.log('native round trips (ms):', String(native['QRV-BENCH:line']).replace(/^.*QRV-BENCH /, ''));

  const starts = [];
  const bare = [];
  for (let i = 0; i < 3; i++) {
    starts.push(await windowRun(display, [], ['QRV-FIRST-SCRIPT', 'QRV-VERSION-SHOWN']));
    bare.push(await windowRun(display, ['--bare-page'], ['QRV-BARE-SHOWN']));
  }
  console.log(`start to first script: median ${median(starts.map((s) => Number(s['QRV-FIRST-SCRIPT']))).toFixed(0)} ms`);
  console.log(`start to version shown: median ${median(starts.map((s) => Number(s['QRV-VERSION-SHOWN']))).toFixed(0)} ms`);
  console.log(`start to bare page script: median ${median(bare.map((s) => Number(s['QRV-BARE-SHOWN']))).toFixed(0)} ms`);
  console.log(`back-end process RSS with the page shown: median ${median(starts.map((s) => Number(s.rssMiB))).toFixed(0)} MiB`);
} finally {
  wm.kill();
  xvfb.kill();
}
