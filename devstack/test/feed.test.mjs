// @ts-check
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFile } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { start } from './helpers.mjs';
import { verifyManifest } from '../lib/release-sign.mjs';

const RELEASE_SCRIPT = fileURLToPath(new URL('../../scripts/release.mjs', import.meta.url));

/** @param {string[]} args @returns {Promise<{code: number, stdout: string, stderr: string}>} */
const release = (args) =>
  new Promise((resolve) => {
    execFile(process.execPath, [RELEASE_SCRIPT, ...args], (err, stdout, stderr) => resolve({ code: err ? Number(err.code) : 0, stdout, stderr }));
  });

/** A throwaway key pair in a temporary directory. */
function makeKey() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qrv-feed-key-'));
  const { privateKey, publicKey } = crypto.generateKeyPairSync('ed25519');
  const file = path.join(dir, 'private.pem');
  fs.writeFileSync(file, privateKey.export({ format: 'pem', type: 'pkcs8' }), { mode: 0o600 });
  return { dir, file, publicKey };
}

const sha256 = (/** @type {Buffer} */ b) => crypto.createHash('sha256').update(b).digest('hex');

describe('update feed signing', () => {
  const key = makeKey();
  /** @type {Awaited<ReturnType<typeof start>>} */
  let t;
  before(async () => {
    t = await start({ env: { DEVSTACK_RELEASE_KEY: key.file } });
  });
  after(() => t.close());

  test('the seeded release and published ones are signed with the release key; signed: false leaves the signature out', async () => {
    const seeded = (await t.rest('/feed/dev/latest.json')).body;
    assert.equal(seeded.version, '0.0.1');
    assert.deepEqual(Object.keys(seeded.platforms).sort(), ['linux-amd64', 'windows-amd64']);
    assert.deepEqual(verifyManifest(seeded, key.publicKey), { ok: true });

    // a control-published release with odd notes and a checksum left out still verifies
    await t.control('POST', '/feed', { channel: 'beta', version: '2.0.0', notes: 'line\n"quoted" \u0001 é', sha256: null });
    const published = (await t.rest('/feed/beta/latest.json')).body;
    assert.equal(published.platforms['linux-amd64'].sha256, undefined);
    assert.deepEqual(verifyManifest(published, key.publicKey), { ok: true });

    await t.control('POST', '/feed', { channel: 'beta', version: '2.0.1', signed: false });
    const unsigned = (await t.rest('/feed/beta/latest.json')).body;
    assert.equal(unsigned.version, '2.0.1');
    assert.equal(unsigned.signature, undefined);

    const bad = await t.control('POST', '/feed', { channel: 'beta', version: '2.0.2', notes: 1.5 });
    assert.equal(bad.status, 400);
    assert.match(bad.body.error, /only integers/);
  });

  test('without a release key file manifests are published unsigned', async () => {
    const t2 = await start({ env: { DEVSTACK_RELEASE_KEY: path.join(key.dir, 'missing.pem') } });
    try {
      const seeded = (await t2.rest('/feed/dev/latest.json')).body;
      assert.equal(seeded.version, '0.0.1');
      assert.equal(seeded.signature, undefined);
    } finally {
      await t2.close();
    }
  });

  describe('releases made by the release script', () => {
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'qrv-release-'));
    const program = path.join(work, 'quorvel-attorney');
    const out = path.join(work, 'out');
    before(() => {
      fs.writeFileSync(program, crypto.randomBytes(70_000));
      // CPack's per-user archive of that version, beside the program
      fs.writeFileSync(path.join(work, 'quorvel-attorney-3.1.4-linux-amd64.tar.gz'), 'archive');
    });

    test('the script writes a signed manifest and the program; the stand-in serves both as they are on disk', async () => {
      const notes = path.join(work, 'notes.txt');
      fs.writeFileSync(notes, 'Faster ring.\n');
      const r = await release(['--version', '3.1.4', '--program', program, '--out', out, '--channel', 'uat', '--notes-file', notes, '--key', key.file]);
      assert.equal(r.code, 0, r.stderr);
      const builds = path.join(out, 'uat', 'builds');
      const asset = path.join(builds, 'quorvel-attorney-3.1.4-linux-amd64');
      assert.equal(fs.statSync(asset).mode & 0o777, 0o755);
      assert.ok(fs.existsSync(path.join(builds, 'quorvel-attorney-3.1.4-linux-amd64.tar.gz')), 'the archive is copied for first installs');

      const served = await t.control('POST', '/feed/release', { dir: out, channel: 'uat' });
      assert.equal(served.status, 200, JSON.stringify(served.body));
      assert.deepEqual(served.body.files, ['quorvel-attorney-3.1.4-linux-amd64', 'quorvel-attorney-3.1.4-linux-amd64.tar.gz']);
      const text = await (await fetch(`${t.base}/feed/uat/latest.json`)).text();
      assert.equal(text, fs.readFileSync(path.join(out, 'uat', 'latest.json'), 'utf8'), 'served byte for byte');
      const manifest = JSON.parse(text);
      assert.deepEqual(verifyManifest(manifest, key.publicKey), { ok: true });
      assert.equal(manifest.notes, 'Faster ring.');
      assert.deepEqual(Object.keys(manifest.platforms), ['linux-amd64'], 'the archive is not in the manifest');
      const entry = manifest.platforms['linux-amd64'];
      assert.equal(entry.url, 'builds/quorvel-attorney-3.1.4-linux-amd64');
      const file = Buffer.from(await (await fetch(`${t.base}/feed/uat/${entry.url}`)).arrayBuffer());
      assert.deepEqual(file, fs.readFileSync(program));
      assert.equal(entry.size, file.length);
      assert.equal(entry.sha256, sha256(file));
    });

    test('each kind of tampering breaks exactly one check', async () => {
      for (const kind of ['asset', 'manifest', 'signature']) {
        const dir = path.join(work, `tampered-${kind}`);
        const r = await release(['--version', '3.1.5', '--program', program, '--out', dir, '--key', key.file, '--tamper', kind, '--base-url', 'http://127.0.0.1:9/feed/']);
        assert.equal(r.code, 0, r.stderr);
        const served = await t.control('POST', '/feed/release', { dir });
        assert.equal(served.status, 200);
        const manifest = (await t.rest('/feed/dev/latest.json')).body;
        const entry = manifest.platforms['linux-amd64'];
        assert.equal(entry.url, 'http://127.0.0.1:9/feed/dev/builds/quorvel-attorney-3.1.5-linux-amd64');
        const file = Buffer.from(await (await fetch(`${t.base}/feed/dev/builds/quorvel-attorney-3.1.5-linux-amd64`)).arrayBuffer());
        const signed = verifyManifest(manifest, key.publicKey).ok;
        const matches = sha256(file) === entry.sha256;
        assert.deepEqual({ signed, matches }, kind === 'asset' ? { signed: true, matches: false } : { signed: false, matches: kind === 'signature' }, kind);
        assert.equal(file.length, entry.size, kind);
      }
    });

    test('the script refuses versions that are not plain X.Y.Z and a missing program', async () => {
      for (const version of ['1.2', '1.2.3-beta', 'v1.2.3', '1.2.3.4', ' 1.2.3', '1.x.3', '']) {
        const r = await release(['--version', version, '--program', program, '--out', path.join(work, 'refused'), '--key', key.file]);
        assert.equal(r.code, 2, version);
        assert.match(r.stderr, /release: /);
      }
      assert.equal(fs.existsSync(path.join(work, 'refused')), false, 'nothing written');
      const r = await release(['--version', '1.0.0', '--program', path.join(work, 'absent'), '--out', path.join(work, 'refused'), '--key', key.file]);
      assert.equal(r.code, 1);
    });

    test('the release route reads nothing outside the named directory', async () => {
      const outside = path.join(work, 'outside');
      fs.mkdirSync(outside);
      fs.writeFileSync(path.join(outside, 'secret'), 'not for the feed');
      fs.writeFileSync(path.join(outside, 'latest.json'), '{"version":"9.9.9"}');
      const linked = path.join(work, 'linked');
      fs.mkdirSync(path.join(linked, 'dev', 'builds'), { recursive: true });
      fs.symlinkSync(path.join(outside, 'latest.json'), path.join(linked, 'dev', 'latest.json'));
      const leaking = path.join(work, 'leaking');
      fs.cpSync(path.join(out, 'uat'), path.join(leaking, 'dev'), { recursive: true });
      fs.symlinkSync(path.join(outside, 'secret'), path.join(leaking, 'dev', 'builds', 'secret'));

      const cases = [
        [{ dir: 'relative/out' }, /absolute path/],
        [{ dir: out, channel: '../outside' }, /bad channel/],
        [{ dir: out, channel: '..' }, /bad channel/],
        [{ dir: linked }, /leads outside/],
        [{ dir: leaking }, /leads outside/],
        [{ dir: path.join(work, 'nothing-here') }, /ENOENT/],
      ];
      for (const [body, error] of cases) {
        const r = await t.control('POST', '/feed/release', body);
        assert.equal(r.status, 400, JSON.stringify(body));
        assert.match(r.body.error, error, JSON.stringify(body));
      }
      assert.equal((await t.rest('/feed/dev/builds/secret')).status, 404);
    });
  });
});
