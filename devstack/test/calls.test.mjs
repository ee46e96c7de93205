// @ts-check
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from './helpers.mjs';

/** @param {{body: any}} r */
const code = (r) => r.body.errors?.[0]?.extensions?.code ?? null;

describe('calls, ownership and the simulator', () => {
  /** @type {Awaited<ReturnType<typeof start>>} */
  let t;
  /** @type {Record<string, any>} */
  const s = {};
  /** @type {Record<string, any>} */
  const u = {};
  before(async () => {
    t = await start();
    for (const x of await t.users()) u[x.key] = x;
    for (const k of ['alice', 'bruno', 'carla', 'dana', 'sam']) s[k] = await t.login(k);
  });
  after(() => t.close());

  /** @param {string} k @param {string} state */
  const presence = (k, state) => t.op('commsUpsertAttorneyPresence', { input: { attorneyId: u[k].attorneyId, state } }, s[k].accessToken);
  /** @param {string} k */
  const poll = async (k) => (await t.op('commsCallsAssignedToAttorney', { attorneyId: u[k].attorneyId }, s[k].accessToken)).body.data.commsCallsAssignedToAttorney;
  /** @param {string} k @param {string} id @param {string} status */
  const move = (k, id, status) => t.op('commsUpdateAttorneyCallAssignmentStatus', { input: { id, status } }, s[k].accessToken);

  test('only online attorneys are rung, and only those not on a call', async () => {
    await presence('alice', 'online');
    await presence('bruno', 'offline');
    const ring = (await t.control('POST', '/calls', {})).body;
    assert.deepEqual(ring.assignments.map((/** @type {any} */ a) => a.attorneyId), [u.alice.attorneyId]);
    const mine = (await poll('alice')).find((/** @type {any} */ a) => a.callId === ring.callId);
    assert.equal(mine.status, 'RINGING');
    assert.equal((await poll('bruno')).some((/** @type {any} */ a) => a.callId === ring.callId), false);

    // the timer does not start a second call while one still rings
    const before = t.ds.world.state.calls.size;
    t.ds.sim.tick();
    assert.equal(t.ds.world.state.calls.size, before);

    assert.equal((await move('alice', mine.id, 'ACCEPTED')).body.data.commsUpdateAttorneyCallAssignmentStatus, true);
    await presence('bruno', 'online');
    t.ds.sim.tick();
    const next = [...t.ds.world.state.assignments.values()].filter((a) => a.status === 'RINGING').map((a) => a.attorneyId);
    assert.deepEqual(next, [u.bruno.attorneyId], 'alice is on a call, so only bruno rings');
    await t.op('commsUpdateCallState', { input: { id: ring.callId, status: 'completed', endedAt: new Date().toISOString() } }, s.alice.accessToken);
    for (const c of t.ds.world.state.calls.values()) if (c.status === 'ringing') await t.control('POST', '/calls/hangup', { callId: c.id });
    await presence('bruno', 'offline');
    await presence('alice', 'offline');
    const quiet = t.ds.world.state.calls.size;
    t.ds.sim.tick();
    assert.equal(t.ds.world.state.calls.size, quiet, 'nobody online, nobody rung');
  });

  test('the first accept wins; a later accept or an accept after hang-up is refused', async () => {
    const ring = (await t.control('POST', '/calls', { attorneyIds: [u.alice.attorneyId, u.bruno.attorneyId] })).body;
    const [ofAlice, ofBruno] = [u.alice, u.bruno].map((x) => ring.assignments.find((/** @type {any} */ a) => a.attorneyId === x.attorneyId).id);
    assert.equal(code(await move('bruno', ofBruno, 'ACCEPTED')), null);
    const late = await move('alice', ofAlice, 'ACCEPTED');
    assert.equal(late.body.errors[0].message, 'CALL_ALREADY_ANSWERED');
    assert.equal(code(late), 'CALL_ALREADY_ANSWERED');
    assert.equal((await poll('alice')).find((/** @type {any} */ a) => a.id === ofAlice).status, 'RELEASED');

    const gone = (await t.control('POST', '/calls', { attorneyIds: [u.alice.attorneyId] })).body;
    await t.control('POST', '/calls/hangup', { callId: gone.callId });
    const ended = await move('alice', gone.assignments[0].id, 'ACCEPTED');
    assert.equal(ended.body.errors[0].message, 'CALL_ENDED');
    const missed = (await t.op('commsMissedCallsForAttorney', { attorneyId: u.alice.attorneyId, since: '', limit: 20, offset: 0 }, s.alice.accessToken)).body.data.commsMissedCallsForAttorney;
    assert.ok(missed.some((/** @type {any} */ a) => a.callId === gone.callId));
  });

  test('a member whose call nobody answers hangs up', async () => {
    const ring = (await t.control('POST', '/calls', { attorneyIds: [u.dana.attorneyId], ringSeconds: 0.1 })).body;
    let status = 'RINGING';
    for (let i = 0; i < 100 && status === 'RINGING'; i++) {
      await new Promise((r) => setTimeout(r, 50));
      status = (await poll('dana')).find((/** @type {any} */ a) => a.callId === ring.callId).status;
    }
    assert.equal(status, 'MISSED');
    const shared = (await t.op('sharedMissedCalls', { limit: 100, offset: 0 }, s.dana.accessToken)).body.data.commsSharedMissedCalls;
    assert.equal(shared.find((/** @type {any} */ c) => c.callId === ring.callId).endReason, 'no_answer');
  });

  test('ids the caller does not own are refused', async () => {
    const ring = (await t.control('POST', '/calls', { attorneyIds: [u.alice.attorneyId] })).body;
    const assignment = ring.assignments[0].id;
    await move('alice', assignment, 'ACCEPTED');
    const kase = [...t.ds.world.state.cases.values()][0];
    const cases = [
      ['poll another attorney', () => t.op('commsCallsAssignedToAttorney', { attorneyId: u.alice.attorneyId }, s.bruno.accessToken)],
      ['answer another attorney\'s assignment', () => move('bruno', assignment, 'REJECTED')],
      ['end a call someone else answered', () => t.op('commsUpdateCallState', { input: { id: ring.callId, status: 'completed' } }, s.bruno.accessToken)],
      ['video room of someone else\'s call', () => t.op('commsVideoRoomCredentials', { roomId: ring.videoRoomId, role: 'publisher', ttlSec: 3600 }, s.bruno.accessToken)],
      ['presence for another attorney', () => t.op('commsUpsertAttorneyPresence', { input: { attorneyId: u.alice.attorneyId, state: 'online' } }, s.bruno.accessToken)],
      ['join a queue as another attorney', () => t.op('commsUpsertAttorneyQueueMember', { input: { queueId: 'q', attorneyId: u.alice.attorneyId } }, s.bruno.accessToken)],
      ['form filed as another attorney', () => t.op('submitIncidentForm', { input: { caseID: kase.id, answeredByAttorneyID: u.alice.attorneyId, answers: [] } }, s.bruno.accessToken)],
      ['report filed as another attorney', () => t.op('createCaseReport', { input: { caseID: kase.id, attorneyID: u.alice.attorneyId, attestation: true } }, s.bruno.accessToken)],
      ['call-back as another attorney', () => t.op('recordCallback', { input: { originalCallId: ring.callId, attorneyId: u.alice.attorneyId, status: 'in_progress' } }, s.bruno.accessToken)],
      ['support user going online', () => t.op('commsUpsertAttorneyPresence', { input: { attorneyId: u.sam.attorneyId, state: 'online' } }, s.sam.accessToken)],
      ['another user\'s profile', () => t.op('userProfileByUser', { id: u.alice.id }, s.bruno.accessToken)],
    ];
    for (const [name, run] of /** @type {[string, () => Promise<any>][]} */ (cases)) {
      assert.equal(code(await run()), 'FORBIDDEN', name);
    }
    // the owner may do what the others may not
    assert.ok((await t.op('commsVideoRoomCredentials', { roomId: ring.videoRoomId, role: 'publisher', ttlSec: 60 }, s.alice.accessToken)).body.data.commsVideoRoomCredentials.token);
    assert.equal((await t.op('commsUpdateCallState', { input: { id: ring.callId, status: 'completed' } }, s.alice.accessToken)).body.data.commsUpdateCallState, true);
  });

  test('a support login reads its own (empty) queue but cannot take calls', async () => {
    assert.deepEqual(await poll('sam'), []);
    const missed = await t.op('commsMissedCallsForAttorney', { attorneyId: u.sam.attorneyId, since: '', limit: 20, offset: 0 }, s.sam.accessToken);
    assert.deepEqual(missed.body.data.commsMissedCallsForAttorney, []);
  });

  test('a login without a partner-attorney record cannot have presence', async () => {
    const r = await presence('carla', 'online');
    assert.match(r.body.errors[0].message, /fk_attorney_presence_attorney/);
  });

  test('voice identities are bound to the bearer', async () => {
    const mine = await t.rest(`/api/voice/jwt?identity=${u.alice.attorneyId}&ttl_seconds=600`, { token: s.alice.accessToken });
    assert.equal(mine.status, 200);
    assert.equal(mine.body.identity, u.alice.attorneyId);
    assert.equal(mine.body.expiresIn, 600);
    assert.equal((await t.rest(`/api/voice/jwt?identity=${u.alice.attorneyId}&ttl_seconds=600`, { token: s.bruno.accessToken })).status, 403);
    assert.equal((await t.rest(`/api/vonage/voice/jwt?user=${u.bruno.attorneyId}&ttl_seconds=60`, { token: s.alice.accessToken })).status, 403);
    assert.equal((await t.rest(`/api/voice/jwt?identity=${u.alice.attorneyId}`)).status, 401);
  });

  test('a call-back dials the member\'s recorded number; blocked members are refused', async () => {
    const calls = [...t.ds.world.state.calls.values()];
    const missed = calls.find((c) => c.status === 'missed' && !t.ds.world.state.users.get(c.fromUserId).blocked);
    const blocked = calls.find((c) => c.status === 'missed' && t.ds.world.state.users.get(c.fromUserId).blocked);
    const r = await t.op('recordCallback', { input: { originalCallId: missed.id, attorneyId: u.alice.attorneyId, status: 'in_progress' } }, s.alice.accessToken);
    const cb = r.body.data.commsCreateCallback;
    assert.equal(t.ds.world.state.calls.get(cb.callbackCallId).toE164, t.ds.world.state.users.get(missed.fromUserId).phoneE164);
    assert.equal(cb.callbackCall.caseId, missed.caseId);
    assert.equal(code(await t.op('recordCallback', { input: { originalCallId: blocked.id, attorneyId: u.alice.attorneyId, status: 'in_progress' } }, s.alice.accessToken)), 'MEMBER_BLOCKED');
    assert.equal(code(await t.op('finalizeCallback', { input: { id: cb.id, status: 'completed' } }, s.bruno.accessToken)), 'FORBIDDEN');
    assert.equal((await t.op('finalizeCallback', { input: { id: cb.id, status: 'completed', twilioCallSid: 'CA1' } }, s.alice.accessToken)).body.data.commsUpdateCallbackStatus, true);
    const hist = (await t.op('callbackHistoryWithDialStatus', { attorneyId: u.alice.attorneyId, limit: 50, offset: 0 }, s.alice.accessToken)).body.data.commsCallbacksByAttorney;
    assert.equal(hist[0].id, cb.id);
    assert.equal(hist[0].dialStatus, 'completed');
  });

  test('forms are filed as the signed-in attorney and drive the confirmed incident type', async () => {
    const call = [...t.ds.world.state.calls.values()].find((c) => c.caseId && c.status === 'completed');
    const fields = (await t.op('incidentFormFieldList', { activeOnly: true, country: 'US' }, s.alice.accessToken)).body.data.incidentFormFieldList;
    const confirm = fields.find((/** @type {any} */ f) => f.name === 'confirm_incident_type');
    const option = confirm.options.find((/** @type {any} */ o) => o.optionValue === 'arrest');
    const r = await t.op('submitIncidentForm', { input: { caseID: call.caseId, callID: call.id, answers: [{ fieldID: confirm.id, optionIDs: [option.id] }] } }, s.alice.accessToken);
    const saved = r.body.data.submitIncidentForm[0];
    assert.equal(saved.answeredByAttorneyID, u.alice.attorneyId);
    assert.deepEqual(saved.selectedOptionIDs, [option.id]);
    const stored = (await t.op('caseIncidentForm', { caseID: call.caseId, callID: call.id }, s.alice.accessToken)).body.data.caseIncidentForm;
    assert.ok(stored.some((/** @type {any} */ x) => x.fieldID === confirm.id && x.callID === call.id));
    const filed = (await t.op('attorneyFiledCallIDs', { attorneyId: u.alice.attorneyId, since: '2000-01-01T00:00:00Z' }, s.alice.accessToken)).body.data.attorneyFiledCallIDs;
    assert.ok(filed.includes(call.id));
  });
});
