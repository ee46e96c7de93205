// @ts-check
// The update feed: /feed/<channel>/latest.json and the files it names. Every manifest it
// makes is signed with the development release key, as the release script signs real ones.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { sendJson } from './http.mjs';
import { readPrivateKey, signManifest } from './release-sign.mjs';

export const PLATFORMS = ['windows-amd64', 'linux-amd64'];

/** Where CMake makes the development key pair on first configure. */
export const DEFAULT_RELEASE_KEY = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'build', 'release-key', 'dev-private.pem');

const CHANNEL = /^[A-Za-z0-9_-][A-Za-z0-9._-]*$/;
const FILE_NAME = /^[A-Za-z0-9_-][A-Za-z0-9._-]*$/;

/**
 * The release key named by DEVSTACK_RELEASE_KEY (default: the development key). A missing
 * file gives null (manifests go out unsigned); a file that is not an Ed25519 key is an error.
 * @param {NodeJS.ProcessEnv} env
 * @returns {{key: crypto.KeyObject | null, file: string}}
 */
export function loadReleaseKey(env) {
  const file = env.DEVSTACK_RELEASE_KEY || DEFAULT_RELEASE_KEY;
  if (!fs.existsSync(file)) return { key: null, file };
  return { key: readPrivateKey(file), file };
}

/** @param {string} child @param {string} parent both real paths */
const inside = (child, parent) => child.startsWith(parent.endsWith(path.sep) ? parent : parent + path.sep);

export class Feed {
  /**
   * @param {{key?: crypto.KeyObject | null}} [opts] the key that signs every manifest made here;
   *   without one they are published unsigned
   */
  constructor(opts = {}) {
    this.key = opts.key ?? null;
    /** @type {Map<string, {manifest: any, body: string}>} channel -> manifest and the exact text served */
    this.manifests = new Map();
    /** @type {Map<string, Buffer>} "channel/file" -> bytes */
    this.files = new Map();
    // an old release, so a fresh client sees no update until one is published
    this.publish({ channel: 'dev', version: '0.0.1', notes: 'First stand-in release.', fileName: 'quorvel-attorney-0.0.1.exe', content: Buffer.from('stand-in build 0.0.1\n') });
  }

  /**
   * Publishes a release: the file is served under the channel, the manifest names it
   * (relative URL) with its size and SHA-256 unless `sha256` overrides the checksum
   * (null leaves it out). Signed with the feed's key unless `signed` is false.
   * @param {{channel?: string, version: string, notes?: string, pubDate?: string, fileName: string, content: Buffer,
   *   sha256?: string|null, platforms?: string[], absoluteUrl?: string, signed?: boolean}} r
   */
  publish(r) {
    const channel = r.channel || 'dev';
    if (!CHANNEL.test(channel)) throw new Error(`bad channel name ${JSON.stringify(channel)}`);
    const name = r.fileName.replace(/[^A-Za-z0-9._-]+/g, '_');
    this.files.set(`${channel}/${name}`, r.content);
    const sha = crypto.createHash('sha256').update(r.content).digest('hex');
    /** @type {Record<string, {url: string, size: number, sha256?: string}>} */
    const platforms = {};
    for (const p of r.platforms ?? PLATFORMS) {
      const asset = { url: r.absoluteUrl ?? `builds/${name}`, size: r.content.length, sha256: r.sha256 === undefined ? sha : r.sha256 ?? '' };
      if (r.sha256 === null) delete (/** @type {any} */ (asset)).sha256;
      platforms[p] = asset;
    }
    /** @type {Record<string, unknown>} */
    let manifest = { version: r.version, notes: r.notes ?? '', pubDate: r.pubDate ?? new Date().toISOString().replace(/\.\d+Z$/, 'Z'), platforms };
    if (this.key && r.signed !== false) manifest = signManifest(manifest, this.key);
    this.manifests.set(channel, { manifest, body: JSON.stringify(manifest) });
    return manifest;
  }

  /**
   * Serves a release made by scripts/release.mjs as it lies on disk: `<dir>/<channel>/latest.json`
   * byte for byte (signature and any deliberate damage included) and the files in
   * `<dir>/<channel>/builds/`. Nothing outside `dir` is read, through links neither.
   * @param {unknown} dir an absolute path @param {unknown} [channelArg]
   * @returns {{manifest: any, files: string[]}}
   */
  serveRelease(dir, channelArg) {
    const channel = channelArg === undefined || channelArg === '' ? 'dev' : channelArg;
    if (typeof dir !== 'string' || !path.isAbsolute(dir)) throw new Error('dir must be an absolute path');
    if (typeof channel !== 'string' || !CHANNEL.test(channel) || channel === '.' || channel === '..') throw new Error('bad channel name');
    const root = fs.realpathSync(dir);
    /** @param {string} rel */
    const real = (rel) => {
      const p = fs.realpathSync(path.join(root, rel));
      if (!inside(p, root)) throw new Error(`${rel} leads outside ${dir}`);
      return p;
    };
    const body = fs.readFileSync(real(`${channel}/latest.json`), 'utf8');
    let manifest;
    try {
      manifest = JSON.parse(body);
    } catch (e) {
      throw new Error(`latest.json is not JSON: ${/** @type {Error} */ (e).message}`);
    }
    /** @type {Map<string, Buffer>} */
    const files = new Map();
    const builds = path.join(channel, 'builds');
    if (fs.existsSync(path.join(root, builds))) {
      real(builds);
      for (const name of fs.readdirSync(path.join(root, builds))) {
        if (!FILE_NAME.test(name)) continue;
        const file = real(path.join(builds, name));
        if (fs.statSync(file).isFile()) files.set(name, fs.readFileSync(file));
      }
    }
    for (const [name, bytes] of files) this.files.set(`${channel}/${name}`, bytes);
    this.manifests.set(channel, { manifest, body });
    return { manifest, files: [...files.keys()].sort() };
  }

  /**
   * @param {import('node:http').IncomingMessage} req @param {import('node:http').ServerResponse} res @param {URL} url
   */
  handle(req, res, url) {
    if (req.method !== 'GET' && req.method !== 'HEAD') return sendJson(res, 405, { error: 'method not allowed' });
    const m = /^\/feed\/([^/]+)\/(.+)$/.exec(url.pathname);
    if (!m) return sendJson(res, 404, { error: 'not found' });
    const [, channel, rest] = m;
    if (rest === 'latest.json') {
      const entry = this.manifests.get(channel);
      if (!entry) return sendJson(res, 404, { error: 'no release on this channel' });
      const bytes = Buffer.from(entry.body, 'utf8');
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': bytes.length, 'Cache-Control': 'no-cache' });
      res.end(req.method === 'HEAD' ? undefined : bytes);
      return;
    }
    const file = rest.startsWith('builds/') ? this.files.get(`${channel}/${rest.slice(7)}`) : undefined;
    if (!file) return sendJson(res, 404, { error: 'not found' });
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': file.length });
    res.end(req.method === 'HEAD' ? undefined : file);
  }
}
