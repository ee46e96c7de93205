// @ts-check
// The video rooms' signalling socket and its control hooks, spoken to with
// plain WebSocket clients (no browser).
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import crypto from 'node:crypto';
import { start } from './helpers.mjs';
import { acceptedCall, Client, sleep } from './rtc-helpers.mjs';
import { signJwt } from '../lib/jwt.mjs';
import { translate } from '../lib/comms.mjs';

const AWAY_MS = 400;

describe('video room signalling', () => {
  /** @type {Awaited<ReturnType<typeof start>>} */
  let t;
  /** @type {any} */
  let alice;
  /** @type {any} */
  let aliceUser;
  /** @type {Client[]} */
  const clients = [];
  /** @param {string} url @param {string} token @param {string} [peerId] */
  const join = async (url, token, peerId = crypto.randomUUID()) => {
    const r = await Client.join(url, token, peerId);
    clients.push(r.c);
    return r;
  };
  const call = () => acceptedCall(t, alice, aliceUser);

  before(async () => {
    t = await start({ rtcAway: AWAY_MS / 1000 });
    aliceUser = (await t.users()).find((u) => u.key === 'alice');
    alice = await t.login('alice');
  });
  after(async () => {
    for (const c of clients) c.ws.terminate();
    await t.close();
  });

  test('the credentials name the loopback room on the port the request came in on, whatever the Host header says', async () => {
    const room = await call();
    assert.equal(room.creds.apiKey, 'loopback');
    assert.equal(room.creds.sessionId, `ws://127.0.0.1:${t.ds.port}/rtc/${room.roomId}`);
    const body = JSON.stringify({
      query: 'query($r:ID!){commsVideoRoomCredentials(roomId:$r, role:"publisher"){sessionId}}', variables: { r: room.roomId },
    });
    const viaOtherHost = await new Promise((resolve, reject) => {
      const req = http.request(`${t.base}/query`, {
        method: 'POST', headers: { Host: 'evil.example:1', 'Content-Type': 'application/json', Authorization: `Bearer ${alice.accessToken}` },
      }, (res) => { let s = ''; res.on('data', (d) => { s += d; }); res.on('end', () => resolve(JSON.parse(s))); });
      req.on('error', reject);
      req.end(body);
    });
    assert.equal(/** @type {any} */ (viaOtherHost).data.commsVideoRoomCredentials.sessionId, room.creds.sessionId);
  });

  test('joins are refused without a valid token for this room and call', async () => {
    const room = await call();
    const other = await call();
    const secret = t.ds.config.secret;
    const iat = Math.floor(Date.now() / 1000);
    const claims = { room: room.roomId, role: 'publisher', sub: aliceUser.attorneyId, iat, exp: iat + 60, nonce: 'n' };
    const cases = [
      ['no token', { type: 'join', peerId: 'p1' }, 'token required'],
      ['a token signed with another key', { type: 'join', peerId: 'p1', token: signJwt(claims, crypto.randomBytes(32)) }, 'invalid token'],
      ['an expired token', { type: 'join', peerId: 'p1', token: signJwt({ ...claims, exp: iat - 1 }, secret) }, 'token is expired'],
      ['the token of another room', { type: 'join', peerId: 'p1', token: other.creds.token }, 'token is for another room'],
      ['a member token for someone else', { type: 'join', peerId: 'p1', token: signJwt({ ...claims, role: 'member', sub: aliceUser.id }, secret) }, 'not a party to this call'],
      ['an attorney who did not accept the call', { type: 'join', peerId: 'p1', token: signJwt({ ...claims, sub: crypto.randomUUID() }, secret) }, 'not a party to this call'],
      ['no peer id', { type: 'join', token: room.creds.token }, 'peerId must be 1 to 128 letters, digits or -_.:'],
      ['a first frame that is not a join', { type: 'offer', to: 'x', sdp: 'v=0' }, 'the first frame must be a join'],
      ['a first frame that is not JSON', 'hello', 'the first frame must be a join'],
    ];
    for (const [name, frame, message] of cases) {
      const c = new Client(room.url);
      await c.opened;
      c.send(frame);
      assert.deepEqual(await c.next('error'), { type: 'error', message }, name);
      assert.equal((await c.closed).code, 4401, name);
    }
    assert.deepEqual((await t.control('GET', '/rtc/rooms')).body.rooms.filter((/** @type {any} */ r) => r.roomId === room.roomId), [], 'nobody was seated');
  });

  test('offers, answers, candidates and captions reach their peers; a leave is announced', async () => {
    const room = await call();
    const { c: att, first: joinedA } = await join(room.url, room.creds.token);
    assert.deepEqual({ ...joinedA, streamId: typeof joinedA.streamId }, { type: 'joined', peerId: joinedA.peerId, streamId: 'string', role: 'attorney', resumed: false, peers: [] });
    const { c: mem, first: joinedM } = await join(room.url, room.memberToken);
    assert.equal(joinedM.role, 'member');
    assert.deepEqual(joinedM.peers, [{ peerId: joinedA.peerId, role: 'attorney', streamId: joinedA.streamId }]);
    assert.deepEqual(await att.next('peer-joined'), { type: 'peer-joined', peerId: joinedM.peerId, role: 'member', streamId: joinedM.streamId });

    att.send({ type: 'offer', to: joinedM.peerId, sdp: 'v=0 offer' });
    assert.deepEqual(await mem.next('offer'), { type: 'offer', to: joinedM.peerId, sdp: 'v=0 offer', from: joinedA.peerId });
    mem.send({ type: 'answer', to: joinedA.peerId, sdp: 'v=0 answer' });
    assert.deepEqual(await att.next('answer'), { type: 'answer', to: joinedA.peerId, sdp: 'v=0 answer', from: joinedM.peerId });
    const candidate = { candidate: 'candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host', sdpMid: '0', sdpMLineIndex: 0 };
    mem.send({ type: 'candidate', to: joinedA.peerId, candidate });
    assert.deepEqual(await att.next('candidate'), { type: 'candidate', to: joinedA.peerId, candidate, from: joinedM.peerId });

    const data = JSON.stringify({ text: 'hola', streamId: joinedM.streamId, lang: 'es' });
    mem.send({ type: 'signal', signalType: 'asr', data });
    assert.deepEqual(await att.next('signal'), { type: 'signal', signalType: 'asr', data, from: joinedM.peerId });

    for (const [frame, message] of /** @type {[any, string][]} */ ([
      [{ type: 'signal', signalType: 'asr', data: 'x'.repeat(8 * 1024 + 1) }, 'data above 8 KiB'],
      [{ type: 'offer', to: 'nobody', sdp: 'v=0' }, 'unknown peer "nobody"'],
      [{ type: 'join', token: room.memberToken, peerId: 'again' }, 'already joined'],
      [{ type: 'dance' }, 'unknown type "dance"'],
    ])) {
      mem.send(frame);
      assert.deepEqual(await mem.next('error'), { type: 'error', message });
    }
    assert.deepEqual(att.pending(), [], 'nothing refused was relayed');

    att.send({ type: 'leave' });
    assert.deepEqual(await mem.next('peer-left'), { type: 'peer-left', peerId: joinedA.peerId, streamId: joinedA.streamId, reason: 'clientDisconnected' });
    assert.equal((await att.closed).code, 1000);
    assert.equal(room.call.status, 'in_progress', 'the attorney leaving the room does not end the call');
  });

  test('a socket that goes without leave keeps its slot for a while, then the others hear of a network loss', async () => {
    const room = await call();
    const { c: att } = await join(room.url, room.creds.token);
    const peerId = crypto.randomUUID();
    const { c: mem, first } = await join(room.url, room.memberToken, peerId);
    await att.next('peer-joined');
    await mem.cut();
    await sleep(AWAY_MS / 4);
    assert.deepEqual((await t.control('GET', '/rtc/rooms')).body.rooms.find((/** @type {any} */ r) => r.roomId === room.roomId).peers.find((/** @type {any} */ p) => p.peerId === peerId),
      { peerId, role: 'member', streamId: first.streamId, away: true });
    const { c: back, first: again } = await join(room.url, room.memberToken, peerId);
    assert.equal(again.resumed, true);
    assert.equal(again.streamId, first.streamId, 'the stream id stays with the peer');
    await sleep(AWAY_MS);
    assert.deepEqual(att.pending(), [], 'the attorney heard nothing of a blink');

    await back.cut();
    assert.deepEqual(await att.next('peer-left', AWAY_MS * 5), { type: 'peer-left', peerId, streamId: first.streamId, reason: 'networkDisconnected' });
    const { first: late } = await join(room.url, room.memberToken, peerId);
    assert.equal(late.resumed, false, 'after the slot is gone a join is a new one');
    assert.equal(late.streamId, first.streamId);
  });

  test('a simulated drop closes the role\'s sockets and refuses its joins for a while', async () => {
    const room = await call();
    const { c: att } = await join(room.url, room.creds.token);
    const peerId = crypto.randomUUID();
    const { c: mem } = await join(room.url, room.memberToken, peerId);
    await att.next('peer-joined');
    assert.deepEqual((await t.control('POST', '/rtc/drop', { callId: room.callId, role: 'member', ms: 300 })).body, { dropped: 1 });
    assert.equal((await mem.closed).code, 4000);
    const { c: refused, first } = await join(room.url, room.memberToken, peerId);
    assert.deepEqual(first, { type: 'error', message: 'network unreachable' });
    assert.equal((await refused.closed).code, 4503);
    await sleep(300);
    assert.equal((await join(room.url, room.memberToken, peerId)).first.resumed, true);
    assert.deepEqual(att.pending(), [], 'a drop shorter than the slot goes unnoticed');
    for (const [body, status] of /** @type {[any, number][]} */ ([
      [{ roomId: room.roomId, role: 'judge', ms: 1 }, 400], [{ role: 'member', ms: 1 }, 400], [{ callId: 'nope', role: 'member' }, 404],
    ])) assert.equal((await t.control('POST', '/rtc/drop', body)).status, status, JSON.stringify(body));
  });

  test('a frame above 64 KiB closes the socket with 1009', async () => {
    const room = await call();
    const { c } = await join(room.url, room.creds.token);
    c.send({ type: 'signal', signalType: 'asr', data: 'x'.repeat(64 * 1024) });
    assert.equal((await c.closed).code, 1009);
  });

  test('the control API makes the member speak, and hang up: the call ends as ended by the member', async () => {
    const room = await call();
    const { c: att } = await join(room.url, room.creds.token);
    const { c: mem, first: m } = await join(room.url, room.memberToken);
    assert.deepEqual((await t.control('POST', '/rtc/signal', { callId: room.callId, text: 'hola agente' })).body, { sent: 1 });
    const said = await att.next('signal');
    assert.deepEqual([said.from, JSON.parse(said.data)], [m.peerId, { text: 'hola agente', streamId: m.streamId, lang: 'es' }]);

    // what the member page does when told
    mem.next((f) => f.type === 'command' && f.command === 'leave').then(() => mem.send({ type: 'leave' }));
    const left = await t.control('POST', '/rtc/leave', { callId: room.callId });
    assert.deepEqual(left.body, { callId: room.callId, status: 'completed', endReason: 'caller_hangup', byPage: true });
    assert.equal((await att.next('peer-left')).reason, 'clientDisconnected');
    assert.ok(room.call.endedAt);
    const again = await Client.join(room.url, room.creds.token, crypto.randomUUID());
    assert.deepEqual(again.first, { type: 'error', message: 'the call has ended' });
    assert.equal((await t.control('POST', '/rtc/leave', { callId: room.callId })).status, 409);
  });

  test('without a member page in the room the control API still ends the call; a member leaving ends it too', async () => {
    const quiet = await call();
    const r = await t.control('POST', '/rtc/leave', { callId: quiet.callId });
    assert.deepEqual(r.body, { callId: quiet.callId, status: 'completed', endReason: 'caller_hangup', byPage: false });

    const room = await call();
    const { c: mem } = await join(room.url, room.memberToken);
    mem.send({ type: 'leave' });
    await mem.closed;
    assert.deepEqual([room.call.status, room.call.endReason], ['completed', 'caller_hangup']);
  });

  test('the member page is served, and nothing else under /sim', async () => {
    const page = await fetch(`${t.base}/sim/member.html`);
    assert.equal(page.status, 200);
    assert.match(await page.text(), /member\.js/);
    assert.equal((await fetch(`${t.base}/sim/member.js`)).headers.get('content-type'), 'text/javascript; charset=utf-8');
    for (const p of ['/sim/../server.mjs', '/sim/%2e%2e/server.mjs', '/sim/', '/sim/other.js']) assert.equal((await fetch(`${t.base}${p}`)).status, 404, p);
  });
});

test('the member\'s Spanish captions translate to English, English ones still to Spanish and French', () => {
  for (const [text, source, target, want] of [
    ['Hola, necesito ayuda por favor', 'es', 'en', '[en] Hello, I need help please'],
    ['El agente me pidió la licencia', 'es-ES', 'en', '[en] The officer asked me for the license'],
    ['Gracias por su ayuda', 'es', 'en', '[en] Thank you for your help'],
    ['Sí, el perro está aquí', 'es', 'en', '[en] Yes, the perro is here'],
    ['hello officer', 'en', 'es', '[es] hola agente'],
    ['Hello, officer!', 'en', 'fr', '[fr] Bonjour, agent!'],
    ['hola', 'es', 'es', 'hola'],
  ]) assert.equal(translate(text, source, target), want, text);
});
