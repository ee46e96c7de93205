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

/**
 * The attorney's side of a call-back in a browser tab: registers, places the call and, once the
 * member answers, sends its fake microphone's audio. Runs inside the tab (it is passed as text).
 * @param {string} line @param {string} token @param {string} to @param {string} callbackId
 */
async function attorneyDevice(line, token, to, callbackId) {
  const media = await navigator.mediaDevices.getUserMedia({ audio: true });
  const ws = new WebSocket(line);
  /** @type {any[]} */
  const frames = [];
  let wake = () => {};
  ws.onmessage = (e) => { frames.push(JSON.parse(e.data)); wake(); };
  const next = async (/** @type {string} */ type) => {
    for (;;) {
      const i = frames.findIndex((f) => f.type === type);
      if (i >= 0) return frames.splice(i, 1)[0];
      await new Promise((r) => { wake = () => r(undefined); });
    }
  };
  await new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = reject; });
  ws.send(JSON.stringify({ type: 'register', token }));
  await next('registered');
  ws.send(JSON.stringify({ type: 'connect', ref: 'in-a-browser', params: { To: to, CallbackId: callbackId } }));
  const { callSid } = await next('accept');
  const pc = new RTCPeerConnection({ iceServers: [] });
  for (const track of media.getTracks()) pc.addTrack(track, media);
  const loopback = (/** @type {string} */ c) => ['127.0.0.1', '::1'].includes(String(c).split(' ')[4]);
  pc.onicecandidate = (e) => {
    if (e.candidate && loopback(e.candidate.candidate)) ws.send(JSON.stringify({ type: 'candidate', callSid, candidate: e.candidate.toJSON() }));
  };
  /** @type {any[]} candidates that came before the answer */
  const early = [];
  ws.onmessage = async (e) => {
    const f = JSON.parse(e.data);
    if (f.type === 'answer') {
      await pc.setRemoteDescription({ type: 'answer', sdp: f.sdp });
      for (const c of early.splice(0)) await pc.addIceCandidate(c);
    } else if (f.type === 'candidate') {
      if (pc.remoteDescription) await pc.addIceCandidate(f.candidate);
      else early.push(f.candidate);
    }
  };
  await pc.setLocalDescription(await pc.createOffer());
  ws.send(JSON.stringify({ type: 'offer', callSid, sdp: pc.localDescription?.sdp }));
  /** @type {any} */ (window).hangUp = () => ws.send(JSON.stringify({ type: 'hangup', callSid }));
  return callSid;
}

/** Runs an expression in a browser tab through its DevTools socket. @param {string} wsUrl @param {string} expression */
async function evaluate(wsUrl, expression) {
  const { WebSocket } = await import('ws');
  const ws = new WebSocket(wsUrl);
  await new Promise((resolve, reject) => { ws.once('open', resolve); ws.once('error', reject); });
  try {
    ws.send(JSON.stringify({ id: 1, method: 'Runtime.evaluate', params: { expression, awaitPromise: true, returnByValue: true } }));
    const reply = await new Promise((resolve) => ws.on('message', (d) => { const m = JSON.parse(d.toString()); if (m.id === 1) resolve(m); }));
    const { result, exceptionDetails } = /** @type {any} */ (reply).result;
    if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
    return result.value;
  } finally {
    ws.close();
  }
}

test('an answered call-back opens the member\'s phone tab, the attorney\'s audio reaches it, and the tab closes at hang-up', {
  skip: fs.existsSync(DEFAULT_CHROMIUM) ? false : `${DEFAULT_CHROMIUM} is missing`, timeout: 60_000,
}, async () => {
  const t = await start({ memberBrowser: true });
  try {
    const aliceUser = (await t.users()).find((u) => u.key === 'alice');
    const alice = await t.login('alice');
    const { state } = t.ds.world;
    const orig = [...state.calls.values()].find((c) => c.status === 'missed' && !state.users.get(c.fromUserId).blocked);
    const cb = (await t.op('recordCallback', { input: { originalCallId: orig.id, attorneyId: aliceUser.attorneyId, status: 'in_progress' } }, alice.accessToken)).body.data.commsCreateCallback;
    const token = (await t.rest(`/api/voice/jwt?identity=${aliceUser.attorneyId}`, { token: alice.accessToken })).body.token;

    // the attorney's tab lives in the same browser, on this stand-in's origin (a secure context)
    const b = await t.ds.members.launch();
    const tab = await (await fetch(`http://127.0.0.1:${b.port}/json/new?${encodeURIComponent(`${t.base}/healthz`)}`, { method: 'PUT' })).json();
    await until(() => evaluate(tab.webSocketDebuggerUrl, 'location.protocol === "http:" && document.readyState === "complete"'), 10_000, 'the attorney\'s tab to load');
    const args = [`ws://127.0.0.1:${t.ds.port}/voice`, token, state.users.get(orig.fromUserId).phoneE164, cb.id].map((a) => JSON.stringify(a)).join(', ');
    const callSid = await evaluate(tab.webSocketDebuggerUrl, `(${attorneyDevice.toString()})(${args})`);
    assert.match(callSid, /^CA[0-9a-f]{32}$/);
    assert.ok(t.ds.members.openVoiceTabs()[callSid], 'the member\'s phone has a tab');

    const heard = await until(async () => {
      const call = (await t.control('GET', '/voice/calls')).body.calls.find((/** @type {any} */ c) => c.callSid === callSid);
      return call?.memberBytesReceived > 0 ? call : null;
    }, 30_000, 'the attorney\'s audio to reach the member');
    assert.deepEqual([heard.state, heard.memberJoined, heard.dialStatus], ['in-progress', true, 'in-progress']);

    const phoneTab = t.ds.members.openVoiceTabs()[callSid];
    await evaluate(tab.webSocketDebuggerUrl, 'hangUp()');
    await until(async () => {
      const tabs = await (await fetch(`http://127.0.0.1:${b.port}/json/list`)).json();
      return !tabs.some((/** @type {any} */ x) => x.id === phoneTab);
    }, 5000, 'the phone tab to close');
    assert.deepEqual(t.ds.members.openVoiceTabs(), {});
    assert.equal(state.callbacks.get(cb.id).dialStatus, 'completed');
  } finally {
    await t.close();
  }
});
