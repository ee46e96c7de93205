// @ts-check
// The simulated member in a real headless Chromium: it joins the room of a call
// once an attorney accepts it, speaks, and its tab closes when the call ends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import crypto from 'node:crypto';
import { start } from './helpers.mjs';
import { acceptedCall, Client, sleep } from './rtc-helpers.mjs';
import { DEFAULT_CHROMIUM } from '../lib/members.mjs';

/** Polls `probe` until it returns something truthy. @template T @param {() => Promise<T> | T} probe @param {number} ms @param {string} what */
async function until(probe, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await probe();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

test('the member page joins the accepted call\'s room, speaks Spanish, and its tab closes when the attorney ends the call', {
  skip: fs.existsSync(DEFAULT_CHROMIUM) ? false : `${DEFAULT_CHROMIUM} is missing`, timeout: 60_000,
}, async () => {
  const t = await start({ memberBrowser: true });
  /** @type {Client | null} */
  let att = null;
  try {
    const aliceUser = (await t.users()).find((u) => u.key === 'alice');
    const alice = await t.login('alice');
    const room = await acceptedCall(t, alice, aliceUser);

    const roomsNow = async () => (await t.control('GET', '/rtc/rooms')).body.rooms;
    const member = await until(async () => (await roomsNow()).find((/** @type {any} */ r) => r.roomId === room.roomId)?.peers.find((/** @type {any} */ p) => p.role === 'member' && !p.away), 30_000, 'the member page to join');

    const joined = await Client.join(room.url, room.creds.token, crypto.randomUUID());
    att = joined.c;
    assert.deepEqual(joined.first.peers, [{ peerId: member.peerId, role: 'member', streamId: member.streamId }]);
    const caption = await att.next('signal', 10_000);
    const data = JSON.parse(caption.data);
    assert.equal(caption.from, member.peerId);
    assert.deepEqual([data.streamId, data.lang], [member.streamId, 'es']);
    assert.match((await t.rest('/api/translate', { token: alice.accessToken, method: 'POST', body: { text: data.text, source: 'es', target: 'en' } })).body.text, /^\[en\] [A-Z]/);

    const tabId = t.ds.members.openTabs()[room.callId];
    assert.ok(tabId, 'a tab is open for the call');
    const ended = await t.op('commsUpdateCallState', { input: { id: room.callId, status: 'completed' } }, alice.accessToken);
    assert.equal(ended.body.errors, undefined);
    assert.equal((await att.next('peer-left', 5000)).reason, 'clientDisconnected', 'the member page hung up on its own');
    const b = await t.ds.members.browser;
    assert.ok(b);
    await until(async () => {
      const tabs = await (await fetch(`http://127.0.0.1:${b.port}/json/list`)).json();
      return !tabs.some((/** @type {any} */ x) => x.id === tabId);
    }, 5000, 'the tab to close');
    assert.deepEqual(t.ds.members.openTabs(), {});

    await t.close();
    assert.ok(b.proc.exitCode !== null || b.proc.signalCode !== null, 'the browser is gone');
    assert.equal(fs.existsSync(b.dir), false, 'its profile is removed');
  } finally {
    att?.ws.terminate();
    await t.close().catch(() => {});
  }
});

test('a member browser that does not start is reported once and calls go on without it', async () => {
  const t = await start({ memberBrowser: true, env: { DEVSTACK_CHROMIUM: '/bin/false' } });
  /** @type {string[]} */
  const lines = [];
  const write = process.stderr.write;
  process.stderr.write = /** @type {any} */ ((/** @type {string} */ s) => { lines.push(String(s)); return true; });
  try {
    const aliceUser = (await t.users()).find((u) => u.key === 'alice');
    const alice = await t.login('alice');
    for (let i = 0; i < 2; i++) {
      const room = await acceptedCall(t, alice, aliceUser);
      await until(() => t.ds.members.work.size === 0, 5000, 'the launch to give up');
      const ended = await t.op('commsUpdateCallState', { input: { id: room.callId, status: 'completed' } }, alice.accessToken);
      assert.equal(ended.body.data.commsUpdateCallState, true);
    }
  } finally {
    process.stderr.write = write;
    await t.close();
  }
  assert.deepEqual(lines.map((l) => l.replace(/: the browser exited at start.*/s, '')), ['devstack: simulated member video failed'], 'one line for both calls');
});
