// @ts-check
// The loopback video rooms' signalling: a WebSocket per peer on /rtc/<roomId>.
// Peers join with a room token, then exchange offers, answers and ICE
// candidates through the stand-in and broadcast caption ("asr") signals. A
// socket that closes without "leave" keeps its slot for a while so a peer whose
// network blinked comes back as if nothing happened.
import crypto from 'node:crypto';
import { WebSocketServer } from 'ws';
import { verifyJwt } from './jwt.mjs';

export const RTC_PREFIX = '/rtc/';
export const MAX_FRAME_BYTES = 64 * 1024;
export const MAX_ASR_BYTES = 8 * 1024;
const JOIN_WINDOW_MS = 5000;
const PEER_ID = /^[A-Za-z0-9_.:-]{1,128}$/;
/** Close codes the signalling socket uses. */
export const CLOSE = { refused: 4401, unreachable: 4503, dropped: 4000, replaced: 4409 };

/**
 * @typedef {'attorney' | 'member'} Role
 * @typedef {import('ws').WebSocket} Socket
 * @typedef {{peerId: string, role: Role, streamId: string, sub: string, ws: Socket | null, awayTimer: NodeJS.Timeout | null}} Peer
 */

/** The room id in a signalling path, or null when the path is not one. @param {string} pathname */
export function roomIdOf(pathname) {
  if (!pathname.startsWith(RTC_PREFIX)) return null;
  let id;
  try {
    id = decodeURIComponent(pathname.slice(RTC_PREFIX.length));
  } catch {
    return null;
  }
  return id && !id.includes('/') ? id : null;
}

/** The signalling URL of a room on this stand-in's own port. @param {number} port @param {string} roomId */
export const rtcUrl = (port, roomId) => `ws://127.0.0.1:${port}${RTC_PREFIX}${encodeURIComponent(roomId)}`;

/** @param {Socket} ws @param {unknown} frame */
function send(ws, frame) {
  if (ws.readyState === ws.OPEN) ws.send(JSON.stringify(frame));
}

/** @param {Socket} ws @param {string} message @param {number} code */
function refuse(ws, message, code) {
  send(ws, { type: 'error', message });
  ws.close(code, message.slice(0, 100));
}

export class Rtc {
  /**
   * @param {import('./world.mjs').World} world
   * @param {{awayMs: number, pingMs: number, onMemberLeave?: (roomId: string) => void}} opts
   */
  constructor(world, opts) {
    this.world = world;
    this.opts = opts;
    /** @type {Map<string, Map<string, Peer>>} roomId -> peerId -> peer */
    this.rooms = new Map();
    /** @type {Map<string, number>} "roomId|role" -> joins refused until this time (ms) */
    this.blocked = new Map();
    /** @type {Map<string, string>} "roomId|peerId" -> streamId, so a peer's stream id never changes in a room */
    this.streams = new Map();
    // ws closes a socket whose frame is above the limit with 1009 by itself
    this.wss = new WebSocketServer({ noServer: true, maxPayload: MAX_FRAME_BYTES });
    this.pinger = setInterval(() => this.pingAll(), opts.pingMs);
    this.pinger.unref();
  }

  close() {
    clearInterval(this.pinger);
    this.clear();
    this.wss.close();
  }

  /** Every room goes: the stand-in went back to its seed, where these calls never were. */
  clear() {
    for (const room of this.rooms.values()) {
      for (const p of room.values()) {
        if (p.awayTimer) clearTimeout(p.awayTimer);
        p.ws?.terminate();
      }
    }
    this.rooms.clear();
    this.blocked.clear();
    this.streams.clear();
  }

  pingAll() {
    for (const room of this.rooms.values()) for (const p of room.values()) if (p.ws) send(p.ws, { type: 'ping' });
  }

  /**
   * @param {import('node:http').IncomingMessage} req @param {import('node:stream').Duplex} socket @param {Buffer} head
   * @param {string} roomId
   */
  upgrade(req, socket, head, roomId) {
    this.wss.handleUpgrade(req, socket, head, (/** @type {Socket} */ ws) => {
      ws.on('error', () => {});
      /** @type {Peer | null} */
      let me = null;
      let left = false;
      const timer = setTimeout(() => { if (!me) refuse(ws, 'join expected within 5 s', CLOSE.refused); }, JOIN_WINDOW_MS);
      timer.unref();
      ws.on('message', (/** @type {Buffer} */ data, /** @type {boolean} */ isBinary) => {
        // nothing counts from a refused socket, or from one a newer connection of its peer replaced
        if (ws.readyState !== ws.OPEN || (me && me.ws !== ws)) return;
        const f = isBinary ? null : parseFrame(data.toString());
        if (!me) {
          if (!f || f.type !== 'join') return refuse(ws, 'the first frame must be a join', CLOSE.refused);
          clearTimeout(timer);
          me = this.join(ws, roomId, f);
          return;
        }
        if (!f) return send(ws, { type: 'error', message: 'frame is not a JSON object' });
        if (f.type === 'leave') {
          left = true;
          this.leave(roomId, me);
          ws.close(1000, 'left');
          return;
        }
        this.onFrame(ws, roomId, me, f);
      });
      ws.on('close', () => {
        clearTimeout(timer);
        if (me && !left && me.ws === ws) this.away(roomId, me);
      });
    });
  }

  /**
   * Checks a join and seats the peer; null (and the socket closed) when refused.
   * @param {Socket} ws @param {string} roomId @param {Record<string, any>} f
   * @returns {Peer | null}
   */
  join(ws, roomId, f) {
    const who = this.admit(roomId, f);
    if ('error' in who) {
      refuse(ws, who.error, who.code);
      return null;
    }
    const peerId = String(f.peerId);
    let room = this.rooms.get(roomId);
    if (!room) this.rooms.set(roomId, (room = new Map()));
    const existing = room.get(peerId);
    if (existing && (existing.role !== who.role || existing.sub !== who.sub)) {
      refuse(ws, 'peer id in use', CLOSE.refused);
      return null;
    }
    /** @type {Peer} */
    let peer;
    if (existing) {
      peer = existing;
      if (peer.awayTimer) clearTimeout(peer.awayTimer);
      peer.awayTimer = null;
      const old = peer.ws;
      peer.ws = ws;
      // a second socket for the same peer takes over; the first one goes quietly
      if (old && old !== ws) old.close(CLOSE.replaced, 'replaced by a newer connection');
    } else {
      const key = `${roomId}|${peerId}`;
      if (!this.streams.has(key)) this.streams.set(key, crypto.randomUUID());
      peer = { peerId, role: who.role, streamId: /** @type {string} */ (this.streams.get(key)), sub: who.sub, ws, awayTimer: null };
      room.set(peerId, peer);
      this.broadcast(roomId, peerId, { type: 'peer-joined', peerId, role: peer.role, streamId: peer.streamId });
    }
    const peers = [...room.values()].filter((p) => p !== peer).map((p) => ({ peerId: p.peerId, role: p.role, streamId: p.streamId }));
    send(ws, { type: 'joined', peerId, streamId: peer.streamId, role: peer.role, resumed: Boolean(existing), peers });
    return peer;
  }

  /**
   * Who may join: a room token signed by this stand-in for this room, not expired, held by the
   * call's member or by an attorney who accepted the call, while the call is on.
   * @param {string} roomId @param {Record<string, any>} f
   * @returns {{role: Role, sub: string} | {error: string, code: number}}
   */
  admit(roomId, f) {
    const bad = (/** @type {string} */ error) => ({ error, code: CLOSE.refused });
    if (typeof f.peerId !== 'string' || !PEER_ID.test(f.peerId)) return bad('peerId must be 1 to 128 letters, digits or -_.:');
    if (typeof f.token !== 'string' || !f.token) return bad('token required');
    const claims = verifyJwt(f.token, this.world.config.secret);
    if (!claims) return bad('invalid token');
    if (typeof claims.exp !== 'number' || claims.exp * 1000 <= this.world.now()) return bad('token is expired');
    if (claims.room !== roomId) return bad('token is for another room');
    const { state } = this.world;
    const call = state.calls.by('videoRoomId', roomId)[0];
    if (!call) return bad('unknown room');
    if (call.status !== 'in_progress') return bad('the call has ended');
    const sub = String(claims.sub ?? '');
    /** @type {Role} */
    const role = claims.role === 'member' ? 'member' : 'attorney';
    const allowed = role === 'member'
      ? sub === call.fromUserId
      : state.assignments.by('callId', call.id).some((a) => a.status === 'ACCEPTED' && a.attorneyId === sub);
    if (!allowed) return bad('not a party to this call');
    if ((this.blocked.get(`${roomId}|${role}`) ?? 0) > this.world.now()) return { error: 'network unreachable', code: CLOSE.unreachable };
    return { role, sub };
  }

  /** @param {Socket} ws @param {string} roomId @param {Peer} me @param {Record<string, any>} f */
  onFrame(ws, roomId, me, f) {
    const err = (/** @type {string} */ message) => send(ws, { type: 'error', message });
    switch (f.type) {
      case 'offer':
      case 'answer':
      case 'candidate': {
        const target = typeof f.to === 'string' ? this.rooms.get(roomId)?.get(f.to) : undefined;
        if (!target || target === me) return err(`unknown peer ${JSON.stringify(f.to)}`);
        if (!target.ws) return err(`peer ${target.peerId} is away`);
        if (f.type === 'candidate' ? !f.candidate || typeof f.candidate !== 'object' : typeof f.sdp !== 'string') {
          return err(`${f.type} without ${f.type === 'candidate' ? 'candidate' : 'sdp'}`);
        }
        const body = f.type === 'candidate' ? { candidate: f.candidate } : { sdp: f.sdp };
        return send(target.ws, { type: f.type, to: target.peerId, ...body, from: me.peerId });
      }
      case 'signal': {
        if (f.signalType !== 'asr') return err(`unknown signalType ${JSON.stringify(f.signalType)}`);
        if (typeof f.data !== 'string') return err('data must be a string');
        if (Buffer.byteLength(f.data) > MAX_ASR_BYTES) return err('data above 8 KiB');
        this.broadcast(roomId, me.peerId, { type: 'signal', signalType: 'asr', data: f.data, from: me.peerId });
        return;
      }
      case 'join':
        return err('already joined');
      default:
        return err(`unknown type ${JSON.stringify(f.type)}`);
    }
  }

  /** Sends a frame to every connected peer of the room but one. @param {string} roomId @param {string} exceptPeerId @param {unknown} frame */
  broadcast(roomId, exceptPeerId, frame) {
    let n = 0;
    for (const p of this.rooms.get(roomId)?.values() ?? []) {
      if (p.peerId !== exceptPeerId && p.ws && p.ws.readyState === p.ws.OPEN) {
        send(p.ws, frame);
        n += 1;
      }
    }
    return n;
  }

  /** The peer hung up on purpose. @param {string} roomId @param {Peer} peer */
  leave(roomId, peer) {
    this.remove(roomId, peer, 'clientDisconnected');
    if (peer.role === 'member') this.opts.onMemberLeave?.(roomId);
  }

  /** The socket went without "leave": the slot waits for the peer to come back. @param {string} roomId @param {Peer} peer */
  away(roomId, peer) {
    peer.ws = null;
    peer.awayTimer = setTimeout(() => this.remove(roomId, peer, 'networkDisconnected'), this.opts.awayMs);
    peer.awayTimer.unref();
  }

  /** @param {string} roomId @param {Peer} peer @param {'clientDisconnected' | 'networkDisconnected'} reason */
  remove(roomId, peer, reason) {
    const room = this.rooms.get(roomId);
    if (!room || room.get(peer.peerId) !== peer) return;
    if (peer.awayTimer) clearTimeout(peer.awayTimer);
    room.delete(peer.peerId);
    this.broadcast(roomId, peer.peerId, { type: 'peer-left', peerId: peer.peerId, streamId: peer.streamId, reason });
    if (room.size === 0) this.rooms.delete(roomId);
  }

  /**
   * A simulated network drop: the role's sockets close without "leave" (code 4000) and its joins
   * are refused for `ms`.
   * @param {string} roomId @param {Role} role @param {number} ms
   */
  drop(roomId, role, ms) {
    if (ms > 0) this.blocked.set(`${roomId}|${role}`, this.world.now() + ms);
    let n = 0;
    for (const p of this.rooms.get(roomId)?.values() ?? []) {
      if (p.role === role && p.ws) {
        p.ws.close(CLOSE.dropped, 'network drop');
        n += 1;
      }
    }
    return n;
  }

  /** Connected member peers of a room. @param {string} roomId */
  members(roomId) {
    return [...this.rooms.get(roomId)?.values() ?? []].filter((p) => p.role === 'member');
  }

  /**
   * The member says something: one caption from each of the room's connected member peers, as
   * the member page would send it. Returns how many peers heard it.
   * @param {string} roomId @param {string} text @param {string} lang
   */
  speak(roomId, text, lang) {
    let n = 0;
    for (const m of this.members(roomId)) {
      if (!m.ws) continue;
      const data = JSON.stringify({ text, streamId: m.streamId, lang });
      n += this.broadcast(roomId, m.peerId, { type: 'signal', signalType: 'asr', data, from: m.peerId });
    }
    return n;
  }

  /**
   * Tells the simulated member page(s) of the room to do something (only the stand-in's own page
   * understands these frames). Returns how many sockets were told.
   * @param {string} roomId @param {Record<string, unknown>} command
   */
  command(roomId, command) {
    let n = 0;
    for (const m of this.members(roomId)) {
      if (m.ws) {
        send(m.ws, { type: 'command', ...command });
        n += 1;
      }
    }
    return n;
  }

  /** Removes the room's member peers as if they had left, for a member page that did not answer. @param {string} roomId */
  forceMemberLeave(roomId) {
    const list = this.members(roomId);
    for (const m of list) {
      const ws = m.ws;
      this.remove(roomId, m, 'clientDisconnected');
      ws?.close(1000, 'left');
    }
    return list.length;
  }

  /** Resolves once the room has no member peer, or after `ms`. @param {string} roomId @param {number} ms */
  async memberGone(roomId, ms) {
    const until = Date.now() + ms;
    while (this.members(roomId).length && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
    return this.members(roomId).length === 0;
  }

  list() {
    return [...this.rooms.entries()].map(([roomId, room]) => ({
      roomId, peers: [...room.values()].map((p) => ({ peerId: p.peerId, role: p.role, streamId: p.streamId, away: !p.ws })),
    }));
  }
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
