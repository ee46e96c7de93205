// @ts-check
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from './helpers.mjs';

describe('the client error audit trail', () => {
  /** @type {Awaited<ReturnType<typeof start>>} */
  let t;
  /** @type {any} */
  let alice;
  /** @type {any} */
  let bruno;
  before(async () => {
    t = await start();
    alice = await t.login('alice');
    bruno = await t.login('bruno');
  });
  after(() => t.close());

  const base = { app: 'tavrin-desktop', version: '0.5.81', channel: 'dev', platform: 'linux' };
  /** @param {Record<string, unknown>} input @param {string | undefined} token */
  const file = (input, token) => t.op('recordClientError', { input: { ...base, ...input } }, token);

  test('filings are kept under the signed-in user and read back by reference or subject', async () => {
    await t.control('DELETE', '/client-errors');
    const one = { reference: 'QRV-AAAAAA', cause: 'dial tcp: i/o timeout', kind: 'offline', where: 'myCalls.load', what: 'your calls', shown: 'We couldn\'t reach Quorvel (ref QRV-AAAAAA)' };
    assert.deepEqual((await file(one, alice.accessToken)).body, { data: { recordClientError: true } });
    assert.equal((await file({ reference: ' QRV-BBBBBB ', cause: '(no cause recorded)' }, bruno.accessToken)).body.data.recordClientError, true);
    // a second filing of a reference is kept too: the client must not send one twice
    await file(one, alice.accessToken);

    const all = (await t.control('GET', '/client-errors')).body.errors;
    assert.deepEqual(all.map((/** @type {any} */ e) => e.reference), ['QRV-AAAAAA', 'QRV-BBBBBB', 'QRV-AAAAAA']);
    const first = all[0];
    assert.equal(first.subject, alice.userID);
    assert.equal(typeof first.at, 'number');
    assert.deepEqual({ ...first, subject: undefined, at: undefined }, { ...base, ...one, subject: undefined, at: undefined });
    assert.deepEqual({ kind: all[1].kind, where: all[1].where, what: all[1].what, shown: all[1].shown }, { kind: null, where: null, what: null, shown: null });

    const byRef = (await t.control('GET', '/client-errors?reference=QRV-BBBBBB')).body.errors;
    assert.deepEqual(byRef.map((/** @type {any} */ e) => e.subject), [bruno.userID]);
    const bySubject = (await t.control('GET', `/client-errors?subject=${alice.userID}`)).body.errors;
    assert.equal(bySubject.length, 2);
    await t.control('DELETE', '/client-errors');
    assert.deepEqual((await t.control('GET', '/client-errors')).body.errors, []);
  });

  test('a filing needs a session, a reference and texts within the client\'s limits', async () => {
    await t.control('DELETE', '/client-errors');
    const cases = [
      { name: 'no token', input: { reference: 'QRV-CCCCCC', cause: 'x' }, token: undefined, status: 401 },
      { name: 'blank reference', input: { reference: '  ', cause: 'x' }, token: alice.accessToken, code: 'BAD_USER_INPUT' },
      { name: 'long where', input: { reference: 'QRV-DDDDDD', cause: 'x', where: 'w'.repeat(513) }, token: alice.accessToken, code: 'BAD_USER_INPUT' },
      { name: 'long cause', input: { reference: 'QRV-EEEEEE', cause: 'c'.repeat(5000) }, token: alice.accessToken, code: 'BAD_USER_INPUT' },
      { name: 'no cause', input: { reference: 'QRV-FFFFFF' }, token: alice.accessToken, code: 'BAD_USER_INPUT' },
    ];
    for (const c of cases) {
      const r = await file(c.input, c.token);
      assert.ok(r.body.errors, c.name);
      if (c.status) assert.equal(r.status, c.status, c.name);
      if (c.code) assert.equal(r.body.errors[0].extensions?.code, c.code, `${c.name}: ${JSON.stringify(r.body.errors[0])}`);
    }
    assert.deepEqual((await t.control('GET', '/client-errors')).body.errors, []);
  });
});
