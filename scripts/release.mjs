#!/usr/bin/env node
// @ts-check
// Makes a signed release for the update feed:
//
//   node scripts/release.mjs --version X.Y.Z --program build/release/quorvel-attorney --out DIR
//       [--channel dev] [--notes-file F] [--key build/release-key/dev-private.pem]
//       [--base-url https://host/feed] [--archive FILE.tar.gz] [--tamper asset|manifest|signature]
//
// writes DIR/<channel>/builds/quorvel-attorney-X.Y.Z-linux-amd64 (the program, mode 0755) and
// then DIR/<channel>/latest.json, signed. Asset URLs are relative to the channel's directory
// unless --base-url names the feed's base. The per-user archive (by default the one CPack made
// beside the program for this version) is copied beside the asset for first installs; the
// manifest does not name it. --tamper damages one byte after signing, for tests of refusal.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import {
  readPrivateKey,
  signManifest,
  verifyManifest,
  keyIdOf,
} from '../devstack/lib/release-sign.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const DEFAULT_KEY = path.join(ROOT, 'build', 'release-key', 'dev-private.pem');
const PLATFORM = 'linux-amd64';
const TAMPER = ['asset', 'manifest', 'signature'];

class UsageError extends Error {}

/** @param {string[]} argv */
function options(argv) {
  const { values, positionals } = parseArgs({
    args: argv,
    strict: true,
    allowPositionals: true,
    options: {
      version: { type: 'string' },
      program: { type: 'string' },
      out: { type: 'string' },
      channel: { type: 'string', default: 'dev' },
      'notes-file': { type: 'string' },
      key: { type: 'string', default: DEFAULT_KEY },
      'base-url': { type: 'string' },
      archive: { type: 'string' },
      tamper: { type: 'string' },
      help: { type: 'boolean', short: 'h' },
    },
  });
  if (values.help) return null;
  if (positionals.length) throw new UsageError(`unexpected argument ${positionals[0]}`);
  const { version, program, out, channel } = values;
  if (!version || !program || !out)
    throw new UsageError('--version, --program and --out are required');
  // Each part stays well inside the client's integer range.
  if (!/^\d{1,9}\.\d{1,9}\.\d{1,9}$/.test(version))
    throw new UsageError(`version must be X.Y.Z in digits, not ${JSON.stringify(version)}`);
  if (!channel || !/^[A-Za-z0-9_-]+$/.test(channel))
    throw new UsageError(`bad channel name ${JSON.stringify(channel)}`);
  const tamper = values.tamper;
  if (tamper !== undefined && !TAMPER.includes(tamper))
    throw new UsageError(`--tamper must be one of ${TAMPER.join(', ')}`);
  let baseUrl = values['base-url'];
  if (baseUrl !== undefined) {
    baseUrl = baseUrl.trim().replace(/\/+$/, '');
    let parsed;
    try {
      parsed = new URL(baseUrl);
    } catch {
      throw new UsageError(`--base-url is not a URL: ${baseUrl}`);
    }
    if (parsed.protocol !== 'https:' && parsed.protocol !== 'http:')
      throw new UsageError('--base-url must be http:// or https://');
  }
  return {
    version,
    program,
    out,
    channel,
    notesFile: values['notes-file'],
    key: /** @type {string} */ (values.key),
    baseUrl,
    archive: values.archive,
    tamper,
  };
}

/** @param {string} file */
const sha256Of = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

/** Copies a file in through a temporary name, so a reader never sees half of it. @param {string} from @param {string} to @param {number} mode */
function copyWhole(from, to, mode) {
  const tmp = `${to}.tmp-${process.pid}`;
  fs.copyFileSync(from, tmp);
  fs.chmodSync(tmp, mode);
  fs.renameSync(tmp, to);
}

/** @param {string} file @param {string} text */
function writeWhole(file, text) {
  const tmp = `${file}.tmp-${process.pid}`;
  fs.writeFileSync(tmp, text, { mode: 0o644 });
  fs.renameSync(tmp, file);
}

/** Flips one bit of one byte in the middle of a file. @param {string} file */
function flipByte(file) {
  const fd = fs.openSync(file, 'r+');
  try {
    const size = fs.fstatSync(fd).size;
    if (size === 0) throw new Error(`${file} is empty: nothing to tamper with`);
    const at = Math.floor(size / 2);
    const b = Buffer.alloc(1);
    fs.readSync(fd, b, 0, 1, at);
    b[0] ^= 0x01;
    fs.writeSync(fd, b, 0, 1, at);
  } finally {
    fs.closeSync(fd);
  }
}

/** @param {ReturnType<typeof options> & {}} o */
function release(o) {
  const program = path.resolve(o.program);
  if (!fs.statSync(program).isFile()) throw new Error(`${o.program} is not a file`);
  const key = readPrivateKey(path.resolve(o.key));
  const notes = o.notesFile
    ? fs.readFileSync(o.notesFile, 'utf8').trim()
    : `Quorvel Attorney ${o.version}`;

  const channelDir = path.join(path.resolve(o.out), o.channel);
  const buildsDir = path.join(channelDir, 'builds');
  fs.mkdirSync(buildsDir, { recursive: true });

  const assetName = `quorvel-attorney-${o.version}-${PLATFORM}`;
  const assetPath = path.join(buildsDir, assetName);
  copyWhole(program, assetPath, 0o755);
  const size = fs.statSync(assetPath).size;
  const sha256 = sha256Of(assetPath);

  const archive = o.archive
    ? path.resolve(o.archive)
    : path.join(path.dirname(program), `${assetName}.tar.gz`);
  let archiveCopy = null;
  if (fs.existsSync(archive)) {
    archiveCopy = path.join(buildsDir, path.basename(archive));
    copyWhole(archive, archiveCopy, 0o644);
  } else if (o.archive) {
    throw new Error(`archive ${o.archive} not found`);
  }

  const relative = `builds/${assetName}`;
  const url = o.baseUrl ? `${o.baseUrl}/${o.channel}/${relative}` : relative;
  const manifest = signManifest(
    {
      version: o.version,
      notes,
      pubDate: new Date().toISOString().replace(/\.\d+Z$/, 'Z'),
      platforms: { [PLATFORM]: { url, size, sha256 } },
    },
    key,
  );
  const check = verifyManifest(manifest, crypto.createPublicKey(key));
  if (!check.ok) throw new Error(`the signed manifest does not verify: ${check.error}`);

  if (o.tamper === 'asset') flipByte(assetPath);
  let text = `${JSON.stringify(manifest, null, 2)}\n`;
  if (o.tamper === 'manifest') {
    // one hex digit of the checksum changes: still a well-formed manifest, no longer the signed one
    const last = sha256.at(-1);
    text = text.replace(sha256, sha256.slice(0, -1) + (last === '0' ? '1' : '0'));
  } else if (o.tamper === 'signature') {
    const sig = Buffer.from(manifest.signature.sig, 'base64');
    sig[0] ^= 0x01;
    text = text.replace(manifest.signature.sig, sig.toString('base64'));
  }
  // the manifest goes last, so it never names a file that is not there yet
  const manifestPath = path.join(channelDir, 'latest.json');
  writeWhole(manifestPath, text);

  const lines = [
    `manifest: ${manifestPath}`,
    `asset:    ${assetPath} (${size} bytes, sha256 ${sha256})`,
    `url:      ${url}`,
    `key id:   ${keyIdOf(key)}`,
  ];
  if (archiveCopy) lines.push(`archive:  ${archiveCopy}`);
  if (o.tamper) lines.push(`tampered: ${o.tamper} (this release must be refused)`);
  process.stdout.write(`${lines.join('\n')}\n`);
}

function main() {
  let o;
  try {
    o = options(process.argv.slice(2));
  } catch (e) {
    process.stderr.write(`release: ${/** @type {Error} */ (e).message}\n`);
    process.exit(2);
  }
  if (!o) {
    process.stdout.write(
      fs
        .readFileSync(fileURLToPath(import.meta.url), 'utf8')
        .split('\n')
        .slice(2, 13)
        .map((l) => l.replace(/^\/\/ ?/, ''))
        .join('\n') + '\n',
    );
    return;
  }
  try {
    release(o);
  } catch (e) {
    process.stderr.write(`release: ${/** @type {Error} */ (e).message}\n`);
    process.exit(1);
  }
}

main();
