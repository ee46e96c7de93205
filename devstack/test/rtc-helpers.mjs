// @ts-check
// Video-room helpers for the tests: an accepted call with its room tokens, and
// a signalling client that collects frames.
import { WebSocket } from 'ws';
import { memberToken } from '../lib/members.mjs';

const nowIso = () => new Date().toISOString().replace(/\.\d{3}Z$/, 'Z');

/**
 * A member call to alice, accepted by her; her credentials and the member's room token.
 * @param {Awaited<ReturnType<typeof import('./helpers.mjs').start>>} t
 * @param {{accessToken: string}} alice @param {any} aliceUser
 */
export async function acceptedCall(t, alice, aliceUser) {
  const ring = (await t.control('POST', '/calls', { attorneyIds: [aliceUser.attorneyId] })).body;
  const ok = await t.op('commsUpdateAttorneyCallAssignmentStatus', { input: { id: ring.assignments[0].id, status: 'ACCEPTED', acceptedAt: nowIso() } }, alice.accessToken);
  if (ok.body.errors) throw new Error(ok.body.errors[0].message);
  const creds = (await t.op('commsVideoRoomCredentials', { roomId: ring.videoRoomId, role: 'publisher', ttlSec: 3600 }, alice.accessToken)).body.data.commsVideoRoomCredentials;
  const call = t.ds.world.state.calls.get(ring.callId);
  return { callId: ring.callId, roomId: ring.videoRoomId, url: creds.sessionId, creds, memberToken: memberToken(t.ds.world, call), call };
}

/** A signalling client: every frame it gets is kept, `next` waits for one of a type. */
export class Client {
  /** @param {string} url */
  constructor(url) {
    this.ws = new WebSocket(url);
    /** @type {any[]} */
    this.frames = [];
    /** @type {((f: any) => void)[]} */
    this.waiters = [];
    this.ws.on('error', () => {});
    this.ws.on('message', (d) => {
      const f = JSON.parse(d.toString());
      this.frames.push(f);
      for (const w of [...this.waiters]) w(f);
    });
    /** @type {Promise<{code: number, reason: string}>} */
    this.closed = new Promise((r) => this.ws.on('close', (code, reason) => r({ code, reason: reason.toString() })));
    this.opened = new Promise((resolve, reject) => { this.ws.once('open', resolve); this.ws.once('error', reject); });
  }

  /** Opens, joins and waits for the answer (joined or error). @param {string} url @param {string} token @param {string} peerId */
  static async join(url, token, peerId) {
    const c = new Client(url);
    await c.opened;
    c.send({ type: 'join', token, peerId });
    const first = await c.next((f) => f.type === 'joined' || f.type === 'error');
    return { c, first };
  }

  /** @param {unknown} f */
  send(f) {
    this.ws.send(typeof f === 'string' ? f : JSON.stringify(f));
  }

  /**
   * The first frame (already received or coming) that matches, not counting pings.
   * @param {string | ((f: any) => boolean)} match @param {number} [ms]
   */
  next(match, ms = 3000) {
    const ok = typeof match === 'string' ? (/** @type {any} */ f) => f.type === match : match;
    const seen = this.frames.findIndex(ok);
    if (seen >= 0) return Promise.resolve(this.frames.splice(seen, 1)[0]);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => { this.waiters = this.waiters.filter((w) => w !== waiter); reject(new Error(`no frame matching ${match} in ${ms} ms; got ${JSON.stringify(this.frames)}`)); }, ms);
      /** @param {any} f */
      const waiter = (f) => {
        if (!ok(f)) return;
        clearTimeout(timer);
        this.waiters = this.waiters.filter((w) => w !== waiter);
        this.frames.splice(this.frames.indexOf(f), 1);
        resolve(f);
      };
      this.waiters.push(waiter);
    });
  }

  /** Frames other than pings received so far. */
  pending() {
    return this.frames.filter((f) => f.type !== 'ping');
  }

  /** The network goes: no close handshake. */
  cut() {
    this.ws.terminate();
    return this.closed;
  }
}

export const sleep = (/** @type {number} */ ms) => new Promise((r) => setTimeout(r, ms));
