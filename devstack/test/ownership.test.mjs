// @ts-check
// What the gateway and the comms service check the way a real one would: a
// caller acts only on its own assignments, calls, rooms, forms, reports and
// links; voice tokens only for its own identity and for at most an hour; and
// nothing at all without a good bearer token.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from './helpers.mjs';

/** @param {{body: any}} r */
const err = (r) => {
  const e = r.body.errors?.[0];
  return e ? [e.message, e.extensions?.code] : null;
};
/** @param {string} jwt */
const claims = (jwt) => JSON.parse(Buffer.from(jwt.split('.')[1], 'base64url').toString('utf8'));

describe('ownership', () => {
  /** @type {Awaited<ReturnType<typeof start>>} */
  let t;
  /** @type {Record<string, any>} */
  const s = {};
  /** @type {Record<string, any>} */
  const u = {};
  before(async () => {
    t = await start();
    for (const x of await t.users()) u[x.key] = x;
    for (const k of ['alice', 'bruno', 'dana']) s[k] = await t.login(k);
  });
  after(() => t.close());

  test('own versus another attorney\'s assignment, call, room, form, report and link', async () => {
    // the call rings alice and bruno; alice answers, so bruno holds a released assignment for it
    const ring = (await t.control('POST', '/calls', { memberId: u.priya.id, attorneyIds: [u.alice.attorneyId, u.bruno.attorneyId] })).body;
    const ofAlice = ring.assignments.find((/** @type {any} */ a) => a.attorneyId === u.alice.attorneyId).id;
    const call = t.ds.world.state.calls.get(ring.callId);
    const caseID = call.caseId;
    const otherCase = [...t.ds.world.state.cases.values()].find((c) => c.id !== caseID).id;
    const leo = t.ds.world.state.leoConductTypes[0].id;
    const confirm = t.ds.world.state.formFields.find((/** @type {any} */ f) => f.name === 'confirm_incident_type' && f.organizationId === u.alice.organizationId && f.countryISO2 === 'US');
    /** @param {string} k @param {string | undefined} by */
    const form = (k, by) => t.op('submitIncidentForm', { input: { caseID, callID: ring.callId, answeredByAttorneyID: by, answers: [{ fieldID: confirm.id, optionIDs: [confirm.options[0].id] }] } }, s[k].accessToken);
    /** @param {string} k @param {string | undefined} by */
    const report = (k, by) => t.op('createCaseReport', { input: { caseID, callID: ring.callId, attorneyID: by, leoConductTypeID: leo, attestation: true } }, s[k].accessToken);
    /** @param {string} k @param {string} [by] */
    const link = (k, by) => t.op('linkCallToCase', { input: { callID: ring.callId, caseID: otherCase, ...(by ? { attorneyID: by } : {}) } }, s[k].accessToken);
    const room = (/** @type {string} */ k) => t.op('commsVideoRoomCredentials', { roomId: ring.videoRoomId, role: 'publisher', ttlSec: 3600 }, s[k].accessToken);

    const FORBID = 'FORBIDDEN';
    /** @type {[string, () => Promise<any>, [string, string] | null][]} what, request, [message, code] or null for success */
    const cases = [
      ['another\'s assignment', () => t.op('commsUpdateAttorneyCallAssignmentStatus', { input: { id: ofAlice, status: 'ACCEPTED' } }, s.bruno.accessToken),
        ['You are not allowed to change a call offered to another attorney.', FORBID]],
      ['own assignment', () => t.op('commsUpdateAttorneyCallAssignmentStatus', { input: { id: ofAlice, status: 'ACCEPTED' } }, s.alice.accessToken), null],
      ['a room of a call rung but not answered', () => room('bruno'), ['You are not allowed to join a call you did not answer.', FORBID]],
      ['a room of a call never rung', () => room('dana'), ['You are not allowed to join a call you did not answer.', FORBID]],
      ['a room that does not exist', () => t.op('commsVideoRoomCredentials', { roomId: 'room-nope', role: 'publisher', ttlSec: 60 }, s.alice.accessToken), ['Video room not found', 'NOT_FOUND']],
      ['own room', () => room('alice'), null],
      ['form as another attorney (attorney id)', () => form('bruno', u.alice.attorneyId), ['You are not allowed to file a form for another attorney.', FORBID]],
      ['form as another attorney (user id)', () => form('alice', u.bruno.id), ['You are not allowed to file a form for another attorney.', FORBID]],
      ['form as oneself by attorney id', () => form('alice', u.alice.attorneyId), null],
      ['form as oneself by user id', () => form('alice', u.alice.id), null],
      ['form without a name', () => form('bruno', undefined), null],
      ['report as another attorney', () => report('bruno', u.alice.attorneyId), ['You are not allowed to file a report for another attorney.', FORBID]],
      ['report as oneself by user id', () => report('alice', u.alice.id), null],
      ['link a call answered by someone else', () => link('bruno'), ['You are not allowed to link a call you did not answer.', FORBID]],
      ['link a call never rung', () => link('dana'), ['You are not allowed to link a call you did not answer.', FORBID]],
      ['link naming another attorney', () => link('alice', u.bruno.attorneyId), ['You are not allowed to act for another attorney.', FORBID]],
      ['link own call', () => link('alice', u.alice.id), null],
      ['end another\'s call', () => t.op('commsUpdateCallState', { input: { id: ring.callId, status: 'completed' } }, s.bruno.accessToken),
        ['You are not allowed to change a call you did not answer.', FORBID]],
      ['end own call', () => t.op('commsUpdateCallState', { input: { id: ring.callId, status: 'completed' } }, s.alice.accessToken), null],
    ];
    for (const [what, run, want] of cases) {
      const r = await run();
      assert.deepEqual(err(r), want, what);
      if (!want) assert.ok(r.body.data, what);
    }
    // what the refused requests would have changed, did not change
    assert.equal(call.caseId, otherCase, 'linked once, by alice');
    assert.deepEqual(t.ds.world.state.caseReports.map((/** @type {any} */ r) => r.attorneyID), [u.alice.id]);
    const filedBy = t.ds.world.state.formResponses.filter((/** @type {any} */ r) => r.callID === ring.callId).map((/** @type {any} */ r) => r.answeredByAttorneyID);
    assert.deepEqual(filedBy, [u.bruno.attorneyId], 'one answer per field and call, last written by bruno as himself');
  });

  test('voice tokens: only the bearer\'s own identities, for at most an hour', async () => {
    /** @type {[string, string, string, number, number | null][]} path, identity, bearer, status, expiresIn */
    const cases = [
      ['/api/voice/jwt?identity=', u.alice.attorneyId, 'alice', 200, 3600],
      ['/api/voice/jwt?identity=', u.alice.id, 'alice', 200, 3600],
      ['/api/voice/jwt?identity=', u.bruno.attorneyId, 'alice', 403, null],
      ['/api/voice/jwt?identity=', u.alice.attorneyId, 'bruno', 403, null],
      ['/api/voice/jwt?identity=', u.alice.attorneyId.toUpperCase(), 'alice', 403, null],
      ['/api/vonage/voice/jwt?user=', u.alice.attorneyId, 'alice', 200, 3600],
      ['/api/vonage/voice/jwt?user=', u.alice.id, 'alice', 200, 3600],
      ['/api/vonage/voice/jwt?user=', u.bruno.id, 'alice', 403, null],
    ];
    for (const [path, id, who, status, ttl] of cases) {
      const r = await t.rest(`${path}${encodeURIComponent(id)}&ttl_seconds=86400`, { token: s[who].accessToken });
      assert.equal(r.status, status, `${path} ${id} as ${who}`);
      if (ttl === null) continue;
      assert.equal(r.body.expiresIn, ttl);
      const c = claims(r.body.token);
      assert.equal(c.exp - c.iat, ttl, 'the token itself lives no longer than it says');
    }
    /** @type {[string, number][]} asked lifetime, signed lifetime */
    const lifetimes = [['600', 600], ['3600', 3600], ['3601', 3600], ['86400', 3600], ['', 3600], ['0', 3600], ['-5', 3600], ['abc', 3600], ['1', 1]];
    for (const [asked, want] of lifetimes) {
      for (const path of [`/api/voice/jwt?identity=${u.alice.attorneyId}`, `/api/vonage/voice/jwt?user=${u.alice.attorneyId}`]) {
        const r = await t.rest(`${path}&ttl_seconds=${asked}`, { token: s.alice.accessToken });
        assert.equal(r.body.expiresIn, want, `${path} asked ${asked}`);
      }
    }
  });

  test('query values are decoded as URL parameters, not split by hand', async () => {
    const { calls } = t.ds.world.state;
    const real = [...calls.values()].find((c) => c.caseId);
    // two calls whose ids a hand-split query would confuse
    calls.set('a&b', { ...real, id: 'a&b' });
    calls.set('a', { ...real, id: 'a', caseId: null });
    const all = (/** @type {string} */ id) => [...id].map((ch) => `%${ch.charCodeAt(0).toString(16).padStart(2, '0')}`).join('');
    /** @type {[string, string, string][]} query, expected callId, expected caseId */
    const cases = [
      ['callId=a%26b', 'a&b', real.caseId],
      ['callId=a&b', 'a', ''],
      [`callId=${all(real.id)}`, real.id, real.caseId],
      [`other=1&callId=${encodeURIComponent(real.id)}`, real.id, real.caseId],
    ];
    for (const [query, callId, caseId] of cases) {
      assert.deepEqual((await t.rest(`/api/calls/context?${query}`, { token: s.alice.accessToken })).body, { callId, caseId }, query);
    }
    const docs = await t.rest('/api/calls/member-documents?callId=a%26b', { token: s.alice.accessToken });
    assert.equal(docs.status, 200);
    const voice = await t.rest(`/api/voice/jwt?identity=${all(u.alice.attorneyId)}&ttl_seconds=60`, { token: s.alice.accessToken });
    assert.equal(voice.body.identity, u.alice.attorneyId);
  });
});

describe('a missing or bad bearer token', () => {
  /** @type {Awaited<ReturnType<typeof start>>} */
  let t;
  /** @type {Record<string, string>} */
  const tokens = {};
  before(async () => {
    t = await start();
    const carla = await t.login('carla');
    tokens.missing = '';
    tokens.forged = `${(await t.login('alice')).accessToken.slice(0, -4)}AAAA`;
    tokens.garbage = 'not-a-token';
    tokens.expired = carla.accessToken;
    await t.control('POST', '/tokens/expire', { email: 'carla@demo.quorvel.test' });
    const sam = await t.login('sam');
    await t.control('POST', '/tokens/revoke', { email: 'sam@demo.quorvel.test', reason: 'logged_in_elsewhere' });
    tokens.revoked = sam.accessToken;
  });
  after(() => t.close());

  test('every comms endpoint answers 401', async () => {
    /** @type {[string, string, unknown][]} method, path, body */
    const endpoints = [
      ['GET', '/api/vonage/voice/jwt?user=x&ttl_seconds=60', undefined],
      ['GET', '/api/voice/jwt?identity=x&ttl_seconds=60', undefined],
      ['POST', '/api/vonage/translation/register', { sessionId: 's', streamId: 'v', lang: 'en' }],
      ['POST', '/api/vonage/translation/unregister', { callId: 'x' }],
      ['POST', '/api/translate', { text: 'hello', source: 'en', target: 'es' }],
      ['GET', '/api/calls/context?callId=x', undefined],
      ['GET', '/api/calls/member-documents?callId=x', undefined],
    ];
    for (const [method, path, body] of endpoints) {
      for (const [kind, token] of Object.entries(tokens)) {
        const r = await t.rest(path, { method, body, token: token || undefined });
        assert.equal(r.status, 401, `${method} ${path} with a ${kind} token`);
        assert.equal(typeof r.body.error, 'string');
      }
    }
  });

  test('the gateway answers 401 with a GraphQL error the client renews on; public operations still work', async () => {
    /** @type {Record<string, [string, string]>} */
    const want = {
      missing: ['missing token', 'UNAUTHENTICATED'], forged: ['invalid token', 'UNAUTHENTICATED'], garbage: ['invalid token', 'UNAUTHENTICATED'],
      expired: ['token is expired', 'UNAUTHENTICATED'], revoked: ['unauthorized: session revoked (logged_in_elsewhere)', 'SESSION_REVOKED'],
    };
    for (const [kind, token] of Object.entries(tokens)) {
      const r = await t.op('commsWaitingCalls', undefined, token || undefined);
      assert.equal(r.status, 401, kind);
      assert.deepEqual(err(r), want[kind], kind);
      assert.equal(r.body.data, null, kind);
    }
    // a revoked session still learns why; sign-in needs no token
    assert.deepEqual((await t.op('mySessionStatus', undefined, tokens.revoked)).body.data.mySessionStatus, { status: 'revoked', reason: 'logged_in_elsewhere' });
    const login = await t.op('login', { input: { email: 'dana@demo.quorvel.test', password: 'quorvel-demo-2026' } });
    assert.equal(login.status, 200);
    assert.ok(login.body.data.login.accessToken);
  });
});
