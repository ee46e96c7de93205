// @ts-check
// The loopback call-back voice line. The attorney's voice device keeps one
// WebSocket on /voice: it registers with a voice token, places call-backs
// ("connect") and exchanges the call's offer and ICE candidates with the
// simulated member, whose voice tab joins on /voice/member with a per-call
// key. The member's phone answers, is busy, declines, does not answer or the
// call fails, as the control API says; the call-back's dial status follows
// every step so the call logs show the outcome. A call-back only ever dials
// the number recorded on the call-back itself.
import crypto from 'node:crypto';
import { WebSocketServer } from 'ws';
import { verifyJwt } from './jwt.mjs';
import { trim } from './util.mjs';

export const VOICE_PATH = '/voice';
export const VOICE_MEMBER_PATH = '/voice/member';
export const MAX_FRAME_BYTES = 64 * 1024;
const REGISTER_WINDOW_MS = 5000;
/** A busy or declining member's phone gives up after this long. */
export const BUSY_AFTER_MS = 1500;
export const DEFAULT_NO_ANSWER_MS = 12_000;
/** An answering member's phone rings at least this long. */
const RING_MS = 1000;
/** The longest wait for the member's voice tab before the member answers without it. */
const MEMBER_TAB_WAIT_MS = 20_000;
/** Frames kept for a member tab that has not connected yet. */
const MAX_PENDING = 200;
/** Ended calls kept for GET /__control/voice/calls. */
const KEEP_ENDED = 200;
const MAX_REF = 128;

export const OUTCOMES = /** @type {const} */ (['answer', 'busy', 'decline', 'no-answer', 'fail']);
export const ERRORS = {
  invalidToken: { code: 20101, message: 'Invalid access token' },
  expiredToken: { code: 20104, message: 'Access token expired' },
  notPlaced: { code: 31603, message: 'The callback could not be placed.' },
  badFrame: { code: 31000, message: 'The frame was not understood.' },
};
export const CLOSE = { refused: 4401 };

/** The device socket's address on this stand-in's port. @param {number} port */
export const voiceUrl = (port) => `ws://127.0.0.1:${port}${VOICE_PATH}`;

/**
 * @typedef {import('ws').WebSocket} Socket
 * @typedef {(typeof OUTCOMES)[number]} Outcome
 * @typedef {{outcome: Outcome, hangupAfterMs?: number, noAnswerMs?: number}} Plan
 * @typedef {{ws: Socket, userId: string | null, attorneyIds: string[], exp: number, registered: boolean,
 *   expiry: NodeJS.Timeout | null}} Device
 * @typedef {{callSid: string, ref: string, callbackId: string, to: string, attorneyId: string, device: Device,
 *   state: 'ringing' | 'in-progress' | 'ended', dialStatus: string, accepted: boolean, rang: boolean,
 *   tab: 'none' | 'opening' | 'open' | 'failed', memberKey: string, member: Socket | null, memberJoined: boolean,
 *   memberBytesReceived: number, pending: Record<string, unknown>[], timers: Set<NodeJS.Timeout>, plan: Plan}} VoiceCall
 */

/** @param {Socket | null | undefined} ws @param {unknown} frame */
function send(ws, frame) {
  if (ws && ws.readyState === ws.OPEN) ws.send(JSON.stringify(frame));
}

/** @param {string} text @returns {Record<string, any> | null} */
function parseFrame(text) {
  try {
    const f = JSON.parse(text);
    return f && typeof f === 'object' && !Array.isArray(f) ? f : null;
  } catch {
    return null;
  }
}

/**
 * Whether an ICE candidate line names a loopback address: media never leaves the machine.
 * @param {unknown} line "candidate:…" or "a=candidate:…"
 */
export function isLoopbackCandidate(line) {
  const addr = String(line ?? '').replace(/^a=/, '').split(' ')[4] ?? '';
  return addr === '127.0.0.1' || addr === '::1';
}

/** The SDP without the candidates that are not on a loopback address. @param {string} sdp */
export function loopbackSdp(sdp) {
  return sdp.split(/(?<=\n)/).filter((l) => !l.startsWith('a=candidate:') || isLoopbackCandidate(l.trimEnd())).join('');
}

export class Voice {
  /**
   * @param {import('./world.mjs').World} world
   * @param {{members: import('./members.mjs').Members, pingMs?: number, say?: (line: string) => void}} opts
   */
  constructor(world, opts) {
    this.world = world;
    this.members = opts.members;
    this.say = opts.say ?? (() => {});
    /** @type {Map<string, VoiceCall>} callSid -> call, oldest first */
    this.calls = new Map();
    /** @type {Set<Device>} */
    this.devices = new Set();
    /** @type {Plan | null} the outcome of the next accepted connect */
    this.next = null;
    /** Voice tokens signed from now on live at most this many seconds (0: the normal hour). */
    this.ttlCap = 0;
    // ws closes a socket whose frame is above the limit with 1009 by itself
    this.wss = new WebSocketServer({ noServer: true, maxPayload: MAX_FRAME_BYTES });
    this.pinger = setInterval(() => this.pingAll(), opts.pingMs ?? 10_000);
    this.pinger.unref();
    this.onReset = () => this.clear();
    this.onCallback = (/** @type {{type: string, callback: any}} */ e) => {
      if (e.type === 'finalised') this.callbackClosed(e.callback.id);
    };
    world.events.on('reset', this.onReset);
    world.events.on('callback', this.onCallback);
  }

  close() {
    clearInterval(this.pinger);
    this.world.events.off('reset', this.onReset);
    this.world.events.off('callback', this.onCallback);
    this.clear();
    for (const d of this.devices) d.ws.terminate();
    this.devices.clear();
    this.wss.close();
  }

  /** Back to the seed: every live call ends (the member hangs up); registrations stay, tokens are still good. */
  clear() {
    for (const call of this.calls.values()) this.end(call, 'completed', { type: 'disconnect', reason: 'remote' });
    this.calls.clear();
    this.next = null;
    this.ttlCap = 0;
  }

  pingAll() {
    for (const d of this.devices) send(d.ws, { type: 'ping' });
    for (const c of this.calls.values()) send(c.member, { type: 'ping' });
  }

  /**
   * @param {import('node:http').IncomingMessage} req @param {import('node:stream').Duplex} socket @param {Buffer} head
   * @param {URL} url
   * @returns {boolean} whether the path was the voice line's
   */
  upgrade(req, socket, head, url) {
    if (url.pathname === VOICE_PATH) {
      this.wss.handleUpgrade(req, socket, head, (ws) => this.device(ws));
      return true;
    }
    if (url.pathname === VOICE_MEMBER_PATH) {
      const call = this.memberCall(url.searchParams.get('callSid'), url.searchParams.get('key'));
      if (!call) {
        socket.end('HTTP/1.1 403 Forbidden\r\nConnection: close\r\n\r\n');
        return true;
      }
      this.wss.handleUpgrade(req, socket, head, (ws) => this.member(ws, call));
      return true;
    }
    return false;
  }

  // ---- the attorney's device

  /** @param {Socket} ws */
  device(ws) {
    /** @type {Device} */
    const dev = { ws, userId: null, attorneyIds: [], exp: 0, registered: false, expiry: null };
    this.devices.add(dev);
    let greeted = false;
    const deadline = setTimeout(() => { if (!greeted) ws.close(CLOSE.refused, 'register expected within 5 s'); }, REGISTER_WINDOW_MS);
    deadline.unref();
    ws.on('error', () => {});
    ws.on('message', (/** @type {Buffer} */ data, /** @type {boolean} */ isBinary) => {
      if (ws.readyState !== ws.OPEN) return;
      const f = isBinary ? null : parseFrame(data.toString());
      if (!greeted) {
        if (f?.type !== 'register') return void ws.close(CLOSE.refused, 'the first frame must be a register');
        greeted = true;
        clearTimeout(deadline);
      }
      if (!f || typeof f.type !== 'string') return send(ws, { type: 'error', ...ERRORS.badFrame });
      this.onDeviceFrame(dev, f);
    });
    ws.on('close', () => {
      clearTimeout(deadline);
      if (dev.expiry) clearTimeout(dev.expiry);
      this.devices.delete(dev);
      // the attorney's side is gone: its calls end as if it had hung up
      for (const call of this.calls.values()) if (call.device === dev) this.end(call, call.accepted ? 'completed' : 'canceled', null);
    });
  }

  /** @param {Device} dev @param {Record<string, any>} f */
  onDeviceFrame(dev, f) {
    switch (f.type) {
      case 'register':
      case 'updateToken':
        return this.register(dev, f.token, f.type === 'updateToken');
      case 'connect':
        return this.connect(dev, f);
      case 'hangup':
        return this.deviceHangup(dev, f);
      case 'offer':
      case 'candidate':
        return this.toMember(dev, f);
      default:
        return send(dev.ws, { type: 'error', ...ERRORS.badFrame, message: `Unknown frame type ${JSON.stringify(f.type).slice(0, 64)}.` });
    }
  }

  /**
   * Whose voice token this is: an attorney of this stand-in, with a token it signed for voice,
   * not expired.
   * @param {unknown} token
   * @returns {{userId: string, attorneyIds: string[], exp: number} | {error: {code: number, message: string}}}
   */
  checkToken(token) {
    const { world } = this;
    const claims = typeof token === 'string' && token ? verifyJwt(token, world.config.secret) : null;
    if (!claims || claims.typ !== 'voice' || typeof claims.exp !== 'number') return { error: ERRORS.invalidToken };
    if (claims.exp * 1000 <= world.now()) return { error: ERRORS.expiredToken };
    const owner = trim(claims.identity) || trim(claims.sub);
    const user = owner ? world.userOfAttorney(owner) : null;
    if (!user || !world.hasRole(user, 'attorney') || !world.attorneyIdsOf(user).includes(owner)) return { error: ERRORS.invalidToken };
    return { userId: user.id, attorneyIds: world.attorneyIdsOf(user), exp: claims.exp * 1000 };
  }

  /** @param {Device} dev @param {unknown} token @param {boolean} update */
  register(dev, token, update) {
    const who = this.checkToken(token);
    if ('error' in who) return send(dev.ws, { type: 'error', ...who.error });
    // a device belongs to one attorney: a token of another one is as good as a bad token
    if (dev.userId && dev.userId !== who.userId) return send(dev.ws, { type: 'error', ...ERRORS.invalidToken });
    dev.userId = who.userId;
    dev.attorneyIds = who.attorneyIds;
    dev.exp = who.exp;
    if (update) {
      if (dev.registered) this.armExpiry(dev);
      return send(dev.ws, { type: 'tokenUpdated' });
    }
    dev.registered = true;
    this.armExpiry(dev);
    send(dev.ws, { type: 'registered' });
  }

  /** The registration lapses when the newest token expires. @param {Device} dev */
  armExpiry(dev) {
    if (dev.expiry) clearTimeout(dev.expiry);
    dev.expiry = setTimeout(() => {
      dev.expiry = null;
      if (!dev.registered) return;
      dev.registered = false;
      send(dev.ws, { type: 'error', ...ERRORS.expiredToken });
      send(dev.ws, { type: 'unregistered' });
    }, Math.min(Math.max(0, dev.exp - this.world.now()), 2 ** 31 - 1));
    dev.expiry.unref();
  }

  /**
   * Places a call-back: only for a registered device, for a call-back of its own attorney that
   * is still in progress, to the number recorded on that call-back.
   * @param {Device} dev @param {Record<string, any>} f
   */
  connect(dev, f) {
    const ref = typeof f.ref === 'string' && f.ref && f.ref.length <= MAX_REF ? f.ref : null;
    const params = f.params && typeof f.params === 'object' ? f.params : {};
    const to = trim(params.To);
    const callbackId = trim(params.CallbackId);
    const cb = callbackId ? this.world.state.callbacks.get(callbackId) : null;
    const why = !ref ? 'no call reference'
      : !dev.registered ? 'the device is not registered'
        : !cb ? 'unknown call-back'
          : cb.status !== 'in_progress' ? `the call-back is ${cb.status}`
            : !dev.attorneyIds.includes(cb.attorneyId) ? 'the call-back is another attorney\'s'
              : to !== this.world.state.calls.get(cb.callbackCallId)?.toE164 ? 'not the number recorded on the call-back'
                : [...this.calls.values()].some((c) => c.state !== 'ended' && (c.callbackId === cb.id || (c.device === dev && c.ref === ref)))
                  ? 'the call-back is already on a call' : '';
    if (why) {
      this.say(`devstack: call-back refused (${why})`);
      return send(dev.ws, { type: 'call-error', ref, ...ERRORS.notPlaced });
    }
    const plan = this.next ?? { outcome: 'answer' };
    this.next = null;
    /** @type {VoiceCall} */
    const call = {
      callSid: `CA${crypto.randomBytes(16).toString('hex')}`, ref: /** @type {string} */ (ref), callbackId: cb.id, to,
      attorneyId: cb.attorneyId, device: dev, state: 'ringing', dialStatus: 'ringing', accepted: false, rang: false, tab: 'none',
      memberKey: '', member: null, memberJoined: false, memberBytesReceived: 0, pending: [], timers: new Set(), plan,
    };
    this.calls.set(call.callSid, call);
    this.forgetOldCalls();
    cb.dialStatus = 'ringing';
    send(dev.ws, { type: 'ringing', ref, callSid: call.callSid });
    this.say(`devstack: call-back ${call.callSid} dials ${to} (the member will ${plan.outcome === 'answer' ? 'answer' : plan.outcome})`);
    switch (plan.outcome) {
      case 'answer':
        return this.ring(call);
      case 'busy':
      case 'decline':
        return this.later(call, BUSY_AFTER_MS, () => this.end(call, 'busy', { type: 'disconnect', reason: 'busy' }));
      case 'no-answer':
        return this.later(call, plan.noAnswerMs ?? DEFAULT_NO_ANSWER_MS, () => this.end(call, 'no-answer', { type: 'disconnect', reason: 'no-answer' }));
      default:
        this.end(call, 'failed', { type: 'call-error', ...ERRORS.notPlaced });
    }
  }

  /**
   * The member's phone rings, its voice tab opens, and the member answers once the phone has
   * rung a little and the tab is there (or could not be opened: then without media).
   * @param {VoiceCall} call
   */
  ring(call) {
    call.memberKey = crypto.randomBytes(24).toString('base64url');
    this.later(call, RING_MS, () => { call.rang = true; this.maybeAnswer(call); });
    this.later(call, MEMBER_TAB_WAIT_MS, () => this.answer(call));
    call.tab = 'opening';
    this.members.openVoice(call.callSid, this.memberPage(call)).then((opened) => {
      if (call.tab === 'opening') call.tab = opened ? 'open' : 'failed';
      this.maybeAnswer(call);
    });
  }

  /** @param {VoiceCall} call */
  maybeAnswer(call) {
    if (call.rang && (call.memberJoined || call.tab === 'failed')) this.answer(call);
  }

  /** @param {VoiceCall} call */
  answer(call) {
    if (call.state !== 'ringing') return;
    this.clearTimers(call);
    call.state = 'in-progress';
    call.accepted = true;
    this.setDialStatus(call, 'in-progress');
    const cbCall = this.world.state.calls.get(this.world.state.callbacks.get(call.callbackId)?.callbackCallId);
    if (cbCall) cbCall.answeredAt ??= this.world.now();
    send(call.device.ws, { type: 'accept', ref: call.ref, callSid: call.callSid });
    const after = call.plan.hangupAfterMs ?? 0;
    if (after > 0) this.later(call, after, () => this.memberHangup(call));
  }

  /** @param {VoiceCall} call */
  memberPage(call) {
    const frag = new URLSearchParams({ voice: `${voiceUrl(this.world.config.port)}/member`, callSid: call.callSid, key: call.memberKey });
    return `${this.world.baseUrl}/sim/voice.html#${frag}`;
  }

  /** @param {Device} dev @param {Record<string, any>} f */
  deviceHangup(dev, f) {
    const call = typeof f.callSid === 'string' ? this.calls.get(f.callSid)
      : [...this.calls.values()].find((c) => c.device === dev && c.ref === f.ref && c.state !== 'ended');
    if (!call || call.device !== dev) return;
    this.end(call, call.accepted ? 'completed' : 'canceled', null);
  }

  /**
   * The attorney's offer and candidates go to the member's tab (kept until it is there); frames
   * for a call that has just ended are dropped, the two sides may cross.
   * @param {Device} dev @param {Record<string, any>} f
   */
  toMember(dev, f) {
    const call = typeof f.callSid === 'string' ? this.calls.get(f.callSid) : undefined;
    if (f.type === 'offer' ? typeof f.sdp !== 'string' : !f.candidate || typeof f.candidate !== 'object') {
      return send(dev.ws, { type: 'error', ...ERRORS.badFrame, message: `${f.type} without ${f.type === 'offer' ? 'sdp' : 'candidate'}.` });
    }
    if (!call || call.device !== dev || call.state !== 'in-progress') return;
    const frame = relayed(f);
    if (!frame) return;
    if (call.member) send(call.member, frame);
    else if (call.pending.length < MAX_PENDING) call.pending.push(frame);
  }

  // ---- the member's voice tab

  /** The live call a member tab may join, when its key is right. @param {string | null} callSid @param {string | null} key */
  memberCall(callSid, key) {
    const call = callSid ? this.calls.get(callSid) : undefined;
    if (!call || call.state === 'ended' || call.member || !call.memberKey || typeof key !== 'string') return null;
    const a = Buffer.from(key);
    const b = Buffer.from(call.memberKey);
    return a.length === b.length && crypto.timingSafeEqual(a, b) ? call : null;
  }

  /** @param {Socket} ws @param {VoiceCall} call */
  member(ws, call) {
    ws.on('error', () => {});
    if (call.state === 'ended' || call.member) return ws.close(CLOSE.refused, 'not a live call');
    call.member = ws;
    call.memberJoined = true;
    for (const f of call.pending.splice(0)) send(ws, f);
    ws.on('message', (/** @type {Buffer} */ data, /** @type {boolean} */ isBinary) => {
      const f = isBinary ? null : parseFrame(data.toString());
      if (!f || call.member !== ws) return;
      if (f.type === 'stats') {
        const n = Number(f.bytesReceived);
        if (Number.isFinite(n) && n > call.memberBytesReceived) call.memberBytesReceived = n;
      } else if (f.type === 'hangup') this.memberHangup(call);
      else if ((f.type === 'answer' || f.type === 'candidate') && call.state === 'in-progress') {
        const frame = relayed({ ...f, callSid: call.callSid });
        if (frame) send(call.device.ws, frame);
      }
    });
    ws.on('close', () => {
      if (call.member !== ws) return;
      call.member = null;
      // a tab that went away in the middle of a call is a member who hung up
      if (call.state === 'in-progress') this.memberHangup(call);
    });
    this.maybeAnswer(call);
  }

  /** The member hangs up: declining a ringing call, ending an answered one. @param {VoiceCall} call */
  memberHangup(call) {
    if (call.state === 'ringing') return this.end(call, 'busy', { type: 'disconnect', reason: 'busy' });
    return this.end(call, 'completed', { type: 'disconnect', reason: 'remote' });
  }

  /** The client closed the call-back while its call was still on: the call ends with it. @param {string} callbackId */
  callbackClosed(callbackId) {
    for (const call of this.calls.values()) {
      if (call.callbackId === callbackId && call.state !== 'ended') {
        this.end(call, call.accepted ? 'completed' : 'canceled', { type: 'disconnect', reason: 'callback-closed' });
      }
    }
  }

  // ---- a call's end and its bookkeeping

  /**
   * Ends a call once: the device hears `frame` (nothing when it ended the call itself), the
   * member's tab goes, the call-back's dial status is the final one.
   * @param {VoiceCall} call @param {string} dialStatus @param {Record<string, unknown> | null} frame
   * @returns {boolean} whether the call was still live
   */
  end(call, dialStatus, frame) {
    if (call.state === 'ended') return false;
    call.state = 'ended';
    this.clearTimers(call);
    this.setDialStatus(call, dialStatus);
    call.pending.length = 0;
    if (frame) send(call.device.ws, { ...frame, ref: call.ref, callSid: call.callSid });
    if (call.member) {
      const ws = call.member;
      call.member = null;
      send(ws, { type: 'bye' });
      ws.close(1000, 'call ended');
    }
    if (call.tab !== 'none') this.members.closeVoice(call.callSid);
    this.say(`devstack: call-back ${call.callSid} ended (${dialStatus})`);
    return true;
  }

  /** @param {VoiceCall} call @param {string} dialStatus */
  setDialStatus(call, dialStatus) {
    call.dialStatus = dialStatus;
    const cb = this.world.state.callbacks.get(call.callbackId);
    if (cb) cb.dialStatus = dialStatus;
  }

  /** @param {VoiceCall} call @param {number} ms @param {() => void} fn */
  later(call, ms, fn) {
    const t = setTimeout(() => { call.timers.delete(t); fn(); }, ms);
    t.unref();
    call.timers.add(t);
  }

  /** @param {VoiceCall} call */
  clearTimers(call) {
    for (const t of call.timers) clearTimeout(t);
    call.timers.clear();
  }

  forgetOldCalls() {
    const ended = [...this.calls.values()].filter((c) => c.state === 'ended');
    for (const c of ended.slice(0, Math.max(0, ended.length - KEEP_ENDED))) this.calls.delete(c.callSid);
  }

  // ---- control

  /** @param {Plan} plan */
  setNext(plan) {
    this.next = plan;
  }

  /**
   * The member hangs up the call named, or the newest live one.
   * @param {string} [callSid] @returns {number} how many calls ended
   */
  hangup(callSid) {
    const live = [...this.calls.values()].filter((c) => c.state !== 'ended' && (!callSid || c.callSid === callSid));
    const call = live[live.length - 1];
    return call && this.memberHangup(call) ? 1 : 0;
  }

  /** Voice tokens signed now live at most this long. @param {number} asked seconds */
  tokenTtl(asked) {
    return this.ttlCap > 0 ? Math.min(asked, this.ttlCap) : asked;
  }

  list() {
    return [...this.calls.values()].reverse().map((c) => ({
      callSid: c.callSid, callbackId: c.callbackId, to: c.to, attorneyId: c.attorneyId, state: c.state, dialStatus: c.dialStatus,
      memberJoined: c.memberJoined, memberBytesReceived: c.memberBytesReceived,
    }));
  }
}

/**
 * A signalling frame as it is passed on: only an SDP or one loopback candidate; null when
 * nothing is left to pass on.
 * @param {Record<string, any>} f
 */
function relayed(f) {
  if (f.type === 'offer' || f.type === 'answer') {
    return typeof f.sdp === 'string' ? { type: f.type, callSid: f.callSid, sdp: loopbackSdp(f.sdp) } : null;
  }
  const c = f.candidate;
  if (!c || typeof c !== 'object' || typeof c.candidate !== 'string' || !isLoopbackCandidate(c.candidate)) return null;
  const sdpMid = typeof c.sdpMid === 'string' ? c.sdpMid : null;
  const sdpMLineIndex = Number.isInteger(c.sdpMLineIndex) ? c.sdpMLineIndex : null;
  return { type: 'candidate', callSid: f.callSid, candidate: { candidate: c.candidate, sdpMid, sdpMLineIndex } };
}
