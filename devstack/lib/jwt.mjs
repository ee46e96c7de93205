// @ts-check
// Minimal HS256 JSON Web Tokens.
import crypto from 'node:crypto';

/** @param {Buffer | string} b */
const b64url = (b) => Buffer.from(b).toString('base64url');

/**
 * @param {Record<string, unknown>} payload
 * @param {Buffer} key
 * @returns {string}
 */
export function signJwt(payload, key) {
  const head = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
  const body = b64url(JSON.stringify(payload));
  const sig = crypto.createHmac('sha256', key).update(`${head}.${body}`).digest('base64url');
  return `${head}.${body}.${sig}`;
}

/**
 * Verifies the signature and decodes the payload. Does not look at `exp`.
 * @param {string} token
 * @param {Buffer} key
 * @returns {Record<string, any> | null} null when malformed or forged
 */
export function verifyJwt(token, key) {
  const parts = String(token).split('.');
  if (parts.length !== 3) return null;
  const [head, body, sig] = parts;
  const want = crypto.createHmac('sha256', key).update(`${head}.${body}`).digest();
  let got;
  try {
    got = Buffer.from(sig, 'base64url');
  } catch {
    return null;
  }
  if (got.length !== want.length || !crypto.timingSafeEqual(got, want)) return null;
  try {
    const header = JSON.parse(Buffer.from(head, 'base64url').toString('utf8'));
    if (header.alg !== 'HS256') return null;
    const payload = JSON.parse(Buffer.from(body, 'base64url').toString('utf8'));
    return payload && typeof payload === 'object' ? payload : null;
  } catch {
    return null;
  }
}
