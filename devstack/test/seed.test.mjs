// @ts-check
// The seeded world, read the way the desktop client reads it: enough variety
// for every screen, and the fixtures end-to-end tests rely on.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from './helpers.mjs';
import { QUEUE_ID, buildSeed } from '../seed.mjs';

/** Every field type code the client draws a control of its own for. */
const CLIENT_KINDS = ['text', 'textarea', 'number', 'date', 'datetime', 'time', 'email', 'phone', 'url', 'file',
  'select', 'dropdown', 'picklist', 'radio', 'checkbox', 'multiselect', 'boolean'];

/** The tone rule of the client: keys compared without "_" and case, active assets with a location, the last one wins. @param {any[]} assets */
function tones(assets) {
  /** @type {Record<string, string>} */
  const out = {};
  for (const a of assets) {
    const key = a.assetKey.replaceAll('_', '').toLowerCase();
    if (a.isActive && a.filePath?.trim() && (key === 'incomingcalltone' || key === 'logoutwarningtone')) out[key] = a.filePath.trim();
  }
  return out;
}

/** @param {string} where */
const isLoopback = (where) => ['127.0.0.1', 'localhost', '[::1]'].includes(new URL(where).hostname);

describe('the seed', () => {
  /** @type {Awaited<ReturnType<typeof start>>} */
  let t;
  /** @type {Record<string, any>} */
  const s = {};
  /** @type {Record<string, any>} */
  const u = {};
  before(async () => {
    t = await start();
    for (const x of await t.users()) u[x.key] = x;
    for (const k of ['alice', 'bruno', 'oscar', 'grace', 'sam', 'carla']) s[k] = await t.login(k);
  });
  after(() => t.close());

  test('the accounts end-to-end tests rely on', async () => {
    assert.equal(u.alice.organizationId, u.bruno.organizationId, 'two attorneys of one organisation');
    for (const k of ['alice', 'bruno']) {
      assert.deepEqual(u[k].roles, ['attorney']);
      assert.equal(u[k].attorneyId, u[k].partnerAttorneyId, `${k} acts as its partner attorney`);
    }
    assert.deepEqual(u.sam.roles, ['support']);
    assert.equal(u.carla.partnerAttorneyId, null, 'carla has no attorney profile');
    assert.equal((await t.op('partnerAttorneyByUser', { uid: u.carla.id }, s.carla.accessToken)).body.data.partnerAttorneyByUser, null);
    assert.equal(QUEUE_ID, '74eea6a3-695d-5414-a406-7e1bac374eb2', 'the queue id the client is configured with');
  });

  test('three organisations, attorneys in three countries', async () => {
    const names = new Set();
    for (const k of ['alice', 'oscar', 'grace']) {
      names.add((await t.op('userOrganizationName', { id: u[k].id }, s[k].accessToken)).body.data.user.organization.name);
    }
    assert.equal(names.size, 3);
    /** @param {string} k */
    const countries = async (k) => (await t.op('attorneyCountries', { aid: u[k].attorneyId }, s[k].accessToken)).body.data.attorneyCountries;
    assert.deepEqual(await countries('alice'), ['US']);
    assert.deepEqual(await countries('bruno'), ['CA', 'US']);
    assert.deepEqual(await countries('grace'), ['GB']);
  });

  test('the forms use every field kind, and choice fields have options', async () => {
    const kinds = new Set();
    for (const country of ['US', 'CA', 'GB']) {
      const fields = (await t.op('incidentFormFieldList', { activeOnly: true, country }, s.alice.accessToken)).body.data.incidentFormFieldList;
      for (const f of fields) {
        kinds.add(f.fieldType.code);
        assert.equal(f.fieldTypeId, f.fieldType.id);
        if (f.fieldType.hasOptions) assert.ok(f.options?.some((/** @type {any} */ o) => o.isActive), `${country} ${f.name} offers a choice`);
        else assert.equal(f.options, null, `${country} ${f.name}`);
      }
    }
    assert.deepEqual(CLIENT_KINDS.filter((k) => !kinds.has(k)), []);
  });

  test('the confirmation field offers exactly the incident type codes of its country, in every organisation', async () => {
    for (const k of ['alice', 'oscar', 'grace']) {
      for (const country of ['US', 'CA', 'GB', null]) {
        const types = (await t.op('adminIncidentTypeList', { country }, s[k].accessToken)).body.data.adminIncidentTypeList.map((/** @type {any} */ x) => x.code);
        const fields = (await t.op('incidentFormFieldList', { activeOnly: true, country }, s[k].accessToken)).body.data.incidentFormFieldList;
        const confirm = fields.find((/** @type {any} */ f) => f.name === 'confirm_incident_type');
        const values = confirm.options.map((/** @type {any} */ o) => o.optionValue);
        if (country) assert.deepEqual([...values].sort(), [...types].sort(), `${k} ${country}`);
        else assert.deepEqual(values.filter((/** @type {string} */ v) => !types.includes(v)), [], `${k} without a country`);
      }
    }
  });

  test('organisation tones: served here, except one organisation\'s plain http tone elsewhere', async () => {
    /** @param {string} k */
    const assets = async (k) => (await t.op('adminMediaAssetsByOrganization', { o: u[k].organizationId }, s[k].accessToken)).body.data.adminMediaAssetsByOrganization;
    const main = tones(await assets('alice'));
    const harbour = tones(await assets('grace'));
    for (const [org, found] of [['main', main], ['harbour', harbour]]) {
      assert.deepEqual(Object.keys(found).sort(), ['incomingcalltone', 'logoutwarningtone'], String(org));
      for (const where of Object.values(found)) {
        assert.ok(isLoopback(where), where);
        const res = await fetch(where);
        assert.equal(res.headers.get('content-type'), 'audio/wav');
        assert.ok((await res.arrayBuffer()).byteLength > 44);
      }
    }
    const north = tones(await assets('oscar'));
    const remote = new URL(north.incomingcalltone);
    assert.equal(remote.protocol, 'http:');
    assert.equal(isLoopback(remote.href), false);
  });

  test('member documents come in several kinds and every one can be fetched', async () => {
    const call = [...t.ds.world.state.calls.values()].find((c) => c.fromUserId === u.jordan.id);
    const r = await t.rest(`/api/calls/member-documents?callId=${call.id}`, { token: s.alice.accessToken });
    const { documents, fields } = r.body;
    assert.ok(new Set(documents.map((/** @type {any} */ d) => d.docType)).size >= 4);
    assert.ok(new Set(documents.map((/** @type {any} */ d) => d.documentType)).size >= 2);
    assert.deepEqual([...new Set(documents.map((/** @type {any} */ d) => d.contentType))].sort(), ['application/pdf', 'image/png']);
    for (const d of documents) {
      const res = await fetch(d.url);
      assert.equal(res.status, 200, d.url);
      assert.equal(res.headers.get('content-type'), d.contentType);
      assert.equal((await res.arrayBuffer()).byteLength, d.sizeBytes);
    }
    assert.ok(fields.length > 0);
  });

  test('a year of history: volume for the logs, every call-back outcome, the awkward members, and quiet recent days', async () => {
    const aliceAll = { attorneyId: u.alice.attorneyId, limit: 10_000 };
    const q = (/** @type {string} */ name, /** @type {any} */ vars, k = 'alice') => t.op(name, vars, s[k].accessToken).then((r) => r.body.data);
    const shared = (await q('sharedMissedCalls', { limit: 10_000, offset: 0 })).commsSharedMissedCalls;
    assert.ok(shared.length >= 2000, `${shared.length} cancelled calls`);
    const answered = (await q('myCallHistory', { ...aliceAll, offset: 0 })).commsCallsAssignedToAttorney.filter((/** @type {any} */ a) => a.acceptedAt);
    assert.ok(answered.length > 500 && answered.length < 700, `alice answered ${answered.length}`);
    const orgIds = (await q('partnerAttorneysByOrganization', { orgId: u.alice.organizationId })).partnerAttorneysByOrganization.map((/** @type {any} */ p) => p.id);
    const global = (await q('globalIncidentLog', { ids: orgIds, limit: 10_000, offset: 0 })).commsCallsAssignedToAttorneys;
    assert.ok(global.filter((/** @type {any} */ c) => c.answeredAt).length > 1800, 'answered calls of the organisation');
    assert.ok(global.some((/** @type {any} */ c) => c.recordings?.length) && global.every((/** @type {any} */ c) => c.videoRoomId && c.attorneyAssignments.length));

    const callbacks = [...t.ds.world.state.callbacks.values()];
    assert.ok(callbacks.length >= 280, `${callbacks.length} call-backs`);
    const dials = new Set(callbacks.map((cb) => cb.dialStatus));
    for (const d of ['completed', 'answered', 'in-progress', 'no-answer', 'canceled', 'busy', 'failed', null]) assert.ok(dials.has(d), `dial status ${d}`);
    const statuses = new Set(callbacks.map((cb) => cb.status));
    for (const st of ['completed', 'failed', 'in_progress', 'requested']) assert.ok(statuses.has(st), `status ${st}`);
    const now = Date.now();
    assert.ok(callbacks.some((cb) => cb.status === 'requested' && now - cb.createdAt < 15 * 60_000), 'a call-back asked for minutes ago');
    assert.ok(callbacks.some((cb) => cb.status === 'requested' && now - cb.createdAt > 86_400_000), 'an old one');
    const perCall = new Map();
    for (const cb of callbacks) perCall.set(cb.originalCallId, (perCall.get(cb.originalCallId) ?? 0) + 1);
    assert.ok([...perCall.values()].some((n) => n === 3) && new Set(callbacks.map((cb) => cb.attorneyId)).size >= 4);

    // members whose texts a spreadsheet would take for formulas, in first names, last names and addresses
    const names = shared.map((/** @type {any} */ r) => r.memberName);
    const emails = shared.map((/** @type {any} */ r) => r.memberEmail);
    for (const c of ['=', '+', '-', '@']) {
      assert.ok(names.some((/** @type {string} */ n) => n.startsWith(c)), `a first name starting with ${c}`);
      assert.ok(names.some((/** @type {string} */ n) => n.split(' ')[1]?.startsWith(c)), `a last name starting with ${c}`);
      assert.ok(emails.some((/** @type {string} */ e) => e.startsWith(c)), `an address starting with ${c}`);
    }
    assert.ok(names.some((/** @type {string} */ n) => /[À-ž]/.test(n)) && names.some((/** @type {string} */ n) => n.length > 200));
    assert.ok([...t.ds.world.state.users.values()].filter((x) => x.member && x.blocked).length > 3, 'blocked members');

    // the last days hold only the hand-written calls: two missed in the last day
    const recent = [...t.ds.world.state.calls.values()].filter((c) => c.direction === 'inbound' && now - c.startedAt < 3 * 86_400_000);
    assert.ok(recent.length < 20, `${recent.length} calls in the last three days`);
    const missedToday = (await q('ownMissedCallsForCancelLog', { ...aliceAll, since: new Date(now - 86_400_000).toISOString(), offset: 0 })).commsMissedCallsForAttorney;
    assert.equal(missedToday.length, 2);

    // the same world on every build
    const build = () => buildSeed({ now: 1_750_000_000_000, setPassword: () => {}, password: 'x' });
    const [one, two] = [build(), build()];
    assert.deepEqual([...one.calls.values()], [...two.calls.values()]);
    assert.deepEqual([...one.callbacks.values()], [...two.callbacks.values()]);
  });

  test('cases have calls', async () => {
    const kase = [...t.ds.world.state.cases.values()].find((c) => c.userId === u.jordan.id && c.status === 'open');
    const calls = (await t.op('commsCallsByCase', { caseId: kase.id }, s.alice.accessToken)).body.data.commsCallsByCase;
    assert.ok(calls.length >= 2);
    assert.ok(calls.some((/** @type {any} */ c) => c.status === 'completed') && calls.some((/** @type {any} */ c) => c.status === 'missed'));
  });
});
