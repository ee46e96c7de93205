// @ts-check
// A 5,000-message conversation in the team chat screen, in Chromium over the bridge: how long the
// screen takes to page the whole history in (20 messages a page, by scrolling to the top), then
// the frame times (requestAnimationFrame deltas) while the list is scrolled from top to bottom.
// Run by hand: node bench/chat_scroll.mjs [--messages N] [--step PX]. Prints figures; asserts nothing.
import { launchChromium, signInOnPage, startBridge, startDevstack } from '../e2e/support.mjs';

/** @param {string} name @param {number} fallback */
function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
}
const MESSAGES = option('messages', 5000);
// Pixels per frame: about what a quick flick of the wheel scrolls.
const STEP = option('step', 120);
const MAX_FRAMES = 2400;

/** @param {number[]} xs @param {number} q */
function quantile(xs, q) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)] ?? NaN;
}
const f1 = (/** @type {number} */ x) => x.toFixed(1);

/** Message bodies as a conversation has them: short lines, long paragraphs, rich text, stickers. */
function body(/** @type {number} */ i) {
  switch (i % 7) {
    case 0:
      return {
        body: `<p>Case <b>${i}</b>: the member asked for a <i>call-back</i> — see <a href="https://example.org/c/${i}">the notes</a>.</p>`,
        format: 'html',
      };
    case 3:
      return {
        body:
          `Message ${i}. ` +
          'The member explained the situation at length and asked what to do next. '.repeat(3),
      };
    case 5:
      return { body: '\u200b[sticker]👍' };
    default:
      return { body: `Message ${i}: okay, noted.` };
  }
}

const devstack = await startDevstack(['--chat-reply-ms', '0']);
const bridge = await startBridge(devstack.clientEnv);
const browser = await launchChromium();
try {
  const { users } = await devstack.control('GET', 'users');
  const id = (/** @type {string} */ key) => users.find((/** @type {any} */ u) => u.key === key).id;
  const [alice, bruno] = [id('alice'), id('bruno')];
  const tFill = performance.now();
  for (let i = 0; i < MESSAGES; i++) {
    const [from, to] = i % 3 === 0 ? [alice, bruno] : [bruno, alice];
    await devstack.control('POST', 'chat', { from, to, ...body(i) });
  }
  console.log(
    `stored ${MESSAGES} messages in the stand-in in ${((performance.now() - tFill) / 1000).toFixed(1)} s`,
  );

  const page = await (
    await browser.newContext({ viewport: { width: 1280, height: 800 } })
  ).newPage();
  page.on('console', (m) => {
    if (m.text().startsWith('QRV-BENCH-PROGRESS ')) {
      const [loaded, ms] = m.text().split(' ').slice(1);
      console.log(`  … ${loaded} messages after ${(Number(ms) / 1000).toFixed(1)} s`);
    }
  });
  // History pages that fail, and how.
  let failedPages = 0;
  page.on('response', async (r) => {
    if (!r.url().includes('/bridge/call/ChatHistoryPage')) return;
    const text = await r.text().catch((/** @type {Error} */ e) => `(${e.message})`);
    if (r.status() !== 200 || !text.startsWith('{"result"')) {
      failedPages += 1;
      console.log(`  history page failed: ${r.status()} ${text.slice(0, 300)}`);
    }
  });
  page.on('requestfailed', (r) => {
    if (r.url().includes('/bridge/call/'))
      console.log(`  ${r.url()} failed: ${r.failure()?.errorText}`);
  });
  await page.goto(bridge.url);
  await signInOnPage(page, 'alice@demo.quorvel.test');
  await page.getByTestId('nav-teamChat').click();
  const panel = page.getByTestId('chat-panel-page');
  await panel.getByTestId(`chat-contact-${bruno}`).click();
  await panel.getByTestId('chat-message').first().waitFor({ timeout: 20000 });

  // Page the whole history in the way a user does: scroll to the top, wait for the page above.
  const load = /** @type {{count: number, ms: number, pages: number[]}} */ (
    await page.evaluate(async (stored) => {
      const list = /** @type {HTMLElement} */ (
        document.querySelector('[data-testid="chat-panel-page"] [data-testid="chat-messages"]')
      );
      const count = () => list.querySelectorAll('[data-testid="chat-message"]').length;
      const pause = (/** @type {number} */ ms) => new Promise((r) => setTimeout(r, ms));
      /** @type {number[]} */
      const pages = [];
      const t0 = performance.now();
      let done = t0;
      for (;;) {
        const before = count();
        const t = performance.now();
        list.scrollTop = 0;
        list.dispatchEvent(new Event('scroll'));
        // Pages grow slow as the list grows; past what was stored only the seed's few remain.
        const limit = before >= stored ? 3000 : 120000;
        // A failed page adds nothing; the user scrolls up again, as this does every 15 s.
        let nudged = t;
        while (count() === before && performance.now() - t < limit) {
          await pause(5);
          if (performance.now() - nudged > 15000) {
            nudged = performance.now();
            list.scrollTop = 0;
            list.dispatchEvent(new Event('scroll'));
          }
        }
        if (count() === before) break;
        done = performance.now();
        pages.push(done - t);
        if (pages.length % 25 === 0)
          console.log(`QRV-BENCH-PROGRESS ${count()} ${(done - t0).toFixed(0)}`);
      }
      return { count: count(), ms: done - t0, pages };
    }, MESSAGES)
  );
  console.log(
    `paged in ${load.count} messages in ${(load.ms / 1000).toFixed(1)} s: ${load.pages.length} pages, ` +
      `per page median ${f1(quantile(load.pages, 0.5))} ms, p95 ${f1(quantile(load.pages, 0.95))} ms, ` +
      `last ${f1(load.pages[load.pages.length - 1] ?? NaN)} ms; ${failedPages} history calls failed`,
  );

  // The heap that stays: collected first, so that garbage from paging does not count.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  const heap = await cdp.send('Runtime.getHeapUsage');
  const nodes = await page.evaluate(() => document.querySelectorAll('*').length);
  console.log(
    `page: ${nodes} elements, JS heap ${f1(heap.usedSize / 1048576)} MiB after collection ` +
      `(${f1(heap.totalSize / 1048576)} MiB reserved)`,
  );

  // Frame times while scrolling top to bottom, one step per frame.
  const frames = /** @type {{deltas: number[], height: number}} */ (
    await page.evaluate(
      ([step, maxFrames]) =>
        new Promise((resolve) => {
          const list = /** @type {HTMLElement} */ (
            document.querySelector('[data-testid="chat-panel-page"] [data-testid="chat-messages"]')
          );
          list.scrollTop = 0;
          /** @type {number[]} */
          const deltas = [];
          let last = 0;
          const tick = (/** @type {number} */ now) => {
            if (last) deltas.push(now - last);
            last = now;
            const end = list.scrollTop + list.clientHeight >= list.scrollHeight - 1;
            if (end || deltas.length >= maxFrames)
              return resolve({ deltas, height: list.scrollHeight });
            list.scrollTop += step;
            requestAnimationFrame(tick);
          };
          // One frame to settle after the jump to the top.
          requestAnimationFrame(() => requestAnimationFrame(tick));
        }),
      [STEP, MAX_FRAMES],
    )
  );
  const d = frames.deltas;
  console.log(
    `scrolling ${frames.height} px at ${STEP} px a frame: ${d.length} frames, ` +
      `median ${f1(quantile(d, 0.5))} ms, p95 ${f1(quantile(d, 0.95))} ms, worst ${f1(Math.max(...d))} ms, ` +
      `${d.filter((x) => x > 50).length} frames over 50 ms`,
  );
} finally {
  await browser.close();
  await bridge.stop();
  await devstack.stop();
}
