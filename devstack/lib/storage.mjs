// @ts-check
// The file storage named by upload tickets (profile photos), the member
// documents and chat attachments, recordings, and the organisation's tones.
import crypto from 'node:crypto';
import { signJwt, verifyJwt } from './jwt.mjs';
import { sendJson, sendText, readBody } from './http.mjs';

export const MAX_PHOTO_BYTES = 5 * 1024 * 1024;

/**
 * A short mono 16-bit WAV: a tone at `hz` for `seconds`, or silence when hz is 0.
 * @param {number} hz @param {number} seconds
 */
export function wav(hz, seconds) {
  const rate = 8000;
  const n = Math.floor(rate * seconds);
  const buf = Buffer.alloc(44 + n * 2);
  buf.write('RIFF', 0); buf.writeUInt32LE(36 + n * 2, 4); buf.write('WAVE', 8); buf.write('fmt ', 12);
  buf.writeUInt32LE(16, 16); buf.writeUInt16LE(1, 20); buf.writeUInt16LE(1, 22); buf.writeUInt32LE(rate, 24);
  buf.writeUInt32LE(rate * 2, 28); buf.writeUInt16LE(2, 32); buf.writeUInt16LE(16, 34); buf.write('data', 36); buf.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i++) buf.writeInt16LE(hz ? Math.round(8000 * Math.sin((2 * Math.PI * hz * i) / rate)) : 0, 44 + i * 2);
  return buf;
}

const MEDIA = { 'incoming-call.wav': () => wav(440, 1.2), 'logout-warning.wav': () => wav(660, 0.6), 'old-ring.wav': () => wav(300, 1), 'hold.wav': () => wav(0, 1) };

/**
 * Issues an upload ticket for a profile photo.
 * @param {import('./world.mjs').World} world @param {any} user
 * @param {string} fileName @param {string} contentType @param {number} size
 */
export function issuePhotoTicket(world, user, fileName, contentType, size) {
  const safe = String(fileName).replace(/[^A-Za-z0-9._-]+/g, '_').slice(-80) || 'photo';
  const key = `profile-images/${user.id}/${crypto.randomUUID()}-${safe}`;
  const exp = Math.floor(world.now() / 1000) + 15 * 60;
  const ticket = signJwt({ typ: 'upload', key, sub: user.id, ct: contentType, size, exp }, world.config.secret);
  world.state.uploads ??= new Map();
  world.state.uploads.set(key, { userId: user.id, contentType, size, uploaded: false });
  return {
    uploadUrl: world.url(`/storage/upload/${key}?ticket=${encodeURIComponent(ticket)}`), method: 'PUT',
    headers: [{ name: 'Content-Type', value: contentType }, { name: 'x-devstack-upload', value: '1' }],
    key, publicUrl: world.url(`/storage/${key}`),
  };
}

/**
 * Serves /storage/... and /media/...; returns false for other paths.
 * @param {import('./world.mjs').World} world
 * @param {import('node:http').IncomingMessage} req @param {import('node:http').ServerResponse} res @param {URL} url
 */
export async function handleStorage(world, req, res, url) {
  let path;
  try {
    path = decodeURIComponent(url.pathname);
  } catch {
    return sendText(res, 400, 'bad path'), true;
  }
  if (path.startsWith('/media/')) {
    const make = MEDIA[/** @type {keyof typeof MEDIA} */ (path.slice(7))];
    if (!make || req.method !== 'GET') return sendJson(res, 404, { error: 'not found' }), true;
    res.writeHead(200, { 'Content-Type': 'audio/wav', 'Cache-Control': 'max-age=3600' });
    res.end(make());
    return true;
  }
  if (!path.startsWith('/storage/')) return false;
  if (path.startsWith('/storage/upload/')) {
    if (req.method !== 'PUT' && req.method !== 'POST') return sendJson(res, 405, { error: 'method not allowed' }), true;
    const key = path.slice('/storage/upload/'.length);
    const claims = verifyJwt(url.searchParams.get('ticket') ?? '', world.config.secret);
    const pending = world.state.uploads?.get(key);
    if (!claims || claims.typ !== 'upload' || claims.key !== key || !pending) return sendText(res, 403, 'AccessDenied: bad or missing upload ticket'), true;
    if (claims.exp * 1000 < world.now()) return sendText(res, 403, 'AccessDenied: upload ticket expired'), true;
    const body = await readBody(req, MAX_PHOTO_BYTES + 1);
    if (body.length > MAX_PHOTO_BYTES) return sendText(res, 413, 'EntityTooLarge'), true;
    if (body.length === 0) return sendText(res, 400, 'empty upload'), true;
    const ct = String(req.headers['content-type'] ?? '');
    if (ct && ct !== pending.contentType) return sendText(res, 403, 'SignatureDoesNotMatch: content type differs from the ticket'), true;
    world.state.files.set(key, { contentType: pending.contentType, data: body });
    pending.uploaded = true;
    res.writeHead(200, { ETag: `"${crypto.createHash('md5').update(body).digest('hex')}"` });
    res.end();
    return true;
  }
  if (req.method !== 'GET' && req.method !== 'HEAD') return sendJson(res, 405, { error: 'method not allowed' }), true;
  const key = path.slice('/storage/'.length);
  let file = world.state.files.get(key);
  if (!file && key.startsWith('recordings/')) file = { contentType: 'audio/wav', data: wav(0, 2) };
  if (!file) return sendText(res, 404, 'NoSuchKey'), true;
  res.writeHead(200, { 'Content-Type': file.contentType, 'Content-Length': file.data.length });
  res.end(req.method === 'HEAD' ? undefined : file.data);
  return true;
}
