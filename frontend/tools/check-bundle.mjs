// Fails when the script and style that index.html loads before the first screen (its module
// script, module preloads and style sheets) exceed the budget, gzip-compressed. Fonts and lazy
// chunks are not counted: they load on their own.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const BUDGET_BYTES = 200 * 1000;
const dist = process.argv[2] ?? path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'dist');
const html = readFileSync(path.join(dist, 'index.html'), 'utf8');

const urls = new Set();
for (const m of html.matchAll(/<script\b[^>]*\bsrc="([^"]+)"/g)) urls.add(m[1]);
for (const m of html.matchAll(/<link\b[^>]*\brel="(?:stylesheet|modulepreload)"[^>]*>/g)) {
  const href = /\bhref="([^"]+)"/.exec(m[0]);
  if (href) urls.add(href[1]);
}

let total = 0;
const rows = [];
for (const url of urls) {
  if (!/\.(js|css)$/.test(url)) continue;
  const bytes = gzipSync(readFileSync(path.join(dist, url.replace(/^\//, ''))), { level: 9 });
  total += bytes.length;
  rows.push(`  ${(bytes.length / 1000).toFixed(1).padStart(7)} kB  ${url}`);
}
console.log(rows.join('\n'));
console.log(`initial JS+CSS: ${(total / 1000).toFixed(1)} kB gzip (budget ${BUDGET_BYTES / 1000} kB)`);
if (total > BUDGET_BYTES) {
  console.error('bundle: the first screen loads more than the budget; load later screens lazily');
  process.exit(1);
}
