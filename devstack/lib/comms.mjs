// @ts-check
// The comms service's REST paths: voice tokens, caption registration and
// translation, call context, member documents; chat paths go to chat.mjs.
import crypto from 'node:crypto';
import { signJwt } from './jwt.mjs';
import { sendJson, readBody, parseJson } from './http.mjs';
import { newId, trim } from './util.mjs';

const VOICE_APP_ID = 'devstack-voice-app';
/** Voice tokens live at most an hour, whatever lifetime is asked for. */
export const MAX_VOICE_TTL = 3600;

/**
 * The lifetime to sign a voice token for: the asked one, at most an hour; an hour when none,
 * none above 0, or something unreadable is asked for.
 * @param {string | null} asked
 */
export function voiceTtl(asked) {
  const n = Math.floor(Number(asked));
  if (!asked || !Number.isFinite(n) || n <= 0) return MAX_VOICE_TTL;
  return Math.min(MAX_VOICE_TTL, n);
}

/** A few caption phrases, so translated captions read as a translation. */
const PHRASES = /** @type {Record<string, Record<string, string>>} */ ({
  es: { hello: 'hola', yes: 'sí', no: 'no', officer: 'agente', car: 'coche', license: 'licencia', please: 'por favor', thank: 'gracias', you: 'usted' },
  fr: { hello: 'bonjour', yes: 'oui', no: 'non', officer: 'agent', car: 'voiture', license: 'permis', please: "s'il vous plaît", thank: 'merci', you: 'vous' },
});

/**
 * A stand-in translation: known words are swapped, the rest kept, and the target language marked.
 * @param {string} text @param {string} source @param {string} target
 */
export function translate(text, source, target) {
  const t = trim(target).toLowerCase().split(/[-_]/)[0];
  const s = trim(source).toLowerCase().split(/[-_]/)[0];
  if (!t || t === s) return text;
  const dict = PHRASES[t];
  const words = text.split(/(\s+)/).map((w) => {
    const key = w.toLowerCase().replace(/[^a-z]/g, '');
    return dict && dict[key] ? dict[key] : w;
  });
  return `[${t}] ${words.join('')}`;
}

export class Comms {
  /**
   * @param {import('./world.mjs').World} world
   * @param {import('./chat.mjs').Chat} chat
   */
  constructor(world, chat) {
    this.world = world;
    this.chat = chat;
  }

  /**
   * @param {import('node:http').IncomingMessage} req @param {import('node:http').ServerResponse} res @param {URL} url
   * @param {import('./auth.mjs').AuthResult} auth
   */
  async handle(req, res, url, auth) {
    const { world } = this;
    if (!auth.ok) return sendJson(res, 401, { error: auth.message, code: auth.code });
    const me = auth.user;
    if (!world.isStaff(me)) return sendJson(res, 403, { error: 'forbidden' });
    if (await this.chat.handleRest(req, res, url, me)) return;
    const p = url.pathname;
    // query values arrive percent-encoded; URLSearchParams decodes them (never split the query by hand)
    const q = url.searchParams;
    const own = world.attorneyIdsOf(me);
    const isAttorney = world.hasRole(me, 'attorney');
    const ttl = voiceTtl(q.get('ttl_seconds'));
    const iat = Math.floor(world.now() / 1000);

    if (p === '/api/voice/jwt' && req.method === 'GET') {
      // the identity is bound to the bearer: one may only get a token for oneself
      const identity = trim(q.get('identity'));
      if (!identity) return sendJson(res, 400, { error: 'identity required' });
      if (!isAttorney || !own.includes(identity)) return sendJson(res, 403, { error: 'identity does not belong to the signed-in user' });
      const token = signJwt({ typ: 'voice', identity, sub: me.id, iat, exp: iat + ttl, jti: crypto.randomUUID() }, world.config.secret);
      return sendJson(res, 200, { token, identity, expiresIn: ttl });
    }
    if (p === '/api/vonage/voice/jwt' && req.method === 'GET') {
      const user = trim(q.get('user'));
      if (!user) return sendJson(res, 400, { error: 'user required' });
      if (!isAttorney || !own.includes(user)) return sendJson(res, 403, { error: 'user does not belong to the signed-in user' });
      const token = signJwt({ typ: 'voice', application_id: VOICE_APP_ID, sub: user, iat, exp: iat + ttl, jti: crypto.randomUUID() }, world.config.secret);
      return sendJson(res, 200, { token, applicationId: VOICE_APP_ID, expiresIn: ttl });
    }
    if (p === '/api/vonage/translation/register' && req.method === 'POST') {
      const body = parseJson(await readBody(req));
      if (!body || !trim(body.sessionId) || !trim(body.streamId)) return sendJson(res, 400, { error: 'sessionId and streamId required' });
      const callId = newId();
      world.state.translations.set(callId, { sessionId: body.sessionId, streamId: body.streamId, lang: body.lang ?? '', userId: me.id });
      return sendJson(res, 200, { callId });
    }
    if (p === '/api/vonage/translation/unregister' && req.method === 'POST') {
      const body = parseJson(await readBody(req));
      const reg = world.state.translations.get(trim(body?.callId));
      if (!reg) return sendJson(res, 404, { error: 'registration not found' });
      if (reg.userId !== me.id) return sendJson(res, 403, { error: 'forbidden' });
      world.state.translations.delete(trim(body?.callId));
      return sendJson(res, 200, { ok: true });
    }
    if (p === '/api/translate' && req.method === 'POST') {
      const body = parseJson(await readBody(req));
      if (!body || typeof body.text !== 'string') return sendJson(res, 400, { error: 'text required' });
      return sendJson(res, 200, { text: translate(body.text, String(body.source ?? ''), String(body.target ?? '')) });
    }
    if (p === '/api/calls/context' && req.method === 'GET') {
      const call = world.state.calls.get(trim(q.get('callId')));
      if (!call) return sendJson(res, 404, { error: 'call not found' });
      return sendJson(res, 200, { callId: call.id, caseId: call.caseId ?? '' });
    }
    if (p === '/api/calls/member-documents' && req.method === 'GET') {
      const call = world.state.calls.get(trim(q.get('callId')));
      if (!call) return sendJson(res, 404, { error: 'call not found' });
      const docs = world.state.documents.get(call.fromUserId) ?? { documents: [], fields: [] };
      return sendJson(res, 200, {
        documents: docs.documents.map((/** @type {any} */ d) => {
          const { storageKey, ...rest } = d;
          return { ...rest, url: world.url(`/storage/${storageKey}`) };
        }),
        fields: docs.fields,
      });
    }
    return sendJson(res, 404, { error: 'not found' });
  }
}
