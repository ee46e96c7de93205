// @ts-check
// The seeded world, read the way the desktop client reads it: enough variety
// for every screen, and the fixtures end-to-end tests rely on.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from './helpers.mjs';
import { QUEUE_ID } from '../seed.mjs';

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

  test('cases have calls', async () => {
    const kase = [...t.ds.world.state.cases.values()].find((c) => c.userId === u.jordan.id && c.status === 'open');
    const calls = (await t.op('commsCallsByCase', { caseId: kase.id }, s.alice.accessToken)).body.data.commsCallsByCase;
    assert.ok(calls.length >= 2);
    assert.ok(calls.some((/** @type {any} */ c) => c.status === 'completed') && calls.some((/** @type {any} */ c) => c.status === 'missed'));
  });
});
