// @ts-check
// The loopback call-back voice line: its tokens, the device socket, the checks
// on every call-back placed, the member's phone as the control API sets it,
// and the call-back's dial status as the logs read it. Plain WebSocket clients
// stand for the attorney's device and, where a test needs one, for the
// member's voice tab.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from './helpers.mjs';
import { Client, sleep } from './rtc-helpers.mjs';
import { signJwt } from '../lib/jwt.mjs';

/** @param {string} token */
const claimsOf = (token) => JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString('utf8'));

describe('the call-back voice line', () => {
  /** @type {Awaited<ReturnType<typeof start>>} */
  let t;
  /** @type {Record<string, any>} */
  const u = {};
  /** @type {Record<string, any>} */
  const s = {};
  /** @type {Client[]} */
  const clients = [];

  before(async () => {
    // the member's phone has no browser here: answered calls carry no media
    t = await start({ env: { DEVSTACK_NO_MEMBER_BROWSER: '1' } });
    for (const x of await t.users()) u[x.key] = x;
    for (const k of ['alice', 'bruno']) s[k] = await t.login(k);
  });
  after(async () => {
    for (const c of clients) c.ws.terminate();
    await t.close();
  });

  /** A voice token the way the client gets one. @param {string} k @param {string} [identity] */
  const voiceToken = async (k, identity = u[k].attorneyId) => {
    const r = await t.rest(`/api/voice/jwt?identity=${encodeURIComponent(identity)}&ttl_seconds=3600`, { token: s[k].accessToken });
    return /** @type {{status: number, body: any}} */ (r);
  };
  const socket = async () => {
    const c = new Client(`ws://127.0.0.1:${t.ds.port}/voice`);
    clients.push(c);
    await c.opened;
    return c;
  };
  /** A registered device of an attorney. @param {string} k */
  const device = async (k) => {
    const c = await socket();
    c.send({ type: 'register', token: (await voiceToken(k)).body.token });
    await c.next('registered');
    return c;
  };
  /** A fresh call-back of `k` on a missed call of a member who may be called, and the member's number. @param {string} k */
  const callback = async (k) => {
    const { state } = t.ds.world;
    const used = new Set([...state.callbacks.values()].map((cb) => cb.originalCallId));
    const orig = [...state.calls.values()].find((c) => c.status === 'missed' && !used.has(c.id) && !state.users.get(c.fromUserId).blocked);
    const r = await t.op('recordCallback', { input: { originalCallId: orig.id, attorneyId: u[k].attorneyId, status: 'in_progress' } }, s[k].accessToken);
    assert.equal(r.body.errors, undefined, JSON.stringify(r.body.errors));
    return { id: r.body.data.commsCreateCallback.id, to: state.users.get(orig.fromUserId).phoneE164 };
  };
  /** The call-back's dial status as the callback history reads it. @param {string} k @param {string} id */
  const dialStatus = async (k, id) => {
    const rows = (await t.op('callbackHistoryWithDialStatus', { attorneyId: u[k].attorneyId, limit: 50, offset: 0 }, s[k].accessToken)).body.data.commsCallbacksByAttorney;
    return rows.find((/** @type {any} */ r) => r.id === id)?.dialStatus;
  };
  const lineCalls = async () => (await t.control('GET', '/voice/calls')).body.calls;
  /** @param {string} callSid */
  const lineCall = async (callSid) => (await lineCalls()).find((/** @type {any} */ c) => c.callSid === callSid);

  test('both voice token endpoints name the line on the port the request came in on; the client\'s default identity is refused', async () => {
    const line = `ws://127.0.0.1:${t.ds.port}/voice`;
    const voice = await voiceToken('alice');
    assert.equal(voice.status, 200);
    assert.equal(claimsOf(voice.body.token).loopback, line);
    const vonage = await t.rest(`/api/vonage/voice/jwt?user=${u.alice.attorneyId}`, { token: s.alice.accessToken });
    assert.equal(claimsOf(vonage.body.token).loopback, line);
    // the client asks for "attorney" first, then for its own id
    const refused = await voiceToken('alice', 'attorney');
    assert.equal(refused.status, 403);
    const c = await socket();
    c.send({ type: 'register', token: vonage.body.token });
    await c.next('registered');
  });

  test('register and updateToken accept only this stand-in\'s voice tokens of an attorney, not expired', async () => {
    const { secret } = t.ds.world.config;
    const now = Math.floor(Date.now() / 1000);
    const good = (await voiceToken('alice')).body.token;
    const cases = [
      ['forged', signJwt({ typ: 'voice', identity: u.alice.attorneyId, exp: now + 600 }, Buffer.from('another key, not the stand-in\'s')), 20101],
      ['expired', signJwt({ typ: 'voice', identity: u.alice.attorneyId, exp: now - 5 }, secret), 20104],
      ['not a voice token', s.alice.accessToken, 20101],
      ['a member\'s', signJwt({ typ: 'voice', identity: u.jordan.id, exp: now + 600 }, secret), 20101],
      ['nobody\'s', signJwt({ typ: 'voice', sub: 'someone-else', exp: now + 600 }, secret), 20101],
      ['missing', undefined, 20101],
    ];
    const c = await socket();
    for (const [name, token, code] of cases) {
      c.send({ type: 'register', token });
      const err = await c.next('error');
      assert.equal(err.code, code, String(name));
      assert.equal(err.message, code === 20104 ? 'Access token expired' : 'Invalid access token', String(name));
    }
    // still open, still unregistered: a good token registers it
    c.send({ type: 'connect', ref: 'before', params: {} });
    assert.equal((await c.next('call-error')).ref, 'before');
    c.send({ type: 'register', token: good });
    await c.next('registered');
    c.send({ type: 'updateToken', token: good });
    await c.next('tokenUpdated');
    c.send({ type: 'updateToken', token: (await voiceToken('bruno')).body.token });
    assert.equal((await c.next('error')).code, 20101, 'another attorney\'s token');
  });

  test('a registration lapses when its token expires', async () => {
    // whole seconds: a token of 3 s lives 2 to 3 s from now
    assert.deepEqual((await t.control('POST', '/voice/ttl', { seconds: 3 })).body, { seconds: 3 });
    const token = (await voiceToken('alice')).body.token;
    await t.control('POST', '/voice/ttl', { seconds: 0 });
    assert.equal(claimsOf(token).exp - claimsOf(token).iat, 3);
    const c = await socket();
    c.send({ type: 'register', token });
    await c.next('registered');
    assert.equal((await c.next('error', 5000)).code, 20104);
    await c.next('unregistered');
    assert.equal(claimsOf((await voiceToken('alice')).body.token).exp - Math.floor(Date.now() / 1000) > 3000, true, 'the cap is gone');
  });

  test('the socket must register first, and frames above 64 KiB close it', async () => {
    const first = await socket();
    first.send({ type: 'connect', ref: 'r', params: {} });
    assert.equal((await first.closed).code, 4401);
    const big = await device('alice');
    big.send({ type: 'offer', callSid: 'CA0', sdp: 'x'.repeat(65 * 1024) });
    assert.equal((await big.closed).code, 1009);
  });

  test('a call-back is placed only for the caller\'s own call-back in progress, to the number recorded on it', async () => {
    const alice = await device('alice');
    const mine = await callback('alice');
    const brunos = await callback('bruno');
    const closed = await callback('alice');
    await t.op('finalizeCallback', { input: { id: closed.id, status: 'completed' } }, s.alice.accessToken);
    const unregistered = await socket();
    unregistered.send({ type: 'register', token: 'nope' });
    await unregistered.next('error');
    const cases = /** @type {[string, Client, Record<string, unknown>][]} */ ([
      ['another number', alice, { To: '+15125550199', CallbackId: mine.id }],
      ['the number with a different spelling', alice, { To: mine.to.replace('+1', '+1 '), CallbackId: mine.id }],
      ['another attorney\'s call-back', alice, { To: brunos.to, CallbackId: brunos.id }],
      ['a finalised call-back', alice, { To: closed.to, CallbackId: closed.id }],
      ['an unknown call-back', alice, { To: mine.to, CallbackId: 'no-such-callback' }],
      ['no parameters', alice, {}],
      ['an unregistered device', unregistered, { To: mine.to, CallbackId: mine.id }],
    ]);
    for (const [name, c, params] of cases) {
      c.send({ type: 'connect', ref: name, params });
      const err = await c.next((f) => f.ref === name);
      assert.deepEqual(err, { type: 'call-error', ref: name, code: 31603, message: 'The callback could not be placed.' }, name);
    }
    assert.equal(await dialStatus('alice', mine.id), null, 'nothing was dialled');
    assert.deepEqual(await lineCalls(), []);
  });

  test('a busy member: ringing, then "busy"; the dial status stays busy once the client finalises', async () => {
    const alice = await device('alice');
    const cb = await callback('alice');
    await t.control('POST', '/voice/next', { outcome: 'busy' });
    alice.send({ type: 'connect', ref: 'busy-1', params: { To: ` ${cb.to} `, CallbackId: cb.id } });
    const ringing = await alice.next('ringing');
    assert.match(ringing.callSid, /^CA[0-9a-f]{32}$/);
    assert.equal(await dialStatus('alice', cb.id), 'ringing');
    const gone = await alice.next('disconnect', 3000);
    assert.deepEqual(gone, { type: 'disconnect', ref: 'busy-1', callSid: ringing.callSid, reason: 'busy' });
    assert.equal(await dialStatus('alice', cb.id), 'busy');
    await t.op('finalizeCallback', { input: { id: cb.id, status: 'failed' } }, s.alice.accessToken);
    assert.equal(await dialStatus('alice', cb.id), 'busy', 'finalising keeps what the line recorded');
    assert.equal(t.ds.world.state.callbacks.get(cb.id).twilioCallSid, null, 'the call SID is the client\'s to record');
  });

  test('the other outcomes: no answer, a failure, the attorney hanging up while it rings', async () => {
    const alice = await device('alice');
    const cases = /** @type {[string, Record<string, unknown> | null, (c: Client, sid: string) => Promise<any>, string][]} */ ([
      ['no-answer', { outcome: 'no-answer', noAnswerMs: 100 }, async (c) => (await c.next('disconnect')).reason, 'no-answer'],
      ['fail', { outcome: 'fail' }, async (c) => (await c.next('call-error')).code, 'failed'],
      ['hang-up while ringing', { outcome: 'no-answer', noAnswerMs: 60_000 }, async (c, sid) => { c.send({ type: 'hangup', callSid: sid }); return null; }, 'canceled'],
    ]);
    const results = [];
    for (const [name, plan, act, want] of cases) {
      const cb = await callback('alice');
      if (plan) await t.control('POST', '/voice/next', plan);
      alice.send({ type: 'connect', ref: name, params: { To: cb.to, CallbackId: cb.id } });
      const { callSid } = await alice.next('ringing');
      results.push([name, await act(alice, callSid), await dialStatus('alice', cb.id), (await lineCall(callSid)).state]);
      assert.equal(await dialStatus('alice', cb.id), want, name);
    }
    assert.deepEqual(results.map((r) => r[1]), ['no-answer', 31603, null]);
    assert.deepEqual(results.map((r) => r[3]), ['ended', 'ended', 'ended']);
    await sleep(100);
    assert.deepEqual(alice.pending(), [], 'nothing more after the attorney hung up');
  });

  test('without a member browser the member still answers; the member hangs up later', async () => {
    const alice = await device('alice');
    const cb = await callback('alice');
    alice.send({ type: 'connect', ref: 'answer-1', params: { To: cb.to, CallbackId: cb.id } });
    const { callSid } = await alice.next('ringing');
    assert.deepEqual(await alice.next('accept', 3000), { type: 'accept', ref: 'answer-1', callSid });
    assert.equal(await dialStatus('alice', cb.id), 'in-progress');
    assert.deepEqual((await t.control('POST', '/voice/hangup', {})).body, { hungUp: 1 });
    assert.deepEqual(await alice.next('disconnect'), { type: 'disconnect', ref: 'answer-1', callSid, reason: 'remote' });
    assert.equal(await dialStatus('alice', cb.id), 'completed');
    assert.deepEqual((await t.control('POST', '/voice/hangup', { callSid })).body, { hungUp: 0 }, 'an ended call cannot end again');
  });

  test('the member\'s tab gets the offer and only loopback candidates, and its answer and audio figures come back', async () => {
    const alice = await device('alice');
    const cb = await callback('alice');
    await t.control('POST', '/voice/next', { outcome: 'answer', hangupAfterMs: 60_000 });
    alice.send({ type: 'connect', ref: 'media', params: { To: cb.to, CallbackId: cb.id } });
    const { callSid } = await alice.next('ringing');
    await alice.next('accept', 3000);
    const sdp = 'v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host\r\na=candidate:2 1 udp 2122260223 192.168.1.20 50001 typ host\r\n';
    const loop = { candidate: 'candidate:3 1 udp 2122260223 ::1 50002 typ host', sdpMid: '0', sdpMLineIndex: 0 };
    alice.send({ type: 'offer', callSid, sdp });
    alice.send({ type: 'candidate', callSid, candidate: { candidate: 'candidate:4 1 udp 2122260223 10.0.0.7 50003 typ host', sdpMid: '0', sdpMLineIndex: 0 } });
    alice.send({ type: 'candidate', callSid, candidate: loop });

    // the member's tab, with the call's key (what the stand-in puts in the tab's address)
    const key = t.ds.voice.calls.get(callSid)?.memberKey;
    const memberUrl = (/** @type {string} */ k) => `ws://127.0.0.1:${t.ds.port}/voice/member?callSid=${callSid}&key=${encodeURIComponent(k)}`;
    const intruder = new Client(memberUrl(`${key}x`));
    await assert.rejects(intruder.opened, /403/);
    const member = new Client(memberUrl(/** @type {string} */ (key)));
    clients.push(member);
    await member.opened;
    assert.deepEqual(await member.next('offer'), { type: 'offer', callSid, sdp: sdp.replace(/a=candidate:2 .*\r\n/, '') });
    assert.deepEqual(await member.next('candidate'), { type: 'candidate', callSid, candidate: loop });
    member.send({ type: 'answer', sdp: 'v=0\r\n' });
    member.send({ type: 'candidate', candidate: { candidate: 'candidate:5 1 udp 1 172.16.0.1 9 typ host', sdpMid: '0', sdpMLineIndex: 0 } });
    member.send({ type: 'stats', bytesReceived: 4321 });
    assert.deepEqual(await alice.next('answer'), { type: 'answer', callSid, sdp: 'v=0\r\n' });
    await sleep(100);
    assert.deepEqual(alice.pending(), [], 'the member\'s other candidate stays behind');
    assert.deepEqual(member.pending(), []);
    const listed = await lineCall(callSid);
    assert.deepEqual([listed.state, listed.memberJoined, listed.memberBytesReceived, listed.to, listed.callbackId, listed.attorneyId],
      ['in-progress', true, 4321, cb.to, cb.id, u.alice.attorneyId]);

    // the attorney hangs up: the member's tab is told and closed, the device hears nothing more
    alice.send({ type: 'hangup', callSid });
    await member.next('bye');
    await member.closed;
    assert.equal(await dialStatus('alice', cb.id), 'completed');
    await sleep(100);
    assert.deepEqual(alice.pending(), []);
  });

  test('a call ends with its device\'s socket, or when the client finalises its call-back', async () => {
    const cb1 = await callback('alice');
    const gone = await device('alice');
    gone.send({ type: 'connect', ref: 'a', params: { To: cb1.to, CallbackId: cb1.id } });
    await gone.next('ringing');
    await gone.next('accept', 3000);
    await gone.cut();
    await sleep(100);
    assert.equal(await dialStatus('alice', cb1.id), 'completed');

    const cb2 = await callback('alice');
    const alice = await device('alice');
    await t.control('POST', '/voice/next', { outcome: 'no-answer', noAnswerMs: 60_000 });
    alice.send({ type: 'connect', ref: 'b', params: { To: cb2.to, CallbackId: cb2.id } });
    const { callSid } = await alice.next('ringing');
    await t.op('finalizeCallback', { input: { id: cb2.id, status: 'failed', twilioCallSid: callSid } }, s.alice.accessToken);
    assert.equal((await alice.next('disconnect')).reason, 'callback-closed');
    assert.equal(await dialStatus('alice', cb2.id), 'canceled');
  });
});
