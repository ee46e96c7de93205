// @ts-check
// /sim/*: the static pages of the simulated member (devstack/sim/), served from
// a fixed list so no request can name another file.
import fs from 'node:fs/promises';
import { sendJson } from './http.mjs';

const FILES = /** @type {Record<string, string>} */ ({
  '/sim/member.html': 'text/html; charset=utf-8',
  '/sim/member.js': 'text/javascript; charset=utf-8',
});

/** @param {import('node:http').IncomingMessage} req @param {import('node:http').ServerResponse} res @param {string} path */
export async function serveSim(req, res, path) {
  const type = FILES[path];
  if (!type) return sendJson(res, 404, { error: 'not found' });
  if (req.method !== 'GET' && req.method !== 'HEAD') return sendJson(res, 405, { error: 'GET only' }, { Allow: 'GET, HEAD' });
  const body = await fs.readFile(new URL(`..${path}`, import.meta.url));
  res.writeHead(200, { 'Content-Type': type, 'Content-Length': body.length, 'Cache-Control': 'no-store' });
  res.end(req.method === 'HEAD' ? undefined : body);
}
