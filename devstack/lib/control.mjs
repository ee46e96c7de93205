// @ts-check
// /__control/*: test hooks, present only when the stand-in runs with --control.
import { sendJson, readBody, parseJson } from './http.mjs';
import { ACTIONS, SOCKET_ACTIONS, CHAT_SOCKET_PATH } from './faults.mjs';
import { knownFields } from './schema.mjs';
import { hangUpUnanswered, endCallByMember } from './calls.mjs';
import { trim } from './util.mjs';
import { OUTCOMES } from './voice.mjs';

const HELP = {
  'POST /__control/faults': '{operation | path, count?, action: status|error|reset|delay|close|stall, status?, body?, message?, code?, delayMs?}',
  'GET /__control/faults': 'pending faults',
  'DELETE /__control/faults': 'clear every fault',
  'POST /__control/tokens/expire': '{userId | email}: access tokens of the user expire now',
  'POST /__control/tokens/revoke': '{userId | email, reason?}: sessions of the user are revoked',
  'POST /__control/calls': '{memberId?, attorneyIds?, ringSeconds?}: a member calls now',
  'POST /__control/calls/hangup': '{callId}: the member hangs up a waiting call',
  'GET /__control/offers?callId=&attorneyId=': 'every call offered to an attorney, with the offer time to the millisecond',
  'POST /__control/chat': '{to, frame} pushes a frame; {to, raw} pushes text as it is; {from, to, body, format?} sends a message',
  'POST /__control/chat/drop': '{userId | email?, code?}: closes the user\'s chat sockets (everyone\'s without a user); without code the connection is cut',
  'POST /__control/chat/stall': '{userId | email?, stalled?}: the sockets stay open but go silent both ways (stalled false: back to normal)',
  'POST /__control/feed': '{channel?, version, notes?, fileName?, content? | contentBase64?, sha256?, platforms?, absoluteUrl?, signed?}',
  'POST /__control/feed/release': '{dir, channel?}: serve <dir>/<channel>/latest.json and builds/* as scripts/release.mjs wrote them',
  'GET /__control/requests?since=SEQ': 'received requests',
  'DELETE /__control/requests': 'clear the request log',
  'GET /__control/otp?email=': 'the last one-time code sent to the address',
  'POST /__control/schema': '{disabled: ["Type.field", ...]} switches fields off (empty list: all on)',
  'GET /__control/users': 'seeded users with their attorney ids',
  'GET /__control/callbacks': 'call-backs, newest first, with their status and dial status',
  'GET /__control/client-errors?reference=&subject=': 'recorded client errors, oldest first (both filters optional)',
  'DELETE /__control/client-errors': 'forget the recorded client errors',
  'POST /__control/reset': 'back to the seed',
  'POST /__control/rtc/drop': '{roomId | callId, role: attorney|member, ms}: the role\'s signalling sockets close without leave (4000) and its joins are refused for ms',
  'GET /__control/rtc/rooms': 'video rooms and their peers',
  'POST /__control/rtc/signal': '{roomId | callId, text, lang?}: the room\'s member sends one caption now',
  'POST /__control/rtc/leave': '{callId}: the member hangs up a call in progress',
  'POST /__control/voice/next': '{outcome: answer|busy|decline|no-answer|fail, hangupAfterMs?, noAnswerMs?}: how the member\'s phone treats the next call-back',
  'POST /__control/voice/hangup': '{callSid?}: the member hangs up that call-back (the newest live one without callSid)',
  'GET /__control/voice/calls': 'call-backs on the voice line, newest first',
  'POST /__control/voice/ttl': '{seconds}: voice tokens signed from now on live at most that long (0: the normal hour)',
};

/** @param {unknown} v a number of milliseconds or seconds, when given */
const absentOrCount = (v) => v === undefined || (typeof v === 'number' && Number.isFinite(v) && v >= 0);

/** How long the control API waits for the member page to act on "leave" before doing it for it. */
const LEAVE_WAIT_MS = 3000;
const MAX_CAPTION = 2000;

export class Control {
  /**
   * @param {{world: import('./world.mjs').World, faults: import('./faults.mjs').Faults, log: import('./faults.mjs').RequestLog,
   *   gateway: import('./gateway.mjs').Gateway, chat: import('./chat.mjs').Chat, feed: import('./feed.mjs').Feed,
   *   sim: import('./simulator.mjs').Simulator, rtc: import('./rtc.mjs').Rtc, members: import('./members.mjs').Members,
   *   voice: import('./voice.mjs').Voice}} parts
   */
  constructor(parts) {
    this.p = parts;
    this.fields = knownFields();
  }

  /** @param {any} body */
  userOf(body) {
    const { world } = this.p;
    if (body?.userId) return world.userOfAttorney(trim(body.userId));
    if (body?.email) return world.auth.userByEmail(body.email);
    return null;
  }

  /**
   * The room a control request names, by `roomId` or by `callId`.
   * @param {any} body @returns {{roomId: string} | {status: number, error: string}}
   */
  roomOf(body) {
    if (typeof body?.roomId === 'string' && trim(body.roomId)) return { roomId: trim(body.roomId) };
    if (typeof body?.callId !== 'string' || !trim(body.callId)) return { status: 400, error: 'roomId or callId required' };
    const call = this.p.world.state.calls.get(trim(body.callId));
    if (!call?.videoRoomId) return { status: 404, error: 'unknown call' };
    return { roomId: call.videoRoomId };
  }

  /**
   * /__control/rtc/*: the video rooms' test hooks.
   * @param {string} route @param {any} body @param {import('node:http').ServerResponse} res
   */
  async rtcRoute(route, body, res) {
    const { world, rtc } = this.p;
    if (route === 'GET /__control/rtc/rooms') return sendJson(res, 200, { rooms: rtc.list() });
    if (route === 'POST /__control/rtc/leave') {
      const call = world.state.calls.get(trim(body.callId));
      if (!call) return sendJson(res, 404, { error: 'unknown call' });
      if (call.status !== 'in_progress') return sendJson(res, 409, { error: `the call is ${call.status}, not in progress` });
      // the member page hangs up itself when it is there; one that does not is taken out of the room
      const told = rtc.command(call.videoRoomId, { command: 'leave' });
      const byPage = told > 0 && (await rtc.memberGone(call.videoRoomId, LEAVE_WAIT_MS));
      if (!byPage) rtc.forceMemberLeave(call.videoRoomId);
      endCallByMember(world, call);
      return sendJson(res, 200, { callId: call.id, status: call.status, endReason: call.endReason, byPage });
    }
    const room = this.roomOf(body);
    if ('error' in room) return sendJson(res, room.status, { error: room.error });
    if (route === 'POST /__control/rtc/drop') {
      if (body.role !== 'attorney' && body.role !== 'member') return sendJson(res, 400, { error: 'role must be attorney or member' });
      const ms = Number(body.ms ?? 0);
      if (!Number.isFinite(ms) || ms < 0) return sendJson(res, 400, { error: 'ms must be a number of 0 or more' });
      return sendJson(res, 200, { dropped: rtc.drop(room.roomId, body.role, ms) });
    }
    if (route === 'POST /__control/rtc/signal') {
      if (typeof body.text !== 'string' || !body.text.trim() || body.text.length > MAX_CAPTION) {
        return sendJson(res, 400, { error: `text must be 1 to ${MAX_CAPTION} characters` });
      }
      const lang = typeof body.lang === 'string' && body.lang ? body.lang : 'es';
      return sendJson(res, 200, { sent: rtc.speak(room.roomId, body.text, lang) });
    }
    return sendJson(res, 404, { error: 'unknown control route', routes: Object.keys(HELP) });
  }

  /**
   * /__control/voice/*: the call-back line's test hooks.
   * @param {string} route @param {any} body @param {import('node:http').ServerResponse} res
   */
  voiceRoute(route, body, res) {
    const { voice } = this.p;
    switch (route) {
      case 'POST /__control/voice/next': {
        if (!OUTCOMES.includes(body.outcome)) return sendJson(res, 400, { error: `outcome must be one of ${OUTCOMES.join(', ')}` });
        if (!absentOrCount(body.hangupAfterMs) || !absentOrCount(body.noAnswerMs)) {
          return sendJson(res, 400, { error: 'hangupAfterMs and noAnswerMs must be numbers of 0 or more' });
        }
        voice.setNext({ outcome: body.outcome, hangupAfterMs: body.hangupAfterMs, noAnswerMs: body.noAnswerMs });
        return sendJson(res, 200, { ok: true });
      }
      case 'POST /__control/voice/hangup':
        if (body.callSid !== undefined && typeof body.callSid !== 'string') return sendJson(res, 400, { error: 'callSid must be a string' });
        return sendJson(res, 200, { hungUp: voice.hangup(trim(body.callSid) || undefined) });
      case 'GET /__control/voice/calls':
        return sendJson(res, 200, { calls: voice.list() });
      case 'POST /__control/voice/ttl': {
        const seconds = body.seconds ?? 0;
        if (!absentOrCount(seconds)) return sendJson(res, 400, { error: 'seconds must be a number of 0 or more' });
        voice.ttlCap = Math.floor(seconds);
        return sendJson(res, 200, { seconds: voice.ttlCap });
      }
      default:
        return sendJson(res, 404, { error: 'unknown control route', routes: Object.keys(HELP) });
    }
  }

  /**
   * @param {import('node:http').IncomingMessage} req @param {import('node:http').ServerResponse} res @param {URL} url
   */
  async handle(req, res, url) {
    const { world, faults, log, gateway, chat, feed, sim } = this.p;
    const route = `${req.method} ${url.pathname.replace(/\/+$/, '')}`;
    const body = req.method === 'POST' ? parseJson(await readBody(req)) ?? {} : {};
    if (route.includes(' /__control/rtc/')) return this.rtcRoute(route, body, res);
    if (route.includes(' /__control/voice/')) return this.voiceRoute(route, body, res);
    switch (route) {
      case 'GET /__control':
        return sendJson(res, 200, HELP);
      case 'POST /__control/faults': {
        if (!body.operation && !body.path) return sendJson(res, 400, { error: 'operation or path required' });
        if (!ACTIONS.includes(body.action)) return sendJson(res, 400, { error: `action must be one of ${ACTIONS.join(', ')}` });
        if (SOCKET_ACTIONS.includes(body.action) && body.path !== CHAT_SOCKET_PATH) {
          return sendJson(res, 400, { error: `${body.action} applies to the path ${CHAT_SOCKET_PATH} only` });
        }
        const f = faults.add({
          operation: body.operation, path: body.path, count: body.count, action: body.action, status: body.status,
          body: typeof body.body === 'string' ? body.body : body.body === undefined ? undefined : JSON.stringify(body.body),
          message: body.message, code: body.code, delayMs: body.delayMs,
        });
        return sendJson(res, 200, { fault: f });
      }
      case 'GET /__control/faults':
        return sendJson(res, 200, { faults: faults.list });
      case 'DELETE /__control/faults':
        faults.clear();
        return sendJson(res, 200, { ok: true });
      case 'POST /__control/tokens/expire':
      case 'POST /__control/tokens/revoke': {
        const user = this.userOf(body);
        if (!user) return sendJson(res, 404, { error: 'unknown user' });
        const sessions = route.endsWith('expire') ? world.auth.expireUser(user.id) : world.auth.revokeUser(user.id, body.reason || 'revoked');
        return sendJson(res, 200, { userId: user.id, sessions });
      }
      case 'POST /__control/calls': {
        try {
          const { call, assignments } = sim.ring({ memberId: body.memberId, attorneyIds: body.attorneyIds, ringSeconds: body.ringSeconds });
          return sendJson(res, 200, { callId: call.id, videoRoomId: call.videoRoomId, memberId: call.fromUserId, assignments: assignments.map((a) => ({ id: a.id, attorneyId: a.attorneyId })) });
        } catch (e) {
          return sendJson(res, 400, { error: /** @type {Error} */ (e).message });
        }
      }
      case 'POST /__control/calls/hangup': {
        const call = world.state.calls.get(trim(body.callId));
        if (!call) return sendJson(res, 404, { error: 'unknown call' });
        return sendJson(res, 200, { hungUp: hangUpUnanswered(world, call, 'caller_cancelled') });
      }
      case 'GET /__control/offers': {
        const callId = trim(url.searchParams.get('callId'));
        const attorneyId = trim(url.searchParams.get('attorneyId'));
        const who = attorneyId ? world.canonicalAttorney(attorneyId) : '';
        const offers = world.state.offers.filter((/** @type {any} */ o) => (!callId || o.callId === callId) && (!who || o.attorneyId === who));
        return sendJson(res, 200, { offers });
      }
      case 'POST /__control/chat': {
        if (body.frame !== undefined || typeof body.raw === 'string') {
          const to = world.userOfAttorney(trim(body.to));
          if (!to) return sendJson(res, 404, { error: 'unknown recipient' });
          return sendJson(res, 200, { delivered: chat.push(to.id, body.frame !== undefined ? body.frame : body.raw) });
        }
        const from = chat.resolveUser(body.from ?? '');
        const to = chat.resolveUser(body.to ?? '');
        if (!from || !to || typeof body.body !== 'string') return sendJson(res, 400, { error: 'from, to and body required' });
        const fields = { body: body.body, ...(typeof body.format === 'string' && body.format ? { format: body.format } : {}) };
        return sendJson(res, 200, { message: chat.view(chat.post(from.id, to.id, fields)) });
      }
      case 'POST /__control/chat/drop':
      case 'POST /__control/chat/stall': {
        const user = body.userId || body.email ? this.userOf(body) : null;
        if ((body.userId || body.email) && !user) return sendJson(res, 404, { error: 'unknown user' });
        const id = user?.id ?? null;
        if (route.endsWith('drop')) {
          const code = body.code === undefined ? 0 : Number(body.code);
          if (code && !(code === 1000 || (code >= 3000 && code <= 4999))) return sendJson(res, 400, { error: 'code must be 1000 or 3000 to 4999' });
          return sendJson(res, 200, { dropped: chat.drop(id, code) });
        }
        return sendJson(res, 200, { stalled: chat.stall(id, body.stalled !== false) });
      }
      case 'POST /__control/feed': {
        if (typeof body.version !== 'string' || !body.version) return sendJson(res, 400, { error: 'version required' });
        const content = typeof body.contentBase64 === 'string' ? Buffer.from(body.contentBase64, 'base64') : Buffer.from(String(body.content ?? `stand-in build ${body.version}\n`));
        try {
          const manifest = feed.publish({
            channel: body.channel, version: body.version, notes: body.notes, pubDate: body.pubDate,
            fileName: body.fileName || `quorvel-attorney-${body.version}.exe`, content, sha256: body.sha256, platforms: body.platforms, absoluteUrl: body.absoluteUrl,
            signed: body.signed !== false,
          });
          return sendJson(res, 200, { manifest });
        } catch (e) {
          return sendJson(res, 400, { error: /** @type {Error} */ (e).message });
        }
      }
      case 'POST /__control/feed/release': {
        try {
          return sendJson(res, 200, feed.serveRelease(body.dir, body.channel));
        } catch (e) {
          return sendJson(res, 400, { error: /** @type {Error} */ (e).message });
        }
      }
      case 'GET /__control/requests': {
        let rows = log.after(Number(url.searchParams.get('since')) || 0);
        const op = url.searchParams.get('operation');
        if (op) rows = rows.filter((r) => r.operation === op || r.operationName === op || r.fields?.includes(op));
        const path = url.searchParams.get('path');
        if (path) rows = rows.filter((r) => r.path === path);
        return sendJson(res, 200, { requests: rows, last: log.seq });
      }
      case 'DELETE /__control/requests':
        log.clear();
        return sendJson(res, 200, { ok: true });
      case 'GET /__control/otp': {
        const entry = world.state.otps.get(trim(url.searchParams.get('email')).toLowerCase());
        if (!entry) return sendJson(res, 404, { error: 'no code was sent to that address' });
        return sendJson(res, 200, { email: entry.email, code: entry.code, sentAt: new Date(entry.sentAt).toISOString() });
      }
      case 'GET /__control/schema':
        return sendJson(res, 200, { disabled: [...gateway.disabled] });
      case 'POST /__control/schema': {
        const list = Array.isArray(body.disabled) ? body.disabled.map(String) : null;
        if (!list) return sendJson(res, 400, { error: 'disabled must be a list of "Type.field"' });
        const unknown = list.filter((f) => !this.fields.has(f));
        if (unknown.length) return sendJson(res, 400, { error: `unknown fields: ${unknown.join(', ')}` });
        gateway.setDisabled(list);
        return sendJson(res, 200, { disabled: list });
      }
      case 'GET /__control/users':
        return sendJson(res, 200, {
          users: [...world.state.users.values()].map((u) => ({
            id: u.id, key: u.key, email: u.email, name: u.displayName, roles: u.roles, attorneyId: world.attorneyIdOf(u),
            partnerAttorneyId: world.partnerOf(u)?.id ?? null, organizationId: u.organizationID, phone: u.phoneE164, blocked: u.blocked,
          })),
        });
      case 'GET /__control/callbacks':
        return sendJson(res, 200, {
          callbacks: [...world.state.callbacks.values()]
            .sort((x, y) => y.createdAt - x.createdAt)
            .map((cb) => ({
              id: cb.id, originalCallId: cb.originalCallId, callbackCallId: cb.callbackCallId, attorneyId: cb.attorneyId,
              status: cb.status, dialStatus: cb.dialStatus, twilioCallSid: cb.twilioCallSid, createdAt: world.t(cb.createdAt),
            })),
        });
      case 'GET /__control/client-errors': {
        const reference = trim(url.searchParams.get('reference'));
        const subject = trim(url.searchParams.get('subject'));
        const errors = world.state.clientErrors.filter((/** @type {any} */ e) =>
          (!reference || e.reference === reference) && (!subject || e.subject === subject));
        return sendJson(res, 200, { errors });
      }
      case 'DELETE /__control/client-errors':
        world.state.clientErrors.length = 0;
        return sendJson(res, 200, { ok: true });
      case 'POST /__control/reset':
        world.reset();
        faults.clear();
        log.clear();
        gateway.setDisabled([]);
        return sendJson(res, 200, { ok: true });
      default:
        return sendJson(res, 404, { error: 'unknown control route', routes: Object.keys(HELP) });
    }
  }
}
