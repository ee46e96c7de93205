// @ts-check
// The stand-in's one in-memory world: the seeded store, the session keeper,
// the clock, and the lookups every area shares (who is the attorney behind a
// login, which ids a login owns, how stored records look on the wire).
import crypto from 'node:crypto';
import { EventEmitter } from 'node:events';
import { Auth } from './auth.mjs';
import { buildSeed, demoPassword } from '../seed.mjs';
import { iso, gqlError, bearerError, trim } from './util.mjs';

/**
 * @typedef {{port: number, host: string, tokenTtl: number, refreshTtl: number, ringEvery: number,
 *   ringTimeout: number, presenceTtl: number, wsPing: number, chatReplyMs: number, control: boolean, secret: Buffer,
 *   secretFromEnv: boolean, password: string, quiet: boolean}} Config
 */

export class World {
  /** @param {Config} config */
  constructor(config) {
    this.config = config;
    this.baseUrl = `http://127.0.0.1:${config.port}`;
    /** @type {() => number} */
    this.now = () => Date.now();
    /** "call" events ({type: "accepted" | "ended", call}), "callback" events ({type: "finalised", callback}) and "reset", for the parts that follow calls */
    this.events = new EventEmitter();
    this.reset();
  }

  /** Back to the seed: every session, call and message made since start is forgotten. */
  reset() {
    this.auth = new Auth(/** @type {any} */ (null), {
      secret: this.config.secret, tokenTtl: this.config.tokenTtl, refreshTtl: this.config.refreshTtl, now: () => this.now(),
    });
    this.state = buildSeed({ now: this.now(), setPassword: (u, p) => this.auth.setPassword(u, p), password: this.config.password });
    this.auth.state = this.state;
    this.events?.emit('reset');
  }

  /** @param {string} path an absolute path on this server */
  url(path) {
    return /^https?:\/\//.test(path) ? path : `${this.baseUrl}${path.startsWith('/') ? '' : '/'}${path}`;
  }

  /** @param {any} user */
  partnerOf(user) {
    for (const pa of this.state.partnerAttorneys.values()) if (pa.userID === user.id) return pa;
    return null;
  }

  /** The attorney id a login acts as: its partner-attorney id, else its user id. @param {any} user */
  attorneyIdOf(user) {
    return this.partnerOf(user)?.id ?? user.id;
  }

  /** Every id under which a login may act as an attorney. @param {any} user */
  attorneyIdsOf(user) {
    const pa = this.partnerOf(user);
    return pa ? [user.id, pa.id] : [user.id];
  }

  /** The user behind an attorney id (partner-attorney id or user id). @param {string} attorneyId */
  userOfAttorney(attorneyId) {
    const pa = this.state.partnerAttorneys.get(attorneyId);
    return this.state.users.get(pa ? pa.userID : attorneyId) ?? null;
  }

  /** @param {string} attorneyId */
  attorneyName(attorneyId) {
    return this.userOfAttorney(attorneyId)?.displayName ?? '';
  }

  /** Canonical attorney id for any id of an attorney. @param {string} id */
  canonicalAttorney(id) {
    const u = this.userOfAttorney(id);
    return u ? this.attorneyIdOf(u) : id;
  }

  /** @param {any} user @param {string} role */
  hasRole(user, role) {
    return user.roles.some((/** @type {string} */ r) => r.trim().toLowerCase() === role);
  }

  /** @param {any} user */
  isStaff(user) {
    return this.hasRole(user, 'attorney') || this.hasRole(user, 'support');
  }

  /** Online attorneys (canonical ids): presence "online" refreshed within the presence lifetime. */
  onlineAttorneys() {
    const out = [];
    const cutoff = this.now() - this.config.presenceTtl * 1000;
    for (const p of this.state.presence.values()) {
      if (p.state === 'online' && p.updatedAt >= cutoff) out.push(p.attorneyId);
    }
    return out;
  }

  /** @param {number | null | undefined} ms */
  t(ms) {
    return typeof ms === 'number' ? iso(ms) : null;
  }

  /** @param {any} rec */
  recordingView(rec) {
    return {
      ...rec, createdAt: typeof rec.createdAt === 'number' ? iso(rec.createdAt) : rec.createdAt,
      vonageRecordingUrl: rec.vonageRecordingUrl ? this.url(rec.vonageRecordingUrl) : rec.vonageRecordingUrl,
      playbackUrl: rec.playbackUrl ? this.url(rec.playbackUrl) : rec.playbackUrl,
    };
  }

  /** @param {any} call */
  callView(call) {
    if (!call) return null;
    return {
      ...call,
      startedAt: this.t(call.startedAt), answeredAt: this.t(call.answeredAt), endedAt: this.t(call.endedAt),
      createdAt: this.t(call.createdAt),
      recordings: call.recordings.length ? call.recordings.map((/** @type {any} */ r) => this.recordingView(r)) : null,
      attorneyAssignments: () => this.state.assignments.by('callId', call.id)
        .sort((a, b) => a.assignedAt - b.assignedAt).map((a) => this.assignmentView(a)),
    };
  }

  /** @param {any} a */
  assignmentView(a) {
    return {
      ...a, assignedAt: this.t(a.assignedAt), acceptedAt: this.t(a.acceptedAt), releasedAt: this.t(a.releasedAt),
      call: () => this.callView(this.state.calls.get(a.callId)),
    };
  }

  /** @param {any} user */
  userView(user) {
    if (!user) return null;
    return {
      id: user.id, email: user.email, displayName: user.displayName, phoneE164: user.phoneE164, countryISO2: user.countryISO2,
      hasPassword: Boolean(user.passwordHash), organizationID: user.organizationID,
      organization: () => {
        const org = user.organizationID ? this.state.orgs.get(user.organizationID) : null;
        return org ? { id: org.id, name: org.name } : null;
      },
    };
  }

  /** @param {string} id */
  jurisdictionView(id) {
    return id ? this.state.jurisdictions.get(id) ?? null : null;
  }

  /** @param {any} t */
  incidentTypeView(t) {
    return t ? { id: t.id, code: t.code, translations: t.translations } : null;
  }

  /** @param {any} pa */
  partnerView(pa) {
    return pa ? { ...pa, jurisdictions: () => pa.jurisdictionIds.map((/** @type {string} */ j) => this.state.jurisdictions.get(j)).filter(Boolean) } : null;
  }

  /** @param {any} c */
  caseView(c) {
    if (!c) return null;
    return {
      id: c.id, title: c.title, status: c.status, incidentTypeID: c.incidentTypeId, createdAt: c.createdAt,
      incidentType: () => this.incidentTypeView(this.state.incidentTypes.find((/** @type {any} */ t) => t.id === c.incidentTypeId)),
      user: () => this.userView(this.state.users.get(c.userId)),
      jurisdiction: () => this.jurisdictionView(c.jurisdictionId),
    };
  }

  /** A short random token-like text for third-party credentials. @param {string} prefix */
  fakeCredential(prefix) {
    return `${prefix}-${crypto.randomBytes(18).toString('base64url')}`;
  }
}

/**
 * Resolver guard: the signed-in login, or a GraphQL error the client reacts to.
 * @param {any} ctx
 * @returns {{user: any, session: any}}
 */
export function signedIn(ctx) {
  const a = ctx.authResult();
  if (!a.ok) throw bearerError(a.message, a.code);
  return a;
}

/**
 * Resolver guard: a signed-in attorney or support user.
 * @param {any} ctx
 */
export function staff(ctx) {
  const a = signedIn(ctx);
  if (!ctx.world.isStaff(a.user)) throw gqlError('You are not allowed to use the attorney desktop.', 'FORBIDDEN');
  return a;
}

/**
 * Resolver guard: a signed-in attorney; `attorneyId`, when given, must be one of the login's own ids.
 * @param {any} ctx
 * @param {unknown} [attorneyId]
 */
export function attorney(ctx, attorneyId) {
  const a = signedIn(ctx);
  /** @type {World} */
  const world = ctx.world;
  if (!world.hasRole(a.user, 'attorney')) throw gqlError('You are not allowed to do this: it needs an attorney sign-in.', 'FORBIDDEN');
  if (attorneyId !== undefined) {
    const id = trim(attorneyId);
    if (!world.attorneyIdsOf(a.user).some((x) => x.toLowerCase() === id.toLowerCase())) {
      throw gqlError('You are not allowed to act for another attorney.', 'FORBIDDEN');
    }
  }
  return { ...a, attorneyId: world.attorneyIdOf(a.user), ids: world.attorneyIdsOf(a.user) };
}

/**
 * Resolver guard for reads of one's own lists: any staff login, for an id that is its own
 * (a support login polls its queue too and simply has nothing in it).
 * @param {any} ctx
 * @param {unknown} attorneyId
 */
export function ownLists(ctx, attorneyId) {
  const a = staff(ctx);
  /** @type {World} */
  const world = ctx.world;
  const id = trim(attorneyId);
  if (!world.attorneyIdsOf(a.user).some((x) => x.toLowerCase() === id.toLowerCase())) {
    throw gqlError('You are not allowed to read another attorney\'s calls.', 'FORBIDDEN');
  }
  return { ...a, attorneyId: world.attorneyIdOf(a.user), ids: world.attorneyIdsOf(a.user) };
}

export { demoPassword };
