// @ts-check
// Signing of update manifests, shared by the stand-in's feed and scripts/release.mjs.
//
// The signed message is MESSAGE_PREFIX followed by the canonical JSON of the manifest without
// its `signature` member. The client re-serialises what it parsed the same way and verifies
// that, so the canonical form must be reproducible byte for byte in another language:
// no whitespace, object keys sorted by their bytes (ASCII keys only, where JavaScript's sort
// agrees), strings escaped exactly as JSON.stringify escapes them, integers only.
import crypto from 'node:crypto';
import fs from 'node:fs';

export const MESSAGE_PREFIX = 'quorvel-update-manifest-v1\n';
export const SIGNATURE_ALG = 'ed25519';

/**
 * The canonical JSON text of a value. Throws on anything that has no single agreed form:
 * non-integer or unsafe numbers, non-ASCII object keys, strings that are not valid Unicode,
 * and values JSON cannot hold.
 * @param {unknown} value @param {string} [where] the path to the value, for error messages
 * @returns {string}
 */
export function canonicalJson(value, where = '$') {
  if (value === null || typeof value === 'boolean') return JSON.stringify(value);
  if (typeof value === 'number') {
    // Other parsers read large or fractional numbers differently, so only exact integers pass.
    if (!Number.isSafeInteger(value)) throw new Error(`${where}: only integers are allowed in a signed manifest, not ${value}`);
    return JSON.stringify(value);
  }
  if (typeof value === 'string') {
    // A lone surrogate has no UTF-8 form; the client could not reproduce it.
    if (!value.isWellFormed()) throw new Error(`${where}: string holds a lone surrogate`);
    return JSON.stringify(value);
  }
  if (Array.isArray(value)) return `[${value.map((v, i) => canonicalJson(v, `${where}[${i}]`)).join(',')}]`;
  if (typeof value === 'object' && Object.getPrototypeOf(value) === Object.prototype) {
    const obj = /** @type {Record<string, unknown>} */ (value);
    const keys = Object.keys(obj);
    for (const k of keys) {
      if (!/^[\x00-\x7f]*$/.test(k)) throw new Error(`${where}: non-ASCII key ${JSON.stringify(k)} is not allowed in a signed manifest`);
    }
    keys.sort();
    return `{${keys.map((k) => `${JSON.stringify(k)}:${canonicalJson(obj[k], `${where}.${k}`)}`).join(',')}}`;
  }
  throw new Error(`${where}: ${typeof value} has no JSON form`);
}

/** @param {Record<string, unknown>} manifest @returns {Buffer} the bytes that are signed */
export function signedMessage(manifest) {
  const { signature: _ignored, ...rest } = manifest;
  return Buffer.from(MESSAGE_PREFIX + canonicalJson(rest), 'utf8');
}

/**
 * The key id: the first 16 hex digits of the SHA-256 of the raw 32-byte public key.
 * @param {crypto.KeyObject} key a public or private Ed25519 key
 */
export function keyIdOf(key) {
  const pub = key.type === 'private' ? crypto.createPublicKey(key) : key;
  const jwk = pub.export({ format: 'jwk' });
  if (jwk.kty !== 'OKP' || jwk.crv !== 'Ed25519' || typeof jwk.x !== 'string') throw new Error('not an Ed25519 key');
  return crypto.createHash('sha256').update(Buffer.from(jwk.x, 'base64url')).digest('hex').slice(0, 16);
}

/** @param {string | Buffer} pem @returns {crypto.KeyObject} */
export function privateKeyFromPem(pem) {
  const key = crypto.createPrivateKey(pem);
  if (key.asymmetricKeyType !== 'ed25519') throw new Error(`release key must be Ed25519, not ${key.asymmetricKeyType}`);
  return key;
}

/** @param {string | Buffer} pem @returns {crypto.KeyObject} */
export function publicKeyFromPem(pem) {
  const key = crypto.createPublicKey(pem);
  if (key.asymmetricKeyType !== 'ed25519') throw new Error(`public key must be Ed25519, not ${key.asymmetricKeyType}`);
  return key;
}

/** @param {string} file a PEM file holding an Ed25519 private key */
export function readPrivateKey(file) {
  return privateKeyFromPem(fs.readFileSync(file));
}

/**
 * A copy of the manifest carrying its signature (any earlier signature replaced).
 * @template {Record<string, unknown>} T
 * @param {T} manifest @param {crypto.KeyObject} privateKey
 * @returns {T & {signature: {alg: string, keyId: string, sig: string}}}
 */
export function signManifest(manifest, privateKey) {
  const sig = crypto.sign(null, signedMessage(manifest), privateKey);
  const { signature: _old, ...rest } = manifest;
  return /** @type {any} */ ({ ...rest, signature: { alg: SIGNATURE_ALG, keyId: keyIdOf(privateKey), sig: sig.toString('base64') } });
}

/**
 * Checks a parsed manifest's signature against a public key, as the client does.
 * @param {unknown} manifest @param {crypto.KeyObject} publicKey
 * @returns {{ok: true} | {ok: false, error: string}}
 */
export function verifyManifest(manifest, publicKey) {
  if (typeof manifest !== 'object' || manifest === null || Array.isArray(manifest)) return { ok: false, error: 'manifest is not an object' };
  const m = /** @type {Record<string, any>} */ (manifest);
  const s = m.signature;
  if (typeof s !== 'object' || s === null) return { ok: false, error: 'manifest is not signed' };
  if (s.alg !== SIGNATURE_ALG) return { ok: false, error: `unsupported signature algorithm ${JSON.stringify(s.alg)}` };
  if (s.keyId !== keyIdOf(publicKey)) return { ok: false, error: `signed with another key (${String(s.keyId)})` };
  if (typeof s.sig !== 'string' || !/^[A-Za-z0-9+/]{86}==$/.test(s.sig)) return { ok: false, error: 'signature is not a base64 Ed25519 signature' };
  let message;
  try {
    message = signedMessage(m);
  } catch (e) {
    return { ok: false, error: `manifest has no canonical form: ${/** @type {Error} */ (e).message}` };
  }
  if (!crypto.verify(null, message, publicKey, Buffer.from(s.sig, 'base64'))) return { ok: false, error: 'signature does not match' };
  return { ok: true };
}
