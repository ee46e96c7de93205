// @ts-check
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start, email } from './helpers.mjs';

/** @param {string} jwt */
const claims = (jwt) => JSON.parse(Buffer.from(jwt.split('.')[1], 'base64url').toString('utf8'));
/** @param {{body: any}} r */
const firstError = (r) => r.body.errors?.[0] ?? null;

describe('sign-in and tokens', () => {
  /** @type {Awaited<ReturnType<typeof start>>} */
  let t;
  before(async () => { t = await start({ tokenTtl: 120 }); });
  after(() => t.close());

  test('access tokens carry sub, roles, iat and exp with the configured lifetime', async () => {
    const s = await t.login('alice');
    const c = claims(s.accessToken);
    assert.equal(c.sub, s.userID);
    assert.deepEqual(c.roles, ['attorney']);
    assert.equal(c.exp - c.iat, 120);
    assert.ok(claims(s.refreshToken).exp > c.exp, 'the refresh token outlives the access token');
  });

  test('a wrong password or unknown account gets the message the client recognises', async () => {
    for (const input of [{ email: email('alice'), password: 'nope-nope' }, { email: email('nobody'), password: 'x' }]) {
      const e = firstError(await t.op('login', { input }));
      assert.equal(e.message, 'Invalid email or password');
    }
  });

  test('refresh rotates; reusing an old refresh token revokes the session', async () => {
    const s = await t.login('dana');
    const r1 = await t.op('refreshToken', { input: { refreshToken: s.refreshToken } });
    const next = r1.body.data.refreshToken;
    assert.notEqual(next.refreshToken, s.refreshToken);
    assert.notEqual(next.accessToken, s.accessToken);
    assert.equal((await t.op('mySessionStatus', undefined, next.accessToken)).body.data.mySessionStatus.status, 'active');

    const reuse = firstError(await t.op('refreshToken', { input: { refreshToken: s.refreshToken } }));
    assert.match(reuse.message, /session revoked/);
    // the whole session is gone: the newest refresh token and the access token too
    assert.match(firstError(await t.op('refreshToken', { input: { refreshToken: next.refreshToken } })).message, /session revoked/);
    const status = await t.op('mySessionStatus', undefined, next.accessToken);
    assert.equal(status.body.data.mySessionStatus.status, 'revoked');
    assert.match(firstError(await t.op('countries', undefined, next.accessToken)).message, /unauthorized: session revoked/);
  });

  test('a sign-in elsewhere supersedes the older session', async () => {
    const first = await t.login('bruno');
    const second = await t.login('bruno');
    assert.equal(second.otherSessionsRevoked, true);
    const st = await t.op('mySessionStatus', undefined, first.accessToken);
    assert.deepEqual(st.body.data.mySessionStatus, { status: 'superseded', reason: 'logged_in_elsewhere' });
    assert.match(firstError(await t.op('refreshToken', { input: { refreshToken: first.refreshToken } })).message, /logged_in_elsewhere/);
    assert.equal((await t.op('mySessionStatus', undefined, second.accessToken)).body.data.mySessionStatus.status, 'active');
  });

  test('missing, forged and expired tokens are refused with texts the client renews on', async () => {
    const s = await t.login('carla');
    const forged = `${s.accessToken.slice(0, -4)}AAAA`;
    assert.equal(firstError(await t.op('countries')).message, 'missing token');
    assert.equal(firstError(await t.op('countries', undefined, forged)).message, 'invalid token');
    await t.control('POST', '/tokens/expire', { email: email('carla') });
    assert.equal(firstError(await t.op('countries', undefined, s.accessToken)).message, 'token is expired');
    // the refresh token still works and gives a usable access token
    const r = await t.op('refreshToken', { input: { refreshToken: s.refreshToken } });
    assert.ok((await t.op('countries', undefined, r.body.data.refreshToken.accessToken)).body.data.countries.length > 0);
  });

  test('revoking through the control API ends the session', async () => {
    const s = await t.login('sam');
    await t.control('POST', '/tokens/revoke', { email: email('sam'), reason: 'admin' });
    assert.equal((await t.op('mySessionStatus', undefined, s.accessToken)).body.data.mySessionStatus.status, 'revoked');
    assert.match(firstError(await t.op('refreshToken', { input: { refreshToken: s.refreshToken } })).message, /session revoked/);
  });

  test('logout revokes the session', async () => {
    const s = await t.login('oscar');
    assert.equal((await t.gql('mutation { logout }', undefined, s.accessToken)).body.data.logout, true);
    assert.match(firstError(await t.op('refreshToken', { input: { refreshToken: s.refreshToken } })).message, /session revoked/);
  });

  test('emailed code sign-in, then creating a password once', async () => {
    assert.equal((await t.op('requestLoginOtp', { email: email('nina') })).body.data.requestLoginOtp.sent, true);
    const { code } = (await t.control('GET', `/otp?email=${encodeURIComponent(email('nina'))}`)).body;
    assert.match(code, /^\d{6}$/);
    const wrong = String((Number(code) + 1) % 1_000_000).padStart(6, '0');
    assert.equal(firstError(await t.op('verifyLoginOtp', { email: email('nina'), code: wrong })).extensions.code, 'INVALID_OTP');
    const v = await t.op('verifyLoginOtp', { email: ` ${email('nina')} `, code });
    const s = v.body.data.verifyLoginOtp;
    assert.equal((await t.op('userHasPassword', { id: s.userID }, s.accessToken)).body.data.user.hasPassword, false);
    assert.equal((await t.op('setPassword', { p: 'a-good-password' }, s.accessToken)).body.data.setPassword, true);
    const again = firstError(await t.op('setPassword', { p: 'another-password' }, s.accessToken));
    assert.equal(again.extensions.code, 'PASSWORD_ALREADY_SET');
    // a used code cannot be replayed
    assert.ok(firstError(await t.op('verifyLoginOtp', { email: email('nina'), code })));
    assert.equal((await t.login('nina', 'a-good-password')).userID, s.userID);
  });
});
