// @ts-check
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { canonicalJson, signManifest, verifyManifest, keyIdOf, signedMessage, MESSAGE_PREFIX } from '../lib/release-sign.mjs';

const manifest = () => ({
  version: '1.4.0',
  notes: 'Fixes "ringing" \\ and\tmore\n',
  pubDate: '2026-03-01T10:00:00Z',
  platforms: {
    'windows-amd64': { url: 'builds/quorvel-attorney-1.4.0-setup.exe', size: 1234, sha256: 'ab'.repeat(32) },
    'linux-amd64': { url: 'builds/quorvel-attorney-1.4.0-linux-amd64', size: 5678, sha256: 'cd'.repeat(32) },
  },
});

describe('canonical JSON of a manifest', () => {
  test('keys sorted by bytes at every level, no whitespace, arrays kept in order', () => {
    assert.equal(
      canonicalJson({ b: 1, a: { d: [3, { z: 1, y: 2 }, 1], c: null }, A: true, _: false, '': 'e' }),
      '{"":"e","A":true,"_":false,"a":{"c":null,"d":[3,{"y":2,"z":1},1]},"b":1}',
    );
  });

  test('strings are escaped as JSON.stringify does: quotes, backslash, control characters; the rest stays as it is', () => {
    const cases = [
      ['say "hi"', String.raw`"say \"hi\""`],
      ['back\\slash/slash', String.raw`"back\\slash/slash"`],
      ['\b\f\n\r\t', String.raw`"\b\f\n\r\t"`],
      ['\u0000\u0001\u001f\u007f', String.raw`"\u0000\u0001\u001f` + '\u007f"'],
      ['é ✓ 😀 \u2028\u2029 </script>', '"é ✓ 😀 \u2028\u2029 </script>"'],
    ];
    for (const [value, expected] of cases) assert.equal(canonicalJson(value), expected, JSON.stringify(value));
  });

  test('integers of every safe size pass; anything another parser could read differently is refused', () => {
    assert.equal(canonicalJson({ size: 2 ** 53 - 1, zero: 0, neg: -7 }), '{"neg":-7,"size":9007199254740991,"zero":0}');
    const refused = [
      [{ size: 1.5 }, /only integers/],
      [{ size: 2 ** 53 }, /only integers/],
      [{ size: NaN }, /only integers/],
      [{ size: Infinity }, /only integers/],
      [{ plátforms: {} }, /non-ASCII key/],
      [{ notes: 'half \uD83D surrogate' }, /lone surrogate/],
      [{ notes: undefined }, /undefined has no JSON form/],
      [{ size: 10n }, /bigint has no JSON form/],
      [{ when: new Date(0) }, /object has no JSON form/],
    ];
    for (const [value, error] of refused) assert.throws(() => canonicalJson(value), error, String(error));
  });
});

describe('manifest signatures', () => {
  const { privateKey, publicKey } = crypto.generateKeyPairSync('ed25519');

  test('a signed manifest verifies, also after a round trip through other key order and whitespace', () => {
    const signed = signManifest(manifest(), privateKey);
    assert.equal(signed.signature.alg, 'ed25519');
    assert.match(signed.signature.sig, /^[A-Za-z0-9+/]{86}==$/);
    assert.deepEqual(verifyManifest(signed, publicKey), { ok: true });
    const reordered = JSON.parse(JSON.stringify({ signature: signed.signature, platforms: signed.platforms, pubDate: signed.pubDate, notes: signed.notes, version: signed.version }, null, 3));
    assert.deepEqual(verifyManifest(reordered, publicKey), { ok: true });
    // the signed message is the prefix and the canonical manifest without its signature
    assert.equal(signedMessage(signed).toString('utf8'), MESSAGE_PREFIX + canonicalJson(manifest()));
  });

  test('the key id is the first 16 hex digits of the SHA-256 of the raw public key', () => {
    // the raw key is the last 32 bytes of its SubjectPublicKeyInfo
    const raw = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32);
    const expected = crypto.createHash('sha256').update(raw).digest('hex').slice(0, 16);
    assert.equal(keyIdOf(publicKey), expected);
    assert.equal(keyIdOf(privateKey), expected);
  });

  test('a flipped byte anywhere, another key, or no signature fails', () => {
    const signed = signManifest(manifest(), privateKey);
    const text = JSON.stringify(signed);
    const flips = [
      ['version', text.replace('"1.4.0"', '"1.4.1"')],
      ['checksum', text.replace('cdcd"', 'cdce"')],
      ['size', text.replace('5678', '5679')],
      ['an added member', text.replace('{"version"', '{"extra":1,"version"')],
    ];
    for (const [what, changed] of flips) {
      assert.notEqual(changed, text, what);
      assert.deepEqual(verifyManifest(JSON.parse(changed), publicKey), { ok: false, error: 'signature does not match' }, what);
    }
    const sig = Buffer.from(signed.signature.sig, 'base64');
    sig[63] ^= 0x80;
    assert.deepEqual(verifyManifest({ ...signed, signature: { ...signed.signature, sig: sig.toString('base64') } }, publicKey), { ok: false, error: 'signature does not match' });

    const other = crypto.generateKeyPairSync('ed25519').publicKey;
    assert.match(/** @type {any} */ (verifyManifest(signed, other)).error, /signed with another key/);
    assert.deepEqual(verifyManifest(manifest(), publicKey), { ok: false, error: 'manifest is not signed' });
    assert.match(/** @type {any} */ (verifyManifest({ ...signed, signature: { ...signed.signature, alg: 'rsa' } }, publicKey)).error, /unsupported signature algorithm/);
  });

  test('only Ed25519 keys sign', () => {
    const rsa = crypto.generateKeyPairSync('rsa', { modulusLength: 1024 }).privateKey;
    assert.throws(() => signManifest(manifest(), rsa));
  });
});
