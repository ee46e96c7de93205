// @ts-check
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { WebSocket } from 'ws';
import { start } from './helpers.mjs';

/**
 * A chat socket that queues incoming frames.
 * @param {string} base @param {string} token
 */
async function connect(base, token) {
  const ws = new WebSocket(`${base.replace('http:', 'ws:')}/ws/attorney-chat?token=${encodeURIComponent(token)}`);
  /** @type {any[]} */
  const frames = [];
  /** @type {((f: any) => void)[]} */
  const waiters = [];
  ws.on('message', (d) => {
    const f = JSON.parse(d.toString());
    const w = waiters.shift();
    if (w) w(f); else frames.push(f);
  });
  await new Promise((resolve, reject) => { ws.once('open', resolve); ws.once('error', reject); });
  return {
    ws,
    /** @returns {Promise<any>} */
    next: () => (frames.length ? Promise.resolve(frames.shift()) : new Promise((r) => waiters.push(r))),
    close: () => ws.close(),
  };
}

describe('team chat', () => {
  /** @type {Awaited<ReturnType<typeof start>>} */
  let t;
  /** @type {any} */
  let alice;
  /** @type {any} */
  let sam;
  before(async () => {
    t = await start();
    alice = await t.login('alice');
    sam = await t.login('sam');
  });
  after(() => t.close());

  test('a sent message comes back to both parties; a read marker reaches both', async () => {
    const a = await connect(t.base, alice.accessToken);
    const b = await connect(t.base, sam.accessToken);
    a.ws.send(JSON.stringify({ op: 'send', to: sam.userID, body: 'hello sam', replyToMsgId: 'm1', replyToFrom: sam.userID, replyToSnippet: 'hi' }));
    const [fa, fb] = [await a.next(), await b.next()];
    assert.deepEqual(fa, fb);
    assert.equal(fa.type, 'message');
    assert.equal(fa.message.from, alice.userID);
    assert.equal(fa.message.to, sam.userID);
    assert.equal(fa.message.body, 'hello sam');
    assert.equal(fa.message.replyToSnippet, 'hi');
    assert.equal(fa.message.format, undefined, 'empty options are left out');

    const read = await t.rest('/api/attorney-chat/read', { token: sam.accessToken, bare: true, method: 'POST', body: { peer: alice.userID } });
    assert.equal(read.status, 200);
    const [ra, rb] = [await a.next(), await b.next()];
    assert.equal(ra.type, 'read');
    assert.equal(ra.convoId, fa.message.convoId);
    assert.deepEqual(ra, rb);

    a.ws.send('not json');
    assert.equal((await a.next()).type, 'error');
    await t.control('POST', '/chat', { to: alice.userID, frame: { type: 'custom', n: 1 } });
    assert.deepEqual(await a.next(), { type: 'custom', n: 1 });
    a.close();
    b.close();
  });

  test('a socket with a bad token is refused', async () => {
    await assert.rejects(connect(t.base, 'not-a-token'), /401/);
  });

  test('history pages, conversations, search and roster over REST with the bare token', async () => {
    const page1 = await t.rest(`/api/attorney-chat/messages?peer=${sam.userID}&limit=2`, { token: alice.accessToken, bare: true });
    assert.equal(page1.status, 200);
    assert.equal(page1.body.messages.length, 2);
    assert.equal(page1.body.hasMore, true);
    const oldest = page1.body.messages[0];
    const page2 = await t.rest(`/api/attorney-chat/messages?peer=${sam.userID}&limit=50&beforeCreatedAt=${encodeURIComponent(oldest.createdAt)}&beforeMsgId=${oldest.msgId}`, { token: alice.accessToken, bare: true });
    assert.equal(page2.body.hasMore, false);
    assert.ok(page2.body.messages.every((/** @type {any} */ m) => m.msgId !== oldest.msgId));

    const convos = (await t.rest('/api/attorney-chat/conversations', { token: alice.accessToken, bare: true })).body.conversations;
    assert.ok(convos.some((/** @type {any} */ c) => c.peerId === sam.userID));
    const hits = (await t.rest('/api/attorney-chat/search?q=HOUSTON&limit=10', { token: alice.accessToken, bare: true })).body.messages;
    assert.equal(hits.length, 1);
    const peers = (await t.rest('/api/chat/roster', { token: alice.accessToken, bare: true })).body.peers;
    assert.equal(peers.find((/** @type {any} */ p) => p.id === sam.userID).kind, 'support');
    assert.equal((await t.rest('/api/attorney-chat/conversations')).status, 401);
  });

  test('an upload becomes a message with its attachment', async () => {
    const b = await connect(t.base, sam.accessToken);
    const form = new FormData();
    form.append('to', sam.userID);
    form.append('file', new Blob([Buffer.from('%PDF-1.4 test')]), 'ticket.pdf');
    const res = await fetch(`${t.base}/api/attorney-chat/upload`, { method: 'POST', headers: { Authorization: alice.accessToken }, body: form });
    assert.equal(res.status, 200);
    const f = await b.next();
    assert.equal(f.message.attachmentName, 'ticket.pdf');
    assert.equal(f.message.attachmentType, 'application/pdf');
    const link = await t.rest(`/api/attorney-chat/attachment?key=${encodeURIComponent(f.message.attachmentKey)}`, { token: sam.accessToken, bare: true });
    assert.equal(await (await fetch(link.body.url)).text(), '%PDF-1.4 test');
    b.close();
  });
});
