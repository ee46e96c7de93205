// @ts-check
// A member call through two bridges against the stand-in services: two attorneys of one
// organisation go online, the call rings both, one answers, documents and ends it; and the
// logins and inputs that the back end refuses before anything reaches the gateway.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { callBridge, demoPassword, startBridge, startDevstack } from './support.mjs';

const queueId = '74eea6a3-695d-5414-a406-7e1bac374eb2';
const alice = { email: 'alice@demo.quorvel.test', attorneyId: '063ace54-591a-5fd8-ba81-42580d92b253' };
const bruno = { email: 'bruno@demo.quorvel.test', attorneyId: '12cd2200-b539-5d7b-8ec5-9b345c22cc28' };
const supportOnlyText = "This is a support sign-in, so it doesn't take calls.";
const withRef = / \(ref QRV-[A-Z2-7]{6}\)$/;

/** @type {Awaited<ReturnType<typeof startDevstack>>} */
let devstack;
/** @type {Awaited<ReturnType<typeof startBridge>>[]} */
const bridges = [];

/**
 * A bridge of its own (own HOME) signed in as `email`; `call` answers {result} or {error}.
 * @param {string} email
 */
async function signedIn(email) {
  const bridge = await startBridge(devstack.clientEnv);
  bridges.push(bridge);
  /** @param {string} method @param {unknown[]} args */
  const call = async (method, ...args) => {
    const { status, body } = await callBridge(bridge, method, args);
    assert.equal(status, 200, `${method}: ${JSON.stringify(body)}`);
    return body;
  };
  const login = await call('LoginAttorney', email, demoPassword);
  assert.ok(login.result?.accessToken, `${email}: ${JSON.stringify(login)}`);
  return { bridge, call, login: login.result };
}

/**
 * Gateway requests naming `field` that the stand-in received after `since`.
 * @param {string} field @param {number} since
 */
async function gatewayRequests(field, since) {
  const { requests } = await devstack.control('GET', `requests?since=${since}&operation=${field}`);
  return /** @type {any[]} */ (requests);
}

async function lastRequestSeq() {
  return /** @type {number} */ ((await devstack.control('GET', 'requests?since=0')).last);
}

before(async () => {
  devstack = await startDevstack();
});

after(async () => {
  for (const b of bridges) await b.stop();
  await devstack?.stop();
});

describe('a member call offered to two attorneys', () => {
  /** @type {Awaited<ReturnType<typeof signedIn>>} */
  let a;
  /** @type {Awaited<ReturnType<typeof signedIn>>} */
  let b;
  /** @type {{callId: string, videoRoomId: string, memberId: string, assignments: {id: string, attorneyId: string}[]}} */
  let offer;
  /** @type {any} */
  let context;

  test('both attorneys sign in, go online and join the queue', async () => {
    a = await signedIn(alice.email);
    b = await signedIn(bruno.email);
    assert.equal(a.login.attorneyId, alice.attorneyId);
    assert.equal(b.login.attorneyId, bruno.attorneyId);
    for (const { call } of [a, b]) {
      assert.deepEqual(await call('CallsStatus'), { result: { canTakeCalls: true, reason: '', message: '' } });
      const online = await call('UpsertAttorneyPresence', '', 'online');
      assert.match(online.result ?? '', /\S/, JSON.stringify(online));
      // the heartbeat passes the id back and keeps the same presence record
      assert.deepEqual(await call('UpsertAttorneyPresence', online.result, 'online'), online);
      assert.deepEqual(await call('JoinAttorneyQueue', queueId, 'attorney', 1), { result: true });
    }
    // both records exist on the gateway side, each under its own attorney
    const sent = await gatewayRequests('commsUpsertAttorneyPresence', 0);
    assert.deepEqual(
      [...new Set(sent.map((r) => r.variables.input.attorneyId))].sort(),
      [alice.attorneyId, bruno.attorneyId].sort(),
    );
  });

  test('the call rings both; each sees only the assignment addressed to them', async () => {
    const { users } = await devstack.control('GET', 'users');
    const jordan = users.find((/** @type {any} */ u) => u.key === 'jordan');
    offer = await devstack.control('POST', 'calls', {
      memberId: jordan.id,
      attorneyIds: [alice.attorneyId, bruno.attorneyId],
      ringSeconds: 0,
    });
    assert.ok(offer.callId && offer.videoRoomId, JSON.stringify(offer));

    for (const [who, side] of /** @type {const} */ ([[alice, a], [bruno, b]])) {
      const polled = await side.call('PollAssignments', '');
      assert.ok(Array.isArray(polled.result), JSON.stringify(polled));
      const forCall = polled.result.filter((/** @type {any} */ x) => x.callId === offer.callId);
      assert.equal(forCall.length, 1, JSON.stringify(polled.result));
      const [mine] = forCall;
      const expectedId = offer.assignments.find((x) => x.attorneyId === who.attorneyId)?.id;
      assert.equal(mine.id, expectedId);
      assert.equal(mine.attorneyId, who.attorneyId);
      assert.match(mine.status, /^ringing$/i);
      assert.equal(mine.acceptedAt, '');
      assert.equal(mine.call.id, offer.callId);
      assert.equal(mine.call.videoRoomId, offer.videoRoomId);
      assert.equal(mine.call.fromUserId, jordan.id);

      const waiting = await side.call('WaitingCalls');
      const row = waiting.result?.find((/** @type {any} */ w) => w.callId === offer.callId);
      assert.ok(row, JSON.stringify(waiting));
      assert.equal(row.ringingAttorneys, 2);
      assert.equal(row.ringingMe, true);
      assert.equal(row.memberName, 'Jordan Ellis');
    }
  });

  test('the first accept wins; the second attorney is told the call was answered', async () => {
    const mine = (/** @type {{attorneyId: string}} */ who) =>
      /** @type {string} */ (offer.assignments.find((x) => x.attorneyId === who.attorneyId)?.id);
    assert.deepEqual(await a.call('UpdateAssignmentStatus', mine(alice), 'ACCEPTED'), { result: true });

    // the gateway's code comes through as it is, without a reference: the front end
    // recognises the outcome by this text and shows its own message
    assert.deepEqual(await b.call('UpdateAssignmentStatus', mine(bruno), 'ACCEPTED'), {
      error: 'CALL_ALREADY_ANSWERED',
    });

    const [accepted] = (await a.call('PollAssignments', 'ACCEPTED')).result.filter(
      (/** @type {any} */ x) => x.callId === offer.callId,
    );
    assert.match(accepted.acceptedAt, /\S/);
    const [released] = (await b.call('PollAssignments', '')).result.filter(
      (/** @type {any} */ x) => x.callId === offer.callId,
    );
    assert.doesNotMatch(released.status, /^(ringing|accepted)$/i);
    const waiting = await a.call('WaitingCalls');
    assert.equal(waiting.result.some((/** @type {any} */ w) => w.callId === offer.callId), false);
  });

  test("the call's context: case, member and where the call comes from", async () => {
    const r = await a.call('GetCallContext', ` ${offer.callId} `);
    context = r.result;
    assert.ok(context, JSON.stringify(r));
    assert.equal(context.callId, offer.callId);
    assert.match(context.caseId, /\S/);
    assert.equal(context.caseTitle, 'Traffic stop on I-35');
    assert.equal(context.memberFirstName, 'Jordan');
    assert.equal(context.memberLastName, 'Ellis');
    assert.equal(context.memberEmail, 'jordan@demo.quorvel.test');
    assert.equal(context.callCountryIso2, 'US');
    assert.deepEqual([context.city, context.state], ['Austin', 'TX']);
    assert.equal(context.memberIncidentTypeCode, 'traffic_stop');
    // nothing confirmed for this call yet: the type confirmed on the case's earlier call applies
    assert.equal(context.incidentTypeCode, 'vehicle_search');
  });

  test('video room credentials go to the attorney who answered, not to the colleague', async () => {
    const creds = await a.call('GetVideoRoomCredentials', offer.videoRoomId, 'publisher', 3600);
    assert.ok(creds.result, JSON.stringify(creds));
    for (const key of ['apiKey', 'sessionId', 'token']) assert.match(creds.result[key], /\S/, key);

    const refused = await b.call('GetVideoRoomCredentials', offer.videoRoomId, 'publisher', 3600);
    assert.equal(refused.result, undefined, JSON.stringify(refused));
    assert.equal(refused.error, 'You are not allowed to join a call you did not answer.');
  });

  test("incident types, form fields and the member's documents for the call's country", async () => {
    const types = await a.call('ListIncidentTypesForCall', context.callCountryIso2);
    assert.deepEqual(
      types.result?.map((/** @type {any} */ t) => t.code),
      ['traffic_stop', 'dui_checkpoint', 'vehicle_search', 'arrest', 'other'],
    );
    // another country, written loosely; a type without a name is labelled with its code
    const ca = await a.call('ListIncidentTypesForCall', ' ca ');
    assert.ok(ca.result?.some((/** @type {any} */ t) => t.code === 'border_crossing'), JSON.stringify(ca));
    assert.equal(ca.result.find((/** @type {any} */ t) => t.code === 'other').label, 'other');

    const fields = await a.call('ListIncidentFormFieldsForCall', '', context.callCountryIso2);
    assert.ok(fields.result?.length > 0, JSON.stringify(fields));
    const names = fields.result.map((/** @type {any} */ f) => f.name);
    assert.ok(names.includes('confirm_incident_type') && names.includes('vehicle_searched'), names.join());
    assert.ok(!names.includes('old_reference'), 'an inactive field is offered');
    const confirm = fields.result.find((/** @type {any} */ f) => f.name === 'confirm_incident_type');
    assert.equal(confirm.fieldType.code, 'select');
    assert.deepEqual(
      confirm.options.map((/** @type {any} */ o) => o.optionValue),
      ['traffic_stop', 'dui_checkpoint', 'vehicle_search', 'arrest', 'other'],
    );

    const docs = await a.call('MemberDocuments', offer.callId);
    assert.equal(docs.result?.length, 5, JSON.stringify(docs));
    for (const d of docs.result) {
      assert.match(d.filename, /\.(pdf|png)$/);
      assert.ok(d.url.startsWith(devstack.base), d.url);
    }
    const fetched = await fetch(docs.result[0].url);
    assert.equal(fetched.status, 200);
  });

  test('the incident form is stored for the call and confirms its incident type', async () => {
    const fields = (await a.call('ListIncidentFormFieldsForCall', '', 'US')).result;
    const confirm = fields.find((/** @type {any} */ f) => f.name === 'confirm_incident_type');
    const location = fields.find((/** @type {any} */ f) => f.name === 'incident_location');
    const arrest = confirm.options.find((/** @type {any} */ o) => o.optionValue === 'arrest');

    // the form read first, so that a stale cached copy would show after the submission
    assert.deepEqual(await a.call('GetCaseIncidentForm', context.caseId, offer.callId), { result: [] });

    const submitted = await a.call('SubmitIncidentForm', {
      caseID: context.caseId,
      callID: offer.callId,
      answeredByAttorneyID: '   ',
      answers: [
        { fieldID: confirm.id, optionIDs: [arrest.id] },
        { fieldID: location.id, valueText: 'I-35 southbound, exit 230' },
      ],
    });
    assert.ok(Array.isArray(submitted.result), JSON.stringify(submitted));
    const byField = new Map(submitted.result.map((/** @type {any} */ r) => [r.fieldID, r]));
    assert.deepEqual([...byField.keys()].sort(), [confirm.id, location.id].sort());
    assert.deepEqual(byField.get(confirm.id).selectedOptionIDs, [arrest.id]);
    assert.equal(byField.get(location.id).valueText, 'I-35 southbound, exit 230');
    for (const r of submitted.result) {
      assert.equal(r.caseID, context.caseId);
      // a blank filer is the signed-in attorney
      assert.equal(r.answeredByAttorneyID, alice.attorneyId);
    }

    const stored = await a.call('GetCaseIncidentForm', context.caseId, offer.callId);
    assert.equal(stored.result?.length, 2, JSON.stringify(stored));
    for (const r of stored.result) {
      assert.equal(r.callID, offer.callId);
      assert.deepEqual(r, { ...byField.get(r.fieldID), callID: offer.callId });
    }

    // the call's context is read again and now shows the type confirmed for this call
    const after = await a.call('GetCallContext', offer.callId);
    assert.equal(after.result?.incidentTypeCode, 'arrest', JSON.stringify(after));
    assert.equal(after.result.memberIncidentTypeCode, 'traffic_stop');
  });

  test('the attorney who answered ends the call', async () => {
    assert.deepEqual(await b.call('EndCall', offer.callId, ''), {
      error: 'You are not allowed to change a call you did not answer.',
    });
    assert.deepEqual(await a.call('EndCall', offer.callId, ''), { result: true });
    const [done] = (await a.call('PollAssignments', '')).result.filter(
      (/** @type {any} */ x) => x.callId === offer.callId,
    );
    assert.match(done.call.endedAt, /^\d{4}-\d\d-\d\dT/);
  });
});

describe('what the back end refuses', () => {
  test('logins that cannot take calls are stopped before the gateway', async () => {
    const since = await lastRequestSeq();
    const noProfile = /isn't linked to an attorney profile/;
    const rows = [
      {
        email: 'sam@demo.quorvel.test',
        reason: 'support',
        message: (/** @type {string} */ m) => assert.equal(m, supportOnlyText),
        online: (/** @type {any} */ r) => assert.deepEqual(r, { error: supportOnlyText }),
      },
      {
        email: 'carla@demo.quorvel.test',
        reason: 'no_profile',
        message: (/** @type {string} */ m) => assert.match(m, noProfile),
        online: (/** @type {any} */ r) => {
          assert.equal(r.result, undefined, JSON.stringify(r));
          assert.match(r.error, noProfile);
          assert.match(r.error, withRef);
        },
      },
    ];
    for (const row of rows) {
      const { call } = await signedIn(row.email);
      const status = (await call('CallsStatus')).result;
      assert.equal(status?.canTakeCalls, false, row.email);
      assert.equal(status.reason, row.reason);
      row.message(status.message);

      row.online(await call('UpsertAttorneyPresence', '', 'online'));
      row.online(await call('UpsertAttorneyPresence', '', ''));
      // going offline is a silent no-op for a login that never could go online
      assert.deepEqual(await call('UpsertAttorneyPresence', '', 'offline'), { result: '' }, row.email);
    }
    assert.deepEqual(await gatewayRequests('commsUpsertAttorneyPresence', since), []);
  });

  test('a form filed in the name of another attorney is refused and not stored', async () => {
    const a = await signedIn(alice.email);
    const b = await signedIn(bruno.email);
    const { users } = await devstack.control('GET', 'users');
    const priya = users.find((/** @type {any} */ u) => u.key === 'priya');
    const cases = (await a.call('MemberCases', priya.id)).result;
    const caseID = cases.find((/** @type {any} */ c) => c.status === 'open').id;
    const fields = (await a.call('ListIncidentFormFieldsForCall', '', 'US')).result;
    const notes = fields.find((/** @type {any} */ f) => f.name === 'notes');

    const since = await lastRequestSeq();
    for (const by of [bruno.attorneyId, ` ${bruno.attorneyId.toUpperCase()} `]) {
      const r = await a.call('SubmitIncidentForm', {
        caseID,
        answeredByAttorneyID: by,
        answers: [{ fieldID: notes.id, valueText: 'filed for a colleague' }],
      });
      assert.equal(r.result, undefined, JSON.stringify(r));
      assert.match(r.error, /\S/);
      assert.doesNotMatch(r.error, /\(ref /);
    }
    assert.deepEqual(await gatewayRequests('submitIncidentForm', since), []);
    // read through the colleague's bridge, which has no copy of this case's answers cached
    const stored = await b.call('GetCaseIncidentForm', caseID, '');
    assert.ok(Array.isArray(stored.result), JSON.stringify(stored));
    assert.equal(stored.result.some((/** @type {any} */ x) => x.valueText === 'filed for a colleague'), false);
  });

  test('arguments of the wrong shape answer 400 and reach no method', async () => {
    const bridge = bridges[0];
    const since = await lastRequestSeq();
    const wrong = /** @type {[string, unknown[] | string][]} */ ([
      ['PollAssignments', [7]],
      ['PollAssignments', []],
      ['SubmitIncidentForm', ['{"caseID":"x"}']],
      ['SubmitIncidentForm', [{ caseID: 'x', answers: 'none' }]],
      ['SubmitIncidentForm', [{ caseID: 'x', answers: [{ fieldID: 'f', optionIDs: [1] }] }]],
      ['UpsertAttorneyPresence', ['', null]],
      ['JoinAttorneyQueue', [queueId, 'attorney', '1']],
      ['GetVideoRoomCredentials', ['room', 'publisher', 1.5]],
      ['UpdateAssignmentStatus', ['id']],
      ['EndCall', '{"callId":"x"}'],
    ]);
    for (const [method, args] of wrong) {
      const { status, body } = await callBridge(bridge, method, args);
      assert.equal(status, 400, `${method} ${JSON.stringify(args)}: ${JSON.stringify(body)}`);
      assert.equal(typeof body.error, 'string');
    }
    const reached = (await devstack.control('GET', `requests?since=${since}`)).requests;
    assert.deepEqual(reached, []);
  });
});
