// @ts-check
// The comms service's REST paths: voice tokens, caption registration and
// translation, call context, member documents; chat paths go to chat.mjs.
import crypto from 'node:crypto';
import { signJwt } from './jwt.mjs';
import { sendJson, readBody, parseJson } from './http.mjs';
import { newId, trim } from './util.mjs';
import { voiceUrl } from './voice.mjs';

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

/**
 * A few caption phrases per target language, so translated captions read as a translation:
 * English to Spanish and French, and the simulated member's Spanish to English. Keys of
 * several words win over their single words ("por favor" is "please", not "for favour").
 */
const PHRASES = /** @type {Record<string, Record<string, string>>} */ ({
  es: { hello: 'hola', yes: 'sí', no: 'no', officer: 'agente', car: 'coche', license: 'licencia', please: 'por favor', thank: 'gracias', you: 'usted' },
  fr: { hello: 'bonjour', yes: 'oui', no: 'non', officer: 'agent', car: 'voiture', license: 'permis', please: "s'il vous plaît", thank: 'merci', you: 'vous' },
  en: {
    hola: 'hello', 'buenos días': 'good morning', 'buenas tardes': 'good afternoon', sí: 'yes', no: 'no', 'no tengo': "I don't have",
    tengo: 'I have', necesito: 'I need', ayuda: 'help', 'por favor': 'please', gracias: 'thank you', agente: 'officer',
    policía: 'police', licencia: 'license', coche: 'car', 'me pidió': 'asked me for', pidió: 'asked for', el: 'the', la: 'the',
    mi: 'my', su: 'your', usted: 'you', en: 'in', por: 'for', está: 'is', aquí: 'here', me: 'me', multa: 'ticket',
  },
});
const MAX_PHRASE_WORDS = 3;

/** A lookup key: lower case, accents ignored. @param {string} w */
const keyOf = (w) => w.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
/** @type {Record<string, Map<string, string>>} */
const LOOKUP = Object.fromEntries(Object.entries(PHRASES).map(([lang, d]) => [lang, new Map(Object.entries(d).map(([k, v]) => [keyOf(k), v]))]));

/**
 * A stand-in translation: known words and phrases are swapped (punctuation and a leading capital
 * kept), the rest kept as they are, and the target language marked.
 * @param {string} text @param {string} source @param {string} target
 */
export function translate(text, source, target) {
  const t = trim(target).toLowerCase().split(/[-_]/)[0];
  const s = trim(source).toLowerCase().split(/[-_]/)[0];
  if (!t || t === s) return text;
  const dict = LOOKUP[t];
  // odd indices are words, even ones what lies between them
  const parts = text.split(/([\p{L}\p{M}']+)/u);
  let out = parts[0];
  for (let i = 1; i < parts.length; i += 2) {
    let n = dict ? Math.min(MAX_PHRASE_WORDS, (parts.length - i) / 2) : 1;
    for (; n > 1; n--) {
      const gaps = Array.from({ length: n - 1 }, (_, k) => parts[i + 2 * k + 1]);
      if (gaps.every((g) => /^\s+$/.test(g)) && dict?.has(keyOf(Array.from({ length: n }, (_, k) => parts[i + 2 * k]).join(' ')))) break;
    }
    const last = i + 2 * (Math.max(n, 1) - 1);
    const words = Array.from({ length: Math.max(n, 1) }, (_, k) => parts[i + 2 * k]).join(' ');
    const hit = dict?.get(keyOf(words));
    out += (hit ? keepCapital(parts[i], hit) : parts.slice(i, last + 1).join('')) + (parts[last + 1] ?? '');
    i = last;
  }
  return `[${t}] ${out}`;
}

/** @param {string} original @param {string} replacement */
function keepCapital(original, replacement) {
  const first = original.charAt(0);
  return first !== first.toLowerCase() ? replacement.charAt(0).toUpperCase() + replacement.slice(1) : replacement;
}

export class Comms {
  /**
   * @param {import('./world.mjs').World} world
   * @param {import('./chat.mjs').Chat} chat
   * @param {import('./voice.mjs').Voice} voice
   */
  constructor(world, chat, voice) {
    this.world = world;
    this.chat = chat;
    this.voice = voice;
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
    const ttl = this.voice.tokenTtl(voiceTtl(q.get('ttl_seconds')));
    const iat = Math.floor(world.now() / 1000);
    // the call-back line of this stand-in, on the port the request came in on (never the Host header)
    const loopback = voiceUrl(req.socket.localPort ?? world.config.port);

    if (p === '/api/voice/jwt' && req.method === 'GET') {
      // the identity is bound to the bearer: one may only get a token for oneself
      const identity = trim(q.get('identity'));
      if (!identity) return sendJson(res, 400, { error: 'identity required' });
      if (!isAttorney || !own.includes(identity)) return sendJson(res, 403, { error: 'identity does not belong to the signed-in user' });
      const token = signJwt({ typ: 'voice', identity, sub: me.id, iat, exp: iat + ttl, jti: crypto.randomUUID(), loopback }, world.config.secret);
      return sendJson(res, 200, { token, identity, expiresIn: ttl });
    }
    if (p === '/api/vonage/voice/jwt' && req.method === 'GET') {
      const user = trim(q.get('user'));
      if (!user) return sendJson(res, 400, { error: 'user required' });
      if (!isAttorney || !own.includes(user)) return sendJson(res, 403, { error: 'user does not belong to the signed-in user' });
      const token = signJwt({ typ: 'voice', application_id: VOICE_APP_ID, sub: user, iat, exp: iat + ttl, jti: crypto.randomUUID(), loopback }, world.config.secret);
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
