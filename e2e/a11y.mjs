// @ts-check
// axe-core run inside the page (through the browser's debugging channel, so the page's own
// policy does not block it), in both colour schemes, failing on any violation.
import assert from 'node:assert/strict';
import axe from 'axe-core';

/** @param {import('playwright-core').Page} page */
async function runAxe(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(axe.source);
  return page.evaluate(async () => {
    const w = /** @type {any} */ (window);
    const result = await w.axe.run(document, {
      resultTypes: ['violations'],
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] },
    });
    return result.violations.map((/** @type {any} */ v) => ({
      id: v.id,
      impact: v.impact,
      help: v.help,
      nodes: v.nodes.slice(0, 4).map((/** @type {any} */ n) => `${n.target.join(' ')}: ${n.failureSummary}`),
    }));
  });
}

/**
 * Switches the page's colour scheme the way the theme does (the root's attribute and class),
 * without touching the stored choice, and lets the change settle.
 * @param {import('playwright-core').Page} page
 * @param {'light' | 'dark'} scheme
 */
export async function setScheme(page, scheme) {
  await page.evaluate((s) => {
    document.documentElement.setAttribute('data-mantine-color-scheme', s);
    document.documentElement.classList.toggle('dark', s === 'dark');
  }, scheme);
  await page.waitForTimeout(250);
}

/**
 * Runs axe in both colour schemes and fails with every violation found.
 * @param {import('playwright-core').Page} page
 * @param {string} label
 */
export async function audit(page, label) {
  const original = await page.evaluate(
    () => document.documentElement.getAttribute('data-mantine-color-scheme') ?? 'light',
  );
  /** @type {string[]} */
  const failures = [];
  for (const scheme of /** @type {const} */ (['light', 'dark'])) {
    await setScheme(page, scheme);
    for (const v of await runAxe(page)) {
      failures.push(`[${scheme}] ${v.id} (${v.impact}): ${v.help}\n    ${v.nodes.join('\n    ')}`);
    }
  }
  await setScheme(page, original === 'dark' ? 'dark' : 'light');
  assert.deepEqual(failures, [], `accessibility violations on ${label}:\n${failures.join('\n')}`);
}
