// @ts-check
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { start } from './helpers.mjs';

describe('control API fault injection and hooks', () => {
  /** @type {Awaited<ReturnType<typeof start>>} */
  let t;
  /** @type {any} */
  let s;
  /** @type {any} */
  let alice;
  before(async () => {
    t = await start();
    s = await t.login('alice');
    alice = (await t.users()).find((/** @type {any} */ x) => x.key === 'alice');
  });
  after(() => t.close());

  const status = () => t.op('mySessionStatus', undefined, s.accessToken);

  test('faults by operation: HTTP status, GraphQL error with code, for the next N requests only', async () => {
    const cases = [
      { fault: { operation: 'mySessionStatus', action: 'status', status: 401, body: '' }, expect: { status: 401, body: '' } },
      { fault: { operation: 'mySessionStatus', action: 'status', status: 503, body: '{"error":"busy"}' }, expect: { status: 503, body: { error: 'busy' } } },
      {
        fault: { operation: 'mySessionStatus', action: 'error', message: 'token is expired', code: 'UNAUTHENTICATED' },
        expect: { status: 200, body: { data: null, errors: [{ message: 'token is expired', extensions: { code: 'UNAUTHENTICATED' } }] } },
      },
    ];
    for (const c of cases) {
      await t.control('POST', '/faults', { ...c.fault, count: 2 });
      for (let i = 0; i < 2; i++) assert.deepEqual(await status(), c.expect, JSON.stringify(c.fault));
      assert.equal((await status()).body.data.mySessionStatus.status, 'active', 'the fault is used up');
    }
  });

  test('faults match by contract name and leave other operations alone', async () => {
    // "userOrganizationName" is a contract name only: the document's one field is `user`
    await t.control('POST', '/faults', { operation: 'userOrganizationName', action: 'error', message: 'CALL_ENDED', code: 'CALL_ENDED' });
    assert.equal((await status()).body.data.mySessionStatus.status, 'active');
    assert.ok((await t.op('userOrganizationID', { id: alice.id }, s.accessToken)).body.data.user, 'same field, other document');
    assert.equal((await t.op('userOrganizationName', { id: alice.id }, s.accessToken)).body.errors[0].extensions.code, 'CALL_ENDED');
  });

  test('a reset drops the connection; a delay still answers', async () => {
    await t.control('POST', '/faults', { operation: 'mySessionStatus', action: 'reset' });
    await assert.rejects(status());
    await t.control('POST', '/faults', { operation: 'mySessionStatus', action: 'delay', delayMs: 50 });
    assert.equal((await status()).body.data.mySessionStatus.status, 'active');
  });

  test('faults on REST paths', async () => {
    await t.control('POST', '/faults', { path: '/api/translate', action: 'status', status: 500, body: 'boom' });
    const body = { text: 'hello officer', source: 'en', target: 'es' };
    assert.deepEqual(await t.rest('/api/translate', { token: s.accessToken, method: 'POST', body }), { status: 500, body: 'boom' });
    const ok = await t.rest('/api/translate', { token: s.accessToken, method: 'POST', body });
    assert.equal(ok.body.text, '[es] hola agente');
  });

  test('a switched-off field gets graphql\'s own unknown-field error', async () => {
    await t.control('POST', '/schema', { disabled: ['Callback.dialStatus', 'Query.commsSharedMissedCalls'] });
    const vars = { attorneyId: alice.attorneyId, limit: 5, offset: 0 };
    const r = await t.op('callbackHistoryWithDialStatus', vars, s.accessToken);
    assert.match(r.body.errors[0].message, /^Cannot query field "dialStatus" on type "Callback"\./);
    assert.ok((await t.op('callbackHistory', vars, s.accessToken)).body.data.commsCallbacksByAttorney.length > 0);
    assert.match((await t.op('sharedMissedCalls', { limit: 5, offset: 0 }, s.accessToken)).body.errors[0].message, /Cannot query field "commsSharedMissedCalls"/);
    assert.equal((await t.control('POST', '/schema', { disabled: ['Nope.field'] })).status, 400);
    await t.control('POST', '/schema', { disabled: [] });
    assert.ok((await t.op('sharedMissedCalls', { limit: 5, offset: 0 }, s.accessToken)).body.data);
  });

  test('the request log names operations, variables (without passwords), paths and the subject', async () => {
    const since = (await t.control('GET', '/requests')).body.last;
    await t.op('commsCallsAssignedToAttorney', { attorneyId: alice.attorneyId }, s.accessToken);
    await t.rest(`/api/calls/context?callId=x`, { token: s.accessToken });
    await t.op('mySessionStatus');
    await t.op('login', { input: { email: 'x@y.test', password: 'secret-1' } });
    const rows = (await t.control('GET', `/requests?since=${since}`)).body.requests;
    assert.deepEqual(rows.map((/** @type {any} */ r) => [r.kind, r.operation ?? r.path, r.subject]), [
      ['graphql', 'commsCallsAssignedToAttorney', alice.id], ['rest', '/api/calls/context', alice.id], ['graphql', 'mySessionStatus', null], ['graphql', 'login', null],
    ]);
    assert.deepEqual(rows[3].variables, { input: { email: 'x@y.test', password: '[redacted]' } }, 'passwords never reach the log');
    assert.deepEqual(rows[0].variables, { attorneyId: alice.attorneyId });
    assert.deepEqual(rows[0].fields, ['commsCallsAssignedToAttorney']);
  });

  test('a published update is served with a matching checksum', async () => {
    const content = crypto.randomBytes(3000);
    await t.control('POST', '/feed', { channel: 'beta', version: '9.1.0', notes: 'n', fileName: 'quorvel-setup.exe', contentBase64: content.toString('base64') });
    const manifest = (await t.rest('/feed/beta/latest.json')).body;
    assert.equal(manifest.version, '9.1.0');
    const asset = manifest.platforms['windows-amd64'];
    assert.equal(asset.size, content.length);
    const file = Buffer.from(await (await fetch(`${t.base}/feed/beta/${asset.url}`)).arrayBuffer());
    assert.equal(crypto.createHash('sha256').update(file).digest('hex'), asset.sha256);
    assert.equal((await t.rest('/feed/nochannel/latest.json')).status, 404);
  });

  test('a member call started now waits in the queue, ringing the named attorney', async () => {
    const r = await t.control('POST', '/calls', { attorneyIds: [alice.attorneyId] });
    assert.equal(r.status, 200);
    assert.equal(r.body.assignments[0].attorneyId, alice.attorneyId);
    const waiting = (await t.op('commsWaitingCalls', undefined, s.accessToken)).body.data.commsWaitingCalls;
    assert.equal(waiting.find((/** @type {any} */ w) => w.callId === r.body.callId).ringingCaller, true);
  });
});
