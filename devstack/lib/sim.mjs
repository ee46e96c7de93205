// @ts-check
// /sim/*: the static pages of the simulated member (devstack/sim/), served from
// a fixed list so no request can name another file, with a policy that lets
// them run only their own script and talk only to this stand-in.
import fs from 'node:fs/promises';
import { sendJson } from './http.mjs';

const FILES = /** @type {Record<string, string>} */ ({
  '/sim/member.html': 'text/html; charset=utf-8',
  '/sim/member.js': 'text/javascript; charset=utf-8',
  '/sim/voice.html': 'text/html; charset=utf-8',
  '/sim/voice.js': 'text/javascript; charset=utf-8',
});

/** @param {number | undefined} port the port the request came in on */
const policy = (port) => [
  "default-src 'none'", "script-src 'self'", "style-src 'unsafe-inline'",
  `connect-src ws://127.0.0.1:${port} ws://localhost:${port} ws://[::1]:${port}`,
  "media-src 'self' blob: mediastream:", "base-uri 'none'", "form-action 'none'", "frame-ancestors 'none'",
].join('; ');

/** @param {import('node:http').IncomingMessage} req @param {import('node:http').ServerResponse} res @param {string} path */
export async function serveSim(req, res, path) {
  const type = FILES[path];
  if (!type) return sendJson(res, 404, { error: 'not found' });
  if (req.method !== 'GET' && req.method !== 'HEAD') return sendJson(res, 405, { error: 'GET only' }, { Allow: 'GET, HEAD' });
  const body = await fs.readFile(new URL(`..${path}`, import.meta.url));
  res.writeHead(200, {
    'Content-Type': type, 'Content-Length': body.length, 'Cache-Control': 'no-store',
    'Content-Security-Policy': policy(req.socket.localPort), 'X-Content-Type-Options': 'nosniff', 'Referrer-Policy': 'no-referrer',
  });
  res.end(req.method === 'HEAD' ? undefined : body);
}
