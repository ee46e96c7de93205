// Writes NAME.gz and NAME.br beside every compressible file of the built front end, once per
// build, so that the bridge serves stored encodings instead of compressing on every request.
// Usage: node scripts/compress-assets.mjs frontend/dist
import { readdirSync, readFileSync, writeFileSync, statSync, rmSync } from 'node:fs';
import path from 'node:path';
import { gzipSync, brotliCompressSync, constants } from 'node:zlib';

const root = process.argv[2];
if (!root) throw new Error('usage: compress-assets.mjs DIST');
const compressible = /\.(html|js|mjs|css|json|svg|txt|map|ico|wasm)$/i;

/** @param {string} dir @returns {string[]} */
function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const full = path.join(dir, name);
    return statSync(full).isDirectory() ? files(full) : [full];
  });
}

for (const file of files(root)) {
  if (/\.(gz|br)$/.test(file)) {
    rmSync(file); // left from an earlier build; written afresh below
    continue;
  }
}
let saved = 0;
for (const file of files(root)) {
  if (!compressible.test(file)) continue;
  const raw = readFileSync(file);
  if (raw.length < 1024) continue; // not worth a second copy
  const gz = gzipSync(raw, { level: 9 });
  const br = brotliCompressSync(raw, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: raw.length },
  });
  if (gz.length < raw.length) writeFileSync(`${file}.gz`, gz);
  if (br.length < raw.length) writeFileSync(`${file}.br`, br);
  saved += raw.length - Math.min(raw.length, br.length);
}
console.log(`compress-assets: ${Math.round(saved / 1024)} KiB saved with brotli`);
