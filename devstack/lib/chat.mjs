// @ts-check
// The team chat: message store, conversations, read markers, the REST paths
// under /api/attorney-chat and /api/chat, and the WebSocket /ws/attorney-chat.
import { WebSocketServer } from 'ws';
import { stableId, iso, newId, trim } from './util.mjs';
import { sendJson, readBody, parseJson, parseMultipart } from './http.mjs';

export const MAX_FILE_BYTES = 26_214_400;
export const MAX_FILES = 5;

/** @param {string} a @param {string} b */
export const convoIdOf = (a, b) => stableId(`convo:${[a, b].sort().join('|')}`);

export class Chat {
  /** @param {import('./world.mjs').World} world */
  constructor(world) {
    this.world = world;
    /** @type {Map<string, Set<import('ws').WebSocket & {session?: any}>>} userId -> open sockets */
    this.sockets = new Map();
    this.wss = new WebSocketServer({ noServer: true, maxPayload: 1024 * 1024 });
    this.pinger = setInterval(() => this.pingAll(), world.config.wsPing * 1000);
    this.pinger.unref();
  }

  close() {
    clearInterval(this.pinger);
    for (const set of this.sockets.values()) for (const ws of set) ws.terminate();
    this.wss.close();
  }

  pingAll() {
    for (const set of this.sockets.values()) {
      for (const ws of set) {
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

  /** @param {string} userId @param {unknown} frame */
  push(userId, frame) {
    const text = JSON.stringify(frame);
    let n = 0;
    for (const ws of this.sockets.get(userId) ?? []) {
      if (ws.readyState === ws.OPEN) { ws.send(text); n += 1; }
    }
    return n;
  }

  /** @param {any} m */
  view(m) {
    /** @type {Record<string, any>} */
    const out = { msgId: m.msgId, convoId: convoIdOf(m.from, m.to), from: m.from, to: m.to, body: m.body, createdAt: m.createdAt };
    for (const k of ['format', 'replyToMsgId', 'replyToFrom', 'replyToSnippet', 'forwardedFrom', 'groupTitle', 'attachmentKey', 'attachmentName', 'attachmentType']) {
      if (m[k]) out[k] = m[k];
    }
    if (m.attachmentSize) out.attachmentSize = m.attachmentSize;
    if (m.attachmentKey) out.attachmentUrl = this.world.url(`/storage/${m.attachmentKey}`);
    if (m.attachments?.length) out.attachments = m.attachments.map((/** @type {any} */ a) => ({ ...a, url: this.world.url(`/storage/${a.key}`) }));
    return out;
  }

  /**
   * Stores a message and delivers it to both parties as a "message" frame.
   * @param {string} from @param {string} to @param {Record<string, any>} fields
   */
  post(from, to, fields) {
    /** @type {Record<string, any>} */
    const m = { msgId: newId(), from, to, createdAt: iso(this.world.now()), ...fields };
    // whole seconds can tie; keep history in insertion order
    m.seq = (this.world.state.chatSeq = (this.world.state.chatSeq ?? 0) + 1);
    this.world.state.chat.push(m);
    const frame = { type: 'message', message: this.view(m) };
    this.push(from, frame);
    if (to !== from) this.push(to, frame);
    return m;
  }

  /** @param {string} me */
  mine(me) {
    return this.world.state.chat.filter((/** @type {any} */ m) => m.from === me || m.to === me);
  }

  /**
   * Handles /api/attorney-chat/* and /api/chat/*; false for other paths.
   * @param {import('node:http').IncomingMessage} req @param {import('node:http').ServerResponse} res @param {URL} url
   * @param {any} me the authenticated user
   */
  async handleRest(req, res, url, me) {
    const p = url.pathname;
    const q = url.searchParams;
    const { world } = this;
    const get = req.method === 'GET';
    if (p === '/api/attorney-chat/conversations' && get) {
      /** @type {Map<string, any>} */
      const byPeer = new Map();
      for (const m of this.mine(me.id)) byPeer.set(m.from === me.id ? m.to : m.from, m);
      const conversations = [...byPeer.entries()].map(([peer, last]) => {
        const readAt = world.state.chatReads.get(`${me.id}|${peer}`) ?? 0;
        const unread = this.mine(me.id).filter((/** @type {any} */ m) => m.from === peer && Date.parse(m.createdAt) > readAt).length;
        return { convoId: convoIdOf(me.id, peer), peerId: peer, lastBody: last.body, lastFrom: last.from, lastAt: last.createdAt, unread };
      }).sort((a, b) => b.lastAt.localeCompare(a.lastAt));
      return sendJson(res, 200, { conversations }), true;
    }
    if (p === '/api/attorney-chat/messages' && get) {
      const peer = this.resolveUser(q.get('peer') ?? '');
      if (!peer) return sendJson(res, 400, { error: 'unknown peer' }), true;
      const limit = Math.min(Math.max(Number(q.get('limit')) || 20, 1), 200);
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
      const text = (q.get('q') ?? '').trim().toLowerCase();
      const limit = Math.min(Math.max(Number(q.get('limit')) || 50, 1), 100);
      const peer = q.get('peer') ? this.resolveUser(q.get('peer') ?? '') : null;
      const hits = this.mine(me.id).filter((/** @type {any} */ m) => text && String(m.body).toLowerCase().includes(text)
        && (!peer || m.from === peer.id || m.to === peer.id)).reverse().slice(0, limit);
      return sendJson(res, 200, { messages: hits.map((/** @type {any} */ m) => this.view(m)) }), true;
    }
    if (p === '/api/attorney-chat/presence' && get) {
      const online = [...this.sockets.entries()].filter(([, s]) => s.size > 0).map(([id]) => id);
      return sendJson(res, 200, { online }), true;
    }
    if (p === '/api/chat/roster' && get) {
      const peers = [...world.state.users.values()].filter((u) => u.id !== me.id && world.isStaff(u) && u.organizationID === me.organizationID).map((u) => {
        const pa = world.partnerOf(u);
        const profile = [...world.state.profiles.values()].find((x) => x.userID === u.id);
        const support = world.hasRole(u, 'support') && !world.hasRole(u, 'attorney');
        return {
          id: u.id, name: u.displayName, email: u.email, role: u.roles[0] ?? '', kind: support ? 'support' : 'attorney',
          avatarUrl: profile?.profileImageURL ?? '', online: (this.sockets.get(u.id)?.size ?? 0) > 0, altIds: pa ? [pa.id] : [],
        };
      });
      return sendJson(res, 200, { peers }), true;
    }
    if (p === '/api/attorney-chat/read' && req.method === 'POST') {
      const body = parseJson(await readBody(req));
      const peer = this.resolveUser(body?.peer ?? '');
      if (!peer) return sendJson(res, 400, { error: 'unknown peer' }), true;
      const now = world.now();
      world.state.chatReads.set(`${me.id}|${peer.id}`, now);
      const frame = { type: 'read', convoId: convoIdOf(me.id, peer.id), by: me.id, peer: peer.id, at: iso(now) };
      this.push(me.id, frame);
      this.push(peer.id, frame);
      return sendJson(res, 200, { ok: true }), true;
    }
    if (p === '/api/attorney-chat/attachment' && get) {
      const key = q.get('key') ?? '';
      const owned = this.mine(me.id).some((/** @type {any} */ m) => m.attachmentKey === key || m.attachments?.some((/** @type {any} */ a) => a.key === key));
      if (!owned || !world.state.files.has(key)) return sendJson(res, 404, { error: 'attachment not found' }), true;
      return sendJson(res, 200, { url: world.url(`/storage/${key}`) }), true;
    }
    if (p === '/api/attorney-chat/upload' && req.method === 'POST') {
      const raw = await readBody(req, MAX_FILES * (MAX_FILE_BYTES + 4096) + 65536);
      const parts = parseMultipart(raw, String(req.headers['content-type'] ?? ''));
      if (!parts) return sendJson(res, 400, { error: 'expected multipart/form-data' }), true;
      const to = this.resolveUser(parts.find((x) => x.name === 'to' && x.filename === null)?.data.toString('utf8') ?? '');
      const files = parts.filter((x) => x.name === 'file' && x.filename !== null);
      if (!to) return sendJson(res, 400, { error: 'unknown recipient' }), true;
      if (files.length === 0) return sendJson(res, 400, { error: 'no file' }), true;
      if (files.length > MAX_FILES) return sendJson(res, 400, { error: `up to ${MAX_FILES} files at once` }), true;
      if (files.some((f) => f.data.length > MAX_FILE_BYTES)) return sendJson(res, 413, { error: 'file larger than 25 MB' }), true;
      const stored = files.map((f) => {
        const key = `chat/${newId()}/${String(f.filename).replace(/[^A-Za-z0-9._ -]+/g, '_')}`;
        const type = f.contentType === 'application/octet-stream' ? guessType(String(f.filename)) : f.contentType;
        world.state.files.set(key, { contentType: type, data: f.data });
        return { key, name: String(f.filename), size: f.data.length, type };
      });
      const fields = stored.length === 1
        ? { body: stored[0].name, attachmentKey: stored[0].key, attachmentName: stored[0].name, attachmentSize: stored[0].size, attachmentType: stored[0].type }
        : { body: `${stored.length} files`, groupTitle: `${stored.length} files`, attachments: stored };
      const m = this.post(me.id, to.id, fields);
      return sendJson(res, 200, { message: this.view(m) }), true;
    }
    return false;
  }

  /**
   * Accepts /ws/attorney-chat?token=... upgrades.
   * @param {import('node:http').IncomingMessage} req @param {import('node:stream').Duplex} socket @param {Buffer} head
   * @param {URL} url @param {(entry: any) => void} logWs
   */
  upgrade(req, socket, head, url, logWs) {
    const a = this.world.auth.authenticate(url.searchParams.get('token') ?? '');
    logWs({ kind: 'ws', method: 'GET', path: url.pathname, subject: a.ok ? a.user.id : a.user?.id ?? null });
    if (!a.ok || !this.world.isStaff(a.user)) {
      const status = a.ok ? '403 Forbidden' : '401 Unauthorized';
      socket.end(`HTTP/1.1 ${status}\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n${JSON.stringify({ error: a.ok ? 'forbidden' : a.message })}`);
      return;
    }
    const user = a.user;
    this.wss.handleUpgrade(req, socket, head, (ws) => {
      const sock = /** @type {import('ws').WebSocket & {session?: any}} */ (ws);
      sock.session = a.session;
      if (!this.sockets.has(user.id)) this.sockets.set(user.id, new Set());
      this.sockets.get(user.id)?.add(sock);
      sock.on('close', () => this.sockets.get(user.id)?.delete(sock));
      sock.on('error', () => {});
      sock.on('message', (data) => this.onFrame(sock, user, data.toString()));
    });
  }

  /** @param {import('ws').WebSocket} ws @param {any} user @param {string} text */
  onFrame(ws, user, text) {
    const err = (/** @type {string} */ message) => ws.send(JSON.stringify({ type: 'error', message }));
    const f = parseJson(Buffer.from(text));
    if (!f || typeof f !== 'object') return err('frame is not a JSON object');
    if (f.op !== 'send') return err(`unknown op ${JSON.stringify(f.op)}`);
    const to = this.resolveUser(String(f.to ?? ''));
    const body = typeof f.body === 'string' ? f.body : '';
    if (!to) return err('unknown recipient');
    if (!body.trim()) return err('empty message');
    /** @type {Record<string, any>} */
    const fields = { body };
    for (const k of ['format', 'replyToMsgId', 'replyToFrom', 'replyToSnippet', 'forwardedFrom']) if (typeof f[k] === 'string' && f[k]) fields[k] = f[k];
    this.post(user.id, to.id, fields);
  }
}

/** @param {string} name */
function guessType(name) {
  const ext = name.toLowerCase().split('.').pop() ?? '';
  return /** @type {Record<string, string>} */ ({
    pdf: 'application/pdf', png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp',
    txt: 'text/plain', csv: 'text/csv', doc: 'application/msword', heic: 'image/heic',
    docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
    xls: 'application/vnd.ms-excel', xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  })[ext] ?? 'application/octet-stream';
}
