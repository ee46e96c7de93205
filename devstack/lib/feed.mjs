// @ts-check
// The update feed: /feed/<channel>/latest.json and the files it names.
import crypto from 'node:crypto';
import { sendJson } from './http.mjs';

export const PLATFORMS = ['windows-amd64', 'linux-amd64'];

export class Feed {
  constructor() {
    /** @type {Map<string, any>} channel -> manifest */
    this.manifests = new Map();
    /** @type {Map<string, Buffer>} "channel/file" -> bytes */
    this.files = new Map();
    // an old release, so a fresh client sees no update until one is published
    this.publish({ channel: 'dev', version: '0.0.1', notes: 'First stand-in release.', fileName: 'quorvel-attorney-0.0.1.exe', content: Buffer.from('stand-in build 0.0.1\n') });
  }

  /**
   * Publishes a release: the file is served under the channel, the manifest names it
   * (relative URL) with its size and SHA-256 unless `sha256` overrides the checksum.
   * @param {{channel?: string, version: string, notes?: string, pubDate?: string, fileName: string, content: Buffer,
   *   sha256?: string|null, platforms?: string[], absoluteUrl?: string}} r
   */
  publish(r) {
    const channel = r.channel || 'dev';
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
    const manifest = { version: r.version, notes: r.notes ?? '', pubDate: r.pubDate ?? new Date().toISOString().replace(/\.\d+Z$/, 'Z'), platforms };
    this.manifests.set(channel, manifest);
    return manifest;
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
      const manifest = this.manifests.get(channel);
      if (!manifest) return sendJson(res, 404, { error: 'no release on this channel' });
      return sendJson(res, 200, manifest, { 'Cache-Control': 'no-cache' });
    }
    const file = rest.startsWith('builds/') ? this.files.get(`${channel}/${rest.slice(7)}`) : undefined;
    if (!file) return sendJson(res, 404, { error: 'not found' });
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': file.length });
    res.end(req.method === 'HEAD' ? undefined : file);
  }
}
