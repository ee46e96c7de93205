// @ts-check
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { WebSocket } from 'ws';
import { start } from './helpers.mjs';

/**
 * A chat socket that queues incoming frames (text that is not JSON is kept as text).
 * @param {string} base @param {string} token
 * @param {{via?: 'query' | 'bare' | 'bearer', handshakeTimeout?: number}} [o]
 */
async function connect(base, token, o = {}) {
  const via = o.via ?? 'query';
  const query = via === 'query' ? `?token=${encodeURIComponent(token)}` : '';
  /** @type {Record<string, string>} */
  const headers = via === 'query' ? {} : { Authorization: via === 'bearer' ? `Bearer ${token}` : token };
  const ws = new WebSocket(`${base.replace('http:', 'ws:')}/ws/attorney-chat${query}`, { headers, handshakeTimeout: o.handshakeTimeout });
  /** @type {any[]} */
  const frames = [];
  /** @type {((f: any) => void)[]} */
  const waiters = [];
  ws.on('message', (d) => {
    let f;
    try { f = JSON.parse(d.toString()); } catch { f = d.toString(); }
    const w = waiters.shift();
    if (w) w(f); else frames.push(f);
  });
  /** @type {Promise<{code: number}>} */
  const closed = new Promise((resolve) => ws.once('close', (code) => resolve({ code })));
  await new Promise((resolve, reject) => { ws.once('open', resolve); ws.once('error', reject); });
  return {
    ws,
    closed,
    /** @returns {Promise<any>} */
    next: () => (frames.length ? Promise.resolve(frames.shift()) : new Promise((r) => waiters.push(r))),
    /** Frames that arrived so far, without waiting. */
    drain: () => frames.splice(0),
    close: () => ws.close(),
  };
}

const sleep = (/** @type {number} */ ms) => new Promise((r) => setTimeout(r, ms));

describe('team chat', () => {
  /** @type {Awaited<ReturnType<typeof start>>} */
  let t;
  /** @type {any} */
  let alice;
  /** @type {any} */
  let sam;
  /** @type {any} */
  let bruno;
  before(async () => {
    t = await start();
    alice = await t.login('alice');
    sam = await t.login('sam');
    bruno = await t.login('bruno');
  });
  after(() => t.close());

  /** @param {string} path @param {any} who */
  const get = (path, who) => t.rest(path, { token: who.accessToken, bare: true });

  test('a sent message comes back to both parties; a read mark reaches both with the conversation id of the two users', async () => {
    const a = await connect(t.base, alice.accessToken);
    const b = await connect(t.base, sam.accessToken, { via: 'bare' });
    a.ws.send(JSON.stringify({ op: 'send', to: sam.userID, body: 'hello sam', replyToMsgId: 'm1', replyToFrom: sam.userID, replyToSnippet: 'hi' }));
    const [fa, fb] = [await a.next(), await b.next()];
    assert.deepEqual(fa, fb);
    assert.equal(fa.type, 'message');
    assert.equal(fa.message.from, alice.userID);
    assert.equal(fa.message.to, sam.userID);
    assert.equal(fa.message.body, 'hello sam');
    assert.equal(fa.message.replyToSnippet, 'hi');
    assert.equal(fa.message.format, undefined, 'empty options are left out');
    assert.equal(fa.message.convoId, [alice.userID, sam.userID].sort().join('_'));

    const read = await t.rest('/api/attorney-chat/read', { token: sam.accessToken, bare: true, method: 'POST', body: { peer: alice.userID } });
    assert.equal(read.status, 200);
    const [ra, rb] = [await a.next(), await b.next()];
    assert.equal(ra.type, 'read');
    assert.equal(ra.convoId, fa.message.convoId);
    assert.deepEqual(ra, rb);

    for (const junk of ['not json', '[1,2]', '{"op":"send","to":"nobody","body":"x"}', `{"op":"send","to":"${sam.userID}","body":"   "}`]) {
      a.ws.send(junk);
      assert.equal((await a.next()).type, 'error', junk);
    }
    await t.control('POST', '/chat', { to: alice.userID, frame: { type: 'custom', n: 1 } });
    assert.deepEqual(await a.next(), { type: 'custom', n: 1 });
    await t.control('POST', '/chat', { to: alice.userID, raw: '{"type":"message",' });
    assert.equal(await a.next(), '{"type":"message",');
    a.close();
    b.close();
  });

  test('the socket takes the token from the Authorization header (bare or Bearer) or the query, and refuses a bad one', async () => {
    for (const via of /** @type {const} */ (['bare', 'bearer', 'query'])) {
      const c = await connect(t.base, bruno.accessToken, { via });
      c.close();
    }
    const { body } = await t.control('GET', '/requests?path=/ws/attorney-chat');
    assert.deepEqual(body.requests.slice(-3).map((/** @type {any} */ r) => r.via), ['header', 'header', 'query']);
    assert.ok(body.requests.every((/** @type {any} */ r) => !JSON.stringify(r).includes(bruno.accessToken)), 'the log never holds the token');
    await assert.rejects(connect(t.base, 'not-a-token'), /401/);
    await assert.rejects(connect(t.base, 'not-a-token', { via: 'bearer' }), /401/);
  });

  test('conversations count unread messages from the read mark, even within one second of it', async () => {
    const convos = async () => (await get('/api/attorney-chat/conversations', alice)).body.conversations;
    let list = await convos();
    assert.deepEqual(list.map((/** @type {any} */ c) => c.peerId).slice(0, 2), [sam.userID, bruno.userID], 'newest first');
    const fromSam = list.find((/** @type {any} */ c) => c.peerId === sam.userID);
    assert.ok(fromSam.unread >= 3, 'the seeded messages after the mark are unread');
    assert.equal(fromSam.convoId, [alice.userID, sam.userID].sort().join('_'));

    await t.rest('/api/attorney-chat/read', { token: alice.accessToken, bare: true, method: 'POST', body: { peer: sam.userID } });
    await t.control('POST', '/chat', { from: sam.userID, to: alice.userID, body: 'one more thing' });
    list = await convos();
    const after = list.find((/** @type {any} */ c) => c.peerId === sam.userID);
    assert.equal(after.unread, 1);
    assert.equal(after.lastBody, 'one more thing');
    assert.equal(after.lastFrom, sam.userID);
  });

  test('history pages walk back through messages of the same second without loss or repeats', async () => {
    const sent = [];
    for (let i = 0; i < 5; i++) sent.push((await t.control('POST', '/chat', { from: bruno.userID, to: sam.userID, body: `tick ${i}` })).body.message.msgId);
    const seen = [];
    let page = (await get(`/api/attorney-chat/messages?peer=${bruno.userID}&limit=2`, sam)).body;
    for (;;) {
      seen.unshift(...page.messages.map((/** @type {any} */ m) => m.msgId));
      if (!page.hasMore) break;
      const oldest = page.messages[0];
      page = (await get(`/api/attorney-chat/messages?peer=${bruno.userID}&limit=2&beforeCreatedAt=${encodeURIComponent(oldest.createdAt)}&beforeMsgId=${oldest.msgId}`, sam)).body;
    }
    assert.deepEqual(seen.slice(-5), sent);
    assert.equal(new Set(seen).size, seen.length);
    // a partner-attorney id names the same person
    const alt = (await get('/api/chat/roster', sam)).body.peers.find((/** @type {any} */ p) => p.id === bruno.userID).altIds[0];
    assert.equal((await get(`/api/attorney-chat/messages?peer=${alt}&limit=200`, sam)).body.messages.length, seen.length);
    assert.equal((await get('/api/attorney-chat/messages?peer=nobody', sam)).status, 400);
  });

  test('search matches escaped "&", "#", "%" and non-ASCII text, the text of rich messages, and one colleague when asked', async () => {
    await t.control('POST', '/chat', { from: bruno.userID, to: alice.userID, body: 'Tom & Jerry #4 at 100% — café Zoë' });
    await t.control('POST', '/chat', { from: sam.userID, to: alice.userID, body: '<p>Le <b>café</b> ferme</p>', format: 'html' });
    /** @param {string} q @param {string} [peer] */
    const search = async (q, peer) => {
      const r = await get(`/api/attorney-chat/search?q=${encodeURIComponent(q)}&limit=50${peer ? `&peer=${peer}` : ''}`, alice);
      return r.status === 200 ? r.body.messages.map((/** @type {any} */ m) => m.body) : r.status;
    };
    for (const q of ['tom & jerry', '#4', '100%', 'ZOË']) assert.deepEqual(await search(q), ['Tom & Jerry #4 at 100% — café Zoë'], q);
    assert.equal((await search('café')).length, 2, 'newest first, html by its text');
    assert.deepEqual(await search('café', sam.userID), ['<p>Le <b>café</b> ferme</p>']);
    assert.deepEqual(await search('<b>'), []);
    assert.equal(await search('café', 'nobody'), 400);
  });

  test('roster and presence: colleagues of the organisation, online while a socket is open', async () => {
    const peers = (await get('/api/chat/roster', alice)).body.peers;
    const samRow = peers.find((/** @type {any} */ p) => p.id === sam.userID);
    assert.deepEqual(Object.keys(samRow).sort(), ['altIds', 'avatarUrl', 'email', 'id', 'kind', 'name', 'online', 'role']);
    assert.equal(samRow.kind, 'support');
    assert.ok(!peers.some((/** @type {any} */ p) => p.email.startsWith('oscar@')), 'another organisation is not listed');
    const c = await connect(t.base, sam.accessToken);
    assert.ok((await get('/api/attorney-chat/presence', alice)).body.online.includes(sam.userID));
    c.close();
    await c.closed;
    await sleep(20);
    assert.ok(!(await get('/api/attorney-chat/presence', alice)).body.online.includes(sam.userID));
    assert.equal((await t.rest('/api/attorney-chat/conversations')).status, 401);
  });

  test('uploads: one file, several files, and the limits', async () => {
    const b = await connect(t.base, sam.accessToken);
    /** @param {[string, number | Buffer][]} files */
    const upload = async (files, to = sam.userID) => {
      const form = new FormData();
      form.append('to', to);
      for (const [name, data] of files) form.append('file', new Blob([typeof data === 'number' ? Buffer.alloc(data) : data]), name);
      const res = await fetch(`${t.base}/api/attorney-chat/upload`, { method: 'POST', headers: { Authorization: alice.accessToken }, body: form });
      return res.status;
    };
    assert.equal(await upload([['C:\\Users\\alice\\ticket.pdf', Buffer.from('%PDF-1.4 test')]]), 200);
    const one = (await b.next()).message;
    assert.equal(one.attachmentName, 'ticket.pdf', 'the base name only');
    assert.equal(one.attachmentType, 'application/pdf');
    const link = await get(`/api/attorney-chat/attachment?key=${encodeURIComponent(one.attachmentKey)}`, sam);
    assert.equal(await (await fetch(link.body.url)).text(), '%PDF-1.4 test');
    assert.equal(link.body.url, one.attachmentUrl);
    assert.equal((await get(`/api/attorney-chat/attachment?key=${encodeURIComponent(one.attachmentKey)}`, bruno)).status, 404, 'only the two parties');

    assert.equal(await upload([['a.png', 3], ['résumé final.txt', 4]]), 200);
    const two = (await b.next()).message;
    assert.equal(two.groupTitle, '2 files');
    assert.deepEqual(two.attachments.map((/** @type {any} */ a) => [a.name, a.size, a.type]), [['a.png', 3, 'image/png'], ['résumé final.txt', 4, 'text/plain']]);
    assert.equal((await fetch(two.attachments[1].url)).status, 200);

    assert.equal(await upload([['1', 1], ['2', 1], ['3', 1], ['4', 1], ['5', 1], ['6', 1]]), 400);
    assert.equal(await upload([['big.bin', 26_214_401]]), 413);
    assert.equal(await upload([['a.txt', 1]], 'nobody'), 400);
    assert.deepEqual(b.drain(), [], 'refused uploads deliver nothing');
    b.close();
  });

  test('the seeded picture is a real PNG in the storage', async () => {
    const page = (await get(`/api/attorney-chat/messages?peer=${sam.userID}&limit=200`, alice)).body.messages;
    const pic = page.find((/** @type {any} */ m) => m.attachmentType === 'image/png');
    const res = await fetch(pic.attachmentUrl);
    assert.equal(res.headers.get('content-type'), 'image/png');
    assert.deepEqual([...Buffer.from(await res.arrayBuffer()).subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
  });
});

describe('chat socket faults from the control API', () => {
  /** @type {Awaited<ReturnType<typeof start>>} */
  let t;
  /** @type {any} */
  let alice;
  before(async () => {
    t = await start();
    alice = await t.login('alice');
  });
  after(() => t.close());

  test('drop cuts the connection, or closes it with a code', async () => {
    const a = await connect(t.base, alice.accessToken);
    assert.equal((await t.control('POST', '/chat/drop', { email: 'alice@demo.quorvel.test' })).body.dropped, 1);
    assert.equal((await a.closed).code, 1006);
    const b = await connect(t.base, alice.accessToken);
    await t.control('POST', '/chat/drop', { code: 4000 });
    assert.equal((await b.closed).code, 4000);
    assert.equal((await t.control('POST', '/chat/drop', { code: 1234 })).status, 400);
  });

  test('refuse, accept-and-close and a held handshake, for the next upgrade only', async () => {
    await t.control('POST', '/faults', { path: '/ws/attorney-chat', action: 'status', status: 503 });
    await assert.rejects(connect(t.base, alice.accessToken), /503/);

    await t.control('POST', '/faults', { path: '/ws/attorney-chat', action: 'close' });
    const c = await connect(t.base, alice.accessToken);
    assert.equal((await c.closed).code, 1011);

    await t.control('POST', '/faults', { path: '/ws/attorney-chat', action: 'stall' });
    await assert.rejects(connect(t.base, alice.accessToken, { handshakeTimeout: 300 }), /timed out/i);

    const fine = await connect(t.base, alice.accessToken);
    fine.close();
    assert.equal((await t.control('POST', '/faults', { path: '/api/attorney-chat/presence', action: 'stall' })).status, 400);
  });

  test('a stalled socket stays open but hears nothing until released', async () => {
    const a = await connect(t.base, alice.accessToken);
    await t.control('POST', '/chat/stall', { userId: alice.userID });
    assert.equal((await t.control('POST', '/chat', { to: alice.userID, frame: { type: 'custom' } })).body.delivered, 0);
    a.ws.send(JSON.stringify({ op: 'nope' }));
    await sleep(50);
    assert.deepEqual(a.drain(), [], 'no answer to what it sent either');
    assert.equal(a.ws.readyState, WebSocket.OPEN);
    await t.control('POST', '/chat/stall', { userId: alice.userID, stalled: false });
    await t.control('POST', '/chat', { to: alice.userID, frame: { type: 'custom' } });
    const frames = [await a.next(), await a.next()];
    assert.deepEqual(frames.map((f) => f.type).sort(), ['custom', 'error'], 'the held frame is read once released');
    a.close();
  });
});

describe('the simulated colleague', () => {
  /** @type {Awaited<ReturnType<typeof start>>} */
  let t;
  before(async () => {
    t = await start({ chatReplyMs: 30 });
  });
  after(() => t.close());

  test('reads and answers a message to someone who is away; a question gets an answer; nobody present is impersonated', async () => {
    const alice = await t.login('alice');
    const dana = await t.login('dana');
    const users = await t.users();
    const carla = users.find((/** @type {any} */ u) => u.key === 'carla');
    const a = await connect(t.base, alice.accessToken);

    a.ws.send(JSON.stringify({ op: 'send', to: carla.id, body: 'Are you free at three?' }));
    const mine = await a.next();
    const read = await a.next();
    const reply = await a.next();
    assert.equal(mine.message.from, alice.userID);
    assert.deepEqual([read.type, read.convoId, read.by], ['read', mine.message.convoId, carla.id]);
    assert.equal(reply.message.from, carla.id);
    assert.equal(reply.message.to, alice.userID);
    assert.match(reply.message.body, /question/);

    const d = await connect(t.base, dana.accessToken);
    a.ws.send(JSON.stringify({ op: 'send', to: dana.userID, body: 'hello dana' }));
    await a.next();
    await d.next();
    await sleep(120);
    assert.deepEqual(a.drain(), [], 'dana is here and answers for herself');
    a.close();
    d.close();
  });
});
