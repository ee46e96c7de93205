// @ts-check
// One member call the way the desktop client lives it, and the record of offers
// that ring-latency measurements read.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from './helpers.mjs';
import { QUEUE_ID } from '../seed.mjs';

/** @param {{body: any}} r */
const firstError = (r) => r.body.errors?.[0] ?? null;
const nowIso = () => new Date().toISOString().replace(/\.\d{3}Z$/, 'Z');

describe('a member call from ring to end', () => {
  /** @type {Awaited<ReturnType<typeof start>>} */
  let t;
  /** @type {Record<string, any>} */
  const s = {};
  /** @type {Record<string, any>} */
  const u = {};
  before(async () => {
    t = await start();
    for (const x of await t.users()) u[x.key] = x;
    for (const k of ['alice', 'bruno']) s[k] = await t.login(k);
  });
  after(() => t.close());

  /** @param {string} k */
  const goOnline = async (k) => {
    const p = await t.op('commsUpsertAttorneyPresence', { input: { attorneyId: u[k].attorneyId, state: 'online' } }, s[k].accessToken);
    assert.ok(p.body.data.commsUpsertAttorneyPresence.id, `${k} has a presence record`);
    const q = await t.op('commsUpsertAttorneyQueueMember', { input: { queueId: QUEUE_ID, attorneyId: u[k].attorneyId, role: 'attorney', weight: 1 } }, s[k].accessToken);
    assert.equal(q.body.data.commsUpsertAttorneyQueueMember, true);
  };
  /** @param {string} k */
  const poll = async (k) => (await t.op('commsCallsAssignedToAttorney', { attorneyId: u[k].attorneyId }, s[k].accessToken)).body.data.commsCallsAssignedToAttorney;
  /** @param {string} k @param {string} id */
  const accept = (k, id) => t.op('commsUpdateAttorneyCallAssignmentStatus', { input: { id, status: 'ACCEPTED', acceptedAt: nowIso() } }, s[k].accessToken);

  test('ring, list, accept, credentials, context, form, end; the colleague who accepts second hears it was answered', async () => {
    await goOnline('alice');
    await goOnline('bruno');
    const ring = await t.control('POST', '/calls', { memberId: u.jordan.id });
    assert.equal(ring.status, 200);
    assert.deepEqual(ring.body.assignments.map((/** @type {any} */ a) => a.attorneyId).sort(), [u.alice.attorneyId, u.bruno.attorneyId].sort(), 'every online attorney is rung');

    const [mine] = (await poll('alice')).filter((/** @type {any} */ a) => a.callId === ring.body.callId);
    const [brunos] = (await poll('bruno')).filter((/** @type {any} */ a) => a.callId === ring.body.callId);
    assert.equal(mine.status, 'RINGING');
    assert.equal(mine.queueId, QUEUE_ID);
    assert.equal(mine.attorneyId, u.alice.attorneyId);
    assert.match(mine.assignedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    assert.equal(mine.acceptedAt, null);
    assert.equal(mine.call.videoRoomId, ring.body.videoRoomId);
    assert.equal(mine.call.fromUserId, u.jordan.id);
    assert.ok(mine.call.caseId, 'the member has an open case');

    assert.equal((await accept('alice', mine.id)).body.data.commsUpdateAttorneyCallAssignmentStatus, true);
    const late = await accept('bruno', brunos.id);
    assert.equal(late.status, 200);
    assert.deepEqual(late.body.errors.map((/** @type {any} */ e) => [e.message, e.extensions.code]), [['CALL_ALREADY_ANSWERED', 'CALL_ALREADY_ANSWERED']]);
    assert.equal(late.body.data, null);

    const creds = (await t.op('commsVideoRoomCredentials', { roomId: mine.call.videoRoomId, role: 'publisher', ttlSec: 3600 }, s.alice.accessToken)).body.data.commsVideoRoomCredentials;
    assert.ok(creds.apiKey && creds.sessionId && creds.token);

    const ctx = await t.rest(`/api/calls/context?callId=${encodeURIComponent(mine.callId)}`, { token: s.alice.accessToken });
    assert.deepEqual(ctx, { status: 200, body: { callId: mine.callId, caseId: mine.call.caseId } });
    const kase = (await t.op('case', { id: ctx.body.caseId }, s.alice.accessToken)).body.data.case;
    assert.equal(kase.user.id, u.jordan.id);
    const country = kase.jurisdiction.countryISO2;
    assert.equal(country, 'US');
    const docs = await t.rest(`/api/calls/member-documents?callId=${mine.callId}`, { token: s.alice.accessToken });
    assert.ok(docs.body.documents.length > 0 && docs.body.fields.length > 0);

    const types = (await t.op('adminIncidentTypeList', { country }, s.alice.accessToken)).body.data.adminIncidentTypeList;
    const fields = (await t.op('incidentFormFieldList', { activeOnly: true, country }, s.alice.accessToken)).body.data.incidentFormFieldList;
    const confirm = fields.find((/** @type {any} */ f) => f.name === 'confirm_incident_type');
    const where = fields.find((/** @type {any} */ f) => f.name === 'incident_location');
    const arrest = confirm.options.find((/** @type {any} */ o) => o.optionValue === 'arrest');
    assert.ok(types.some((/** @type {any} */ x) => x.code === arrest.optionValue));
    const answers = [{ fieldID: confirm.id, optionIDs: [arrest.id] }, { fieldID: where.id, valueText: 'I-35 exit 234' }];
    const filed = await t.op('submitIncidentForm', { input: { caseID: kase.id, callID: mine.callId, answeredByAttorneyID: u.alice.attorneyId, answers } }, s.alice.accessToken);
    assert.deepEqual(filed.body.data.submitIncidentForm.map((/** @type {any} */ r) => [r.fieldID, r.answeredByAttorneyID]), [[confirm.id, u.alice.attorneyId], [where.id, u.alice.attorneyId]]);
    const stored = (await t.op('caseIncidentForm', { caseID: kase.id, callID: mine.callId }, s.alice.accessToken)).body.data.caseIncidentForm;
    assert.deepEqual(stored.find((/** @type {any} */ r) => r.fieldID === confirm.id).selectedOptionIDs, [arrest.id]);

    const ended = await t.op('commsUpdateCallState', { input: { id: mine.callId, status: 'completed', endedAt: nowIso() } }, s.alice.accessToken);
    assert.equal(ended.body.data.commsUpdateCallState, true);
    const after = (await poll('alice')).find((/** @type {any} */ a) => a.id === mine.id);
    assert.equal(after.status, 'ACCEPTED');
    assert.ok(after.acceptedAt && after.call.endedAt);
    assert.equal((await poll('bruno')).find((/** @type {any} */ a) => a.id === brunos.id).status, 'RELEASED');
    // the call is over: a colleague's accept still reads as answered, not as a fresh call
    assert.equal(firstError(await accept('bruno', brunos.id)).extensions.code, 'CALL_ALREADY_ANSWERED');
  });
});

describe('offers are recorded to the millisecond', () => {
  /** @type {Awaited<ReturnType<typeof start>>} */
  let t;
  /** @type {Record<string, any>} */
  const u = {};
  before(async () => {
    t = await start();
    for (const x of await t.users()) u[x.key] = x;
  });
  after(() => t.close());

  test('each offer has its call, assignment, attorney and time; assignedAt is the same instant in whole seconds', async () => {
    const before = Date.now();
    const ring = (await t.control('POST', '/calls', { attorneyIds: [u.alice.attorneyId, u.bruno.id] })).body;
    const afterMs = Date.now();
    const { offers } = (await t.control('GET', `/offers?callId=${ring.callId}`)).body;
    assert.deepEqual(offers.map((/** @type {any} */ o) => [o.assignmentId, o.attorneyId]), ring.assignments.map((/** @type {any} */ a) => [a.id, a.attorneyId]));
    assert.equal(offers[1].attorneyId, u.bruno.attorneyId, 'a user id names the attorney behind it');
    const s = await t.login('alice');
    const assigned = (await t.op('commsCallsAssignedToAttorney', { attorneyId: u.alice.attorneyId }, s.accessToken)).body.data.commsCallsAssignedToAttorney
      .find((/** @type {any} */ a) => a.callId === ring.callId);
    for (const o of offers) {
      assert.ok(o.offeredAtMs >= before && o.offeredAtMs <= afterMs);
      assert.equal(o.offeredAt, new Date(o.offeredAtMs).toISOString());
      assert.equal(o.memberId, ring.memberId);
    }
    assert.equal(assigned.assignedAt, new Date(Math.floor(offers[0].offeredAtMs / 1000) * 1000).toISOString().replace('.000Z', 'Z'));
    // filters: by attorney (any of its ids), and nothing for a call never made
    const byUser = (await t.control('GET', `/offers?attorneyId=${u.alice.id}`)).body.offers;
    assert.deepEqual(byUser.map((/** @type {any} */ o) => o.assignmentId), [offers[0].assignmentId]);
    assert.deepEqual((await t.control('GET', '/offers?callId=nope')).body.offers, []);
    await t.control('POST', '/calls/hangup', { callId: ring.callId });
  });

  test('the ringing timer offers only to attorneys online now, and a reset forgets the offers', async () => {
    const d = await t.login('dana');
    await t.op('commsUpsertAttorneyPresence', { input: { attorneyId: u.dana.attorneyId, state: 'online' } }, d.accessToken);
    const seen = (await t.control('GET', '/offers')).body.offers.length;
    t.ds.sim.tick();
    const fresh = (await t.control('GET', '/offers')).body.offers.slice(seen);
    assert.deepEqual(fresh.map((/** @type {any} */ o) => o.attorneyId), [u.dana.attorneyId]);
    await t.control('POST', '/reset');
    assert.deepEqual((await t.control('GET', '/offers')).body.offers, []);
  });
});
