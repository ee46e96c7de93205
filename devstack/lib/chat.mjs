// @ts-check
// The team chat: message store, conversations, read marks, the REST paths
// under /api/attorney-chat and /api/chat, the WebSocket /ws/attorney-chat, and
// the simulated colleague who answers a message when its recipient is away.
import { WebSocketServer } from 'ws';
import { iso, newId, trim } from './util.mjs';
import { sendJson, readBody, parseJson, parseMultipart } from './http.mjs';

export const MAX_FILE_BYTES = 26_214_400;
export const MAX_FILES = 5;
const ZWSP = '\u200b';

/** The conversation id of two users: both ids in ascending order joined by "_". @param {string} a @param {string} b */
export const convoIdOf = (a, b) => [a, b].sort().join('_');

/** What the colleague says back, in turn; a question gets its own answer. */
const REPLIES = [
  { body: 'Got it, thanks! 👍' },
  { body: '<b>On it.</b> I will check the queue and get back to you.', format: 'html' },
  { body: `${ZWSP}[sticker]🤝` },
  { body: 'Sure, give me a minute.' },
];
const ANSWER = { body: 'Good question. Let me check and come back to you in a minute.' };

/** @typedef {import('ws').WebSocket & {session?: any, stalled?: boolean}} ChatSocket */

/** @param {string} html */
const plainText = (html) => html.replace(/<[^>]*>/g, ' ').replace(/&nbsp;/g, ' ').replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>');

/** A storage key as a URL path: each segment escaped. @param {string} key */
const storagePath = (key) => `/storage/${key.split('/').map(encodeURIComponent).join('/')}`;

export class Chat {
  /** @param {import('./world.mjs').World} world */
  constructor(world) {
    this.world = world;
    /** @type {Map<string, Set<ChatSocket>>} userId -> open sockets */
    this.sockets = new Map();
    /** @type {Set<NodeJS.Timeout>} the colleague's pending replies */
    this.pending = new Set();
    /** @type {Set<import('node:stream').Duplex>} upgrades held unanswered */
    this.held = new Set();
    this.wss = new WebSocketServer({ noServer: true, maxPayload: 1024 * 1024 });
    this.pinger = setInterval(() => this.pingAll(), world.config.wsPing * 1000);
    this.pinger.unref();
  }

  close() {
    clearInterval(this.pinger);
    for (const t of this.pending) clearTimeout(t);
    this.pending.clear();
    for (const s of this.held) s.destroy();
    this.held.clear();
    for (const set of this.sockets.values()) for (const ws of set) ws.terminate();
    this.wss.close();
  }

  pingAll() {
    for (const set of this.sockets.values()) {
      for (const ws of set) {
        if (ws.stalled) continue;
        if (ws.session && ws.session.status !== 'active') ws.close(4001, 'session ended');
        else ws.ping();
      }
    }
  }

  /** @param {string} id a user id or a partner-attorney id */
  resolveUser(id) {
    const u = this.world.userOfAttorney(trim(id));
    return u && this.world.isStaff(u) ? u : null;
  }

  /** @param {string} userId */
  isConnected(userId) {
    return [...(this.sockets.get(userId) ?? [])].some((ws) => ws.readyState === ws.OPEN);
  }

  /**
   * Sends a frame (an object, or text sent as it is) to every open, unstalled socket of the user.
   * @param {string} userId @param {unknown} frame
   */
  push(userId, frame) {
    const text = typeof frame === 'string' ? frame : JSON.stringify(frame);
    let n = 0;
    for (const ws of this.sockets.get(userId) ?? []) {
      if (ws.readyState === ws.OPEN && !ws.stalled) { ws.send(text); n += 1; }
    }
    return n;
  }

  /**
   * Open sockets of one user (all users when absent).
   * @param {string | null} userId
   */
  socketsOf(userId) {
    if (userId) return [...(this.sockets.get(userId) ?? [])];
    return [...this.sockets.values()].flatMap((s) => [...s]);
  }

  /**
   * Drops the user's sockets: a close handshake with `code`, else the TCP connection cut.
   * @param {string | null} userId @param {number} [code]
   */
  drop(userId, code) {
    const list = this.socketsOf(userId);
    for (const ws of list) {
      if (code) ws.close(code, 'closed by the stand-in');
      else ws.terminate();
    }
    return list.length;
  }

  /**
   * A stalled socket stays open but goes silent both ways: no pings, no frames, nothing read.
   * @param {string | null} userId @param {boolean} stalled
   */
  stall(userId, stalled) {
    const list = this.socketsOf(userId);
    for (const ws of list) {
      ws.stalled = stalled;
      const raw = /** @type {any} */ (ws)._socket;
      if (stalled) raw?.pause(); else raw?.resume();
    }
    return list.length;
  }

  /**
   * Takes an upgrade request and never answers it: the client's handshake time-out has to end it.
   * @param {import('node:stream').Duplex} socket
   */
  hold(socket) {
    this.held.add(socket);
    socket.on('close', () => this.held.delete(socket));
  }

  /** @param {any} m */
  view(m) {
    /** @type {Record<string, any>} */
    const out = { msgId: m.msgId, convoId: convoIdOf(m.from, m.to), from: m.from, to: m.to, body: m.body, createdAt: m.createdAt };
    for (const k of ['format', 'replyToMsgId', 'replyToFrom', 'replyToSnippet', 'forwardedFrom', 'groupTitle', 'attachmentKey', 'attachmentName', 'attachmentType']) {
      if (m[k]) out[k] = m[k];
    }
    if (m.attachmentSize) out.attachmentSize = m.attachmentSize;
    if (m.attachmentKey) out.attachmentUrl = this.world.url(storagePath(m.attachmentKey));
    if (m.attachments?.length) out.attachments = m.attachments.map((/** @type {any} */ a) => ({ ...a, url: this.world.url(storagePath(a.key)) }));
    return out;
  }

  /**
   * Stores a message and delivers it to both parties as a "message" frame.
   * @param {string} from @param {string} to @param {Record<string, any>} fields
   */
  post(from, to, fields) {
    const { state } = this.world;
    const at = this.world.now();
    state.chatSeq = (state.chatSeq ?? 0) + 1;
    // createdAt has whole seconds and can tie; seq keeps the order
    /** @type {Record<string, any>} */
    const m = { msgId: newId(), from, to, createdAt: iso(at), at, seq: state.chatSeq, ...fields };
    state.chat.push(m);
    const frame = { type: 'message', message: this.view(m) };
    this.push(from, frame);
    if (to !== from) this.push(to, frame);
    return m;
  }

  /**
   * Marks `peer`'s messages to `me` as read and tells both sides.
   * @param {string} me @param {string} peer
   */
  markRead(me, peer) {
    const { state } = this.world;
    state.chatReads.set(`${me}|${peer}`, state.chatSeq ?? 0);
    const frame = { type: 'read', convoId: convoIdOf(me, peer), by: me, peer, at: iso(this.world.now()) };
    this.push(me, frame);
    this.push(peer, frame);
  }

  /** @param {string} me */
  mine(me) {
    return this.world.state.chat.filter((/** @type {any} */ m) => m.from === me || m.to === me).sort((/** @type {any} */ a, /** @type {any} */ b) => a.seq - b.seq);
  }

  /**
   * The simulated colleague: a message to someone with no open chat socket is read and answered
   * after the configured delay, so the demo shows a live conversation.
   * @param {any} m a message just sent by a connected user
   */
  colleagueAnswers(m) {
    const delay = this.world.config.chatReplyMs;
    if (!delay || m.from === m.to || this.isConnected(m.to)) return;
    const timer = setTimeout(() => {
      this.pending.delete(timer);
      if (this.isConnected(m.to)) return;
      this.markRead(m.to, m.from);
      const { state } = this.world;
      const text = m.format === 'html' ? plainText(String(m.body)) : String(m.body);
      state.chatReplyTurn = (state.chatReplyTurn ?? 0) + 1;
      const reply = text.includes('?') ? ANSWER : REPLIES[(state.chatReplyTurn - 1) % REPLIES.length];
      this.post(m.to, m.from, { ...reply });
    }, delay);
    timer.unref();
    this.pending.add(timer);
  }

  /**
   * Handles /api/attorney-chat/* and /api/chat/*; false for other paths.
   * @param {import('node:http').IncomingMessage} req @param {import('node:http').ServerResponse} res @param {URL} url
   * @param {any} me the authenticated user
   */
  async handleRest(req, res, url, me) {
    const p = url.pathname;
    // URLSearchParams decodes the escaped values ("&", "#", "%", non-ASCII)
    const q = url.searchParams;
    const { world } = this;
    const get = req.method === 'GET';
    if (p === '/api/attorney-chat/conversations' && get) {
      /** @type {Map<string, any>} */
      const byPeer = new Map();
      const all = this.mine(me.id);
      for (const m of all) byPeer.set(m.from === me.id ? m.to : m.from, m);
      const conversations = [...byPeer.entries()].map(([peer, last]) => {
        const readSeq = world.state.chatReads.get(`${me.id}|${peer}`) ?? 0;
        const unread = all.filter((/** @type {any} */ m) => m.from === peer && m.to === me.id && m.seq > readSeq).length;
        return { convoId: convoIdOf(me.id, peer), peerId: peer, lastBody: last.body, lastFrom: last.from, lastAt: last.createdAt, unread };
      }).sort((a, b) => b.lastAt.localeCompare(a.lastAt));
      return sendJson(res, 200, { conversations }), true;
    }
    if (p === '/api/attorney-chat/messages' && get) {
      const peer = this.resolveUser(q.get('peer') ?? '');
      if (!peer) return sendJson(res, 400, { error: 'unknown peer' }), true;
      const limit = Math.min(Math.max(Math.floor(Number(q.get('limit'))) || 20, 1), 200);
      let all = this.mine(me.id).filter((/** @type {any} */ m) => m.from === peer.id || m.to === peer.id);
      const beforeAt = q.get('beforeCreatedAt');
      const beforeId = q.get('beforeMsgId');
      if (beforeAt && beforeId) {
        const cursor = all.findIndex((/** @type {any} */ m) => m.msgId === beforeId);
        all = cursor >= 0 ? all.slice(0, cursor) : all.filter((/** @type {any} */ m) => m.createdAt < beforeAt);
      }
      const pageRows = all.slice(Math.max(0, all.length - limit));
      return sendJson(res, 200, { messages: pageRows.map((/** @type {any} */ m) => this.view(m)), hasMore: all.length > pageRows.length }), true;
    }
    if (p === '/api/attorney-chat/search' && get) {
      const text = (q.get('q') ?? '').trim().toLocaleLowerCase();
      const limit = Math.min(Math.max(Math.floor(Number(q.get('limit'))) || 50, 1), 100);
      const peerParam = trim(q.get('peer'));
      const peer = peerParam ? this.resolveUser(peerParam) : null;
      if (peerParam && !peer) return sendJson(res, 400, { error: 'unknown peer' }), true;
      const hits = this.mine(me.id).filter((/** @type {any} */ m) => {
        if (!text || (peer && m.from !== peer.id && m.to !== peer.id)) return false;
        const body = m.format === 'html' ? plainText(String(m.body)) : String(m.body);
        return `${body}\n${m.attachmentName ?? ''}`.toLocaleLowerCase().includes(text);
      }).reverse().slice(0, limit);
      return sendJson(res, 200, { messages: hits.map((/** @type {any} */ m) => this.view(m)) }), true;
    }
    if (p === '/api/attorney-chat/presence' && get) {
      const online = [...this.sockets.keys()].filter((id) => this.isConnected(id));
      return sendJson(res, 200, { online }), true;
    }
    if (p === '/api/chat/roster' && get) {
      const peers = [...world.state.users.values()].filter((u) => u.id !== me.id && world.isStaff(u) && u.organizationID === me.organizationID).map((u) => {
        const pa = world.partnerOf(u);
        const profile = [...world.state.profiles.values()].find((x) => x.userID === u.id);
        const support = world.hasRole(u, 'support') && !world.hasRole(u, 'attorney');
        return {
          id: u.id, name: u.displayName, email: u.email, role: u.roles[0] ?? '', kind: support ? 'support' : 'attorney',
          avatarUrl: profile?.profileImageURL ?? '', online: this.isConnected(u.id), altIds: pa ? [pa.id] : [],
        };
      });
      return sendJson(res, 200, { peers }), true;
    }
    if (p === '/api/attorney-chat/read' && req.method === 'POST') {
      const body = parseJson(await readBody(req));
      const peer = this.resolveUser(body?.peer ?? '');
      if (!peer) return sendJson(res, 400, { error: 'unknown peer' }), true;
      this.markRead(me.id, peer.id);
      return sendJson(res, 200, { ok: true }), true;
    }
    if (p === '/api/attorney-chat/attachment' && get) {
      const key = q.get('key') ?? '';
      const owned = this.mine(me.id).some((/** @type {any} */ m) => m.attachmentKey === key || m.attachments?.some((/** @type {any} */ a) => a.key === key));
      if (!owned || !world.state.files.has(key)) return sendJson(res, 404, { error: 'attachment not found' }), true;
      return sendJson(res, 200, { url: world.url(storagePath(key)) }), true;
    }
    if (p === '/api/attorney-chat/upload' && req.method === 'POST') {
      const cap = MAX_FILES * (MAX_FILE_BYTES + 4096) + 65536;
      const raw = await readBody(req, cap);
      if (raw.length > cap) return sendJson(res, 413, { error: 'upload too large' }), true;
      const parts = parseMultipart(raw, String(req.headers['content-type'] ?? ''));
      if (!parts) return sendJson(res, 400, { error: 'expected multipart/form-data' }), true;
      const to = this.resolveUser(parts.find((x) => x.name === 'to' && x.filename === null)?.data.toString('utf8') ?? '');
      const files = parts.filter((x) => x.name === 'file' && x.filename !== null);
      if (!to) return sendJson(res, 400, { error: 'unknown recipient' }), true;
      if (files.length === 0) return sendJson(res, 400, { error: 'no file' }), true;
      if (files.length > MAX_FILES) return sendJson(res, 400, { error: `up to ${MAX_FILES} files at once` }), true;
      if (files.some((f) => f.data.length > MAX_FILE_BYTES)) return sendJson(res, 413, { error: 'file larger than 25 MB' }), true;
      const stored = files.map((f) => {
        // only the base name counts, whatever folder a client put before it
        const name = String(f.filename).split(/[\\/]/).pop() || 'file';
        const key = `chat/${newId()}/${name.replace(/[^A-Za-z0-9._-]+/g, '_').replace(/^\.+/, '_')}`;
        const type = f.contentType === 'application/octet-stream' ? guessType(name) : f.contentType;
        world.state.files.set(key, { contentType: type, data: f.data });
        return { key, name, size: f.data.length, type };
      });
      const fields = stored.length === 1
        ? { body: stored[0].name, attachmentKey: stored[0].key, attachmentName: stored[0].name, attachmentSize: stored[0].size, attachmentType: stored[0].type }
        : { body: `${stored.length} files`, groupTitle: `${stored.length} files`, attachments: stored };
      const m = this.post(me.id, to.id, fields);
      this.colleagueAnswers(m);
      return sendJson(res, 200, { message: this.view(m) }), true;
    }
    return false;
  }

  /**
   * Accepts /ws/attorney-chat upgrades. The token comes in the Authorization header (bare or
   * after "Bearer "), else in `?token=`.
   * @param {import('node:http').IncomingMessage} req @param {import('node:stream').Duplex} socket @param {Buffer} head
   * @param {URL} url @param {(entry: any) => void} logWs
   * @param {{closeAtOnce?: number}} [opts] accept the upgrade, then close with this code at once
   */
  upgrade(req, socket, head, url, logWs, opts = {}) {
    const header = trim(req.headers.authorization);
    const a = this.world.auth.authenticate(header || (url.searchParams.get('token') ?? ''));
    logWs({ kind: 'ws', method: 'GET', path: url.pathname, subject: a.ok ? a.user.id : a.user?.id ?? null, via: header ? 'header' : 'query' });
    if (!a.ok || !this.world.isStaff(a.user)) {
      const status = a.ok ? '403 Forbidden' : '401 Unauthorized';
      socket.end(`HTTP/1.1 ${status}\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n${JSON.stringify({ error: a.ok ? 'forbidden' : a.message })}`);
      return;
    }
    const user = a.user;
    this.wss.handleUpgrade(req, socket, head, (ws) => {
      const sock = /** @type {ChatSocket} */ (ws);
      sock.on('error', () => {});
      if (opts.closeAtOnce) {
        sock.close(opts.closeAtOnce, 'closed at once by the stand-in');
        return;
      }
      sock.session = a.session;
      if (!this.sockets.has(user.id)) this.sockets.set(user.id, new Set());
      this.sockets.get(user.id)?.add(sock);
      sock.on('close', () => this.sockets.get(user.id)?.delete(sock));
      sock.on('message', (data) => { if (!sock.stalled) this.onFrame(sock, user, data.toString()); });
    });
  }

  /** @param {import('ws').WebSocket} ws @param {any} user @param {string} text */
  onFrame(ws, user, text) {
    const err = (/** @type {string} */ message) => ws.send(JSON.stringify({ type: 'error', message }));
    const f = parseJson(Buffer.from(text));
    if (!f || typeof f !== 'object' || Array.isArray(f)) return err('frame is not a JSON object');
    if (f.op !== 'send') return err(`unknown op ${JSON.stringify(f.op)}`);
    const to = this.resolveUser(String(f.to ?? ''));
    const body = typeof f.body === 'string' ? f.body : '';
    if (!to) return err('unknown recipient');
    if (!body.trim()) return err('empty message');
    /** @type {Record<string, any>} */
    const fields = { body };
    for (const k of ['format', 'replyToMsgId', 'replyToFrom', 'replyToSnippet', 'forwardedFrom']) if (typeof f[k] === 'string' && f[k]) fields[k] = f[k];
    this.colleagueAnswers(this.post(user.id, to.id, fields));
  }
}

/** @param {string} name */
function guessType(name) {
  const ext = name.toLowerCase().split('.').pop() ?? '';
  return /** @type {Record<string, string>} */ ({
    pdf: 'application/pdf', png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp',
    txt: 'text/plain', log: 'text/plain', csv: 'text/csv', json: 'application/json', xml: 'application/xml',
    doc: 'application/msword', heic: 'image/heic',
    docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
    xls: 'application/vnd.ms-excel', xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  })[ext] ?? 'application/octet-stream';
}
