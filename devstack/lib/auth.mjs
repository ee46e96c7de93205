// @ts-check
// Accounts, sessions and tokens. Access tokens are HS256 JWTs carrying `sub`,
// `roles`, `sid` (the session) and `ver` (the session's access generation);
// refresh tokens are JWTs too, rotate on every use, and a reused refresh token
// revokes its whole session. A sign-in supersedes the user's older sessions.
import crypto from 'node:crypto';
import { signJwt, verifyJwt } from './jwt.mjs';
import { gqlError } from './util.mjs';

/**
 * @typedef {{id: string, userId: string, status: 'active'|'superseded'|'revoked', reason: string,
 *   refreshJti: string, accessVer: number, createdAt: number}} Session
 * @typedef {{ok: boolean, user?: any, session?: Session, claims?: Record<string, any>,
 *   message?: string, code?: string, status?: number}} AuthResult  ok with user, session and claims; else message, code, status
 */

export class Auth {
  /**
   * @param {any} state the store (users, sessions)
   * @param {{secret: Buffer, tokenTtl: number, refreshTtl: number, now: () => number}} opts
   */
  constructor(state, opts) {
    this.state = state;
    this.secret = opts.secret;
    this.tokenTtl = opts.tokenTtl;
    this.refreshTtl = opts.refreshTtl;
    this.now = opts.now;
    /** @type {Map<string, Session>} */
    this.sessions = new Map();
  }

  /** @param {string} email */
  userByEmail(email) {
    const e = String(email).trim().toLowerCase();
    for (const u of this.state.users.values()) if (u.email.toLowerCase() === e) return u;
    return null;
  }

  /** @param {string} password @param {string} salt */
  static hash(password, salt) {
    return crypto.scryptSync(password, salt, 32, { N: 2048 }).toString('hex');
  }

  /** @param {any} user @param {string} password */
  setPassword(user, password) {
    user.passwordSalt = crypto.randomBytes(8).toString('hex');
    user.passwordHash = Auth.hash(password, user.passwordSalt);
  }

  /** @param {any} user @param {string} password */
  checkPassword(user, password) {
    if (!user.passwordHash) return false;
    const got = Buffer.from(Auth.hash(password, user.passwordSalt), 'hex');
    return crypto.timingSafeEqual(got, Buffer.from(user.passwordHash, 'hex'));
  }

  /**
   * Starts a session for the user, superseding the user's other live sessions.
   * @param {any} user
   */
  signIn(user) {
    let otherSessionsRevoked = false;
    for (const s of this.sessions.values()) {
      if (s.userId === user.id && s.status === 'active') {
        s.status = 'superseded';
        s.reason = 'logged_in_elsewhere';
        otherSessionsRevoked = true;
      }
    }
    /** @type {Session} */
    const session = {
      id: crypto.randomUUID(), userId: user.id, status: 'active', reason: '',
      refreshJti: '', accessVer: 1, createdAt: this.now(),
    };
    this.sessions.set(session.id, session);
    return { ...this.issue(user, session), otherSessionsRevoked };
  }

  /** @param {any} user @param {Session} session */
  issue(user, session) {
    const iat = Math.floor(this.now() / 1000);
    session.refreshJti = crypto.randomUUID();
    const accessToken = signJwt({
      sub: user.id, roles: user.roles, sid: session.id, ver: session.accessVer,
      typ: 'access', jti: crypto.randomUUID(), iat, exp: iat + this.tokenTtl,
    }, this.secret);
    const refreshToken = signJwt({
      sub: user.id, sid: session.id, typ: 'refresh', jti: session.refreshJti, iat, exp: iat + this.refreshTtl,
    }, this.secret);
    return { accessToken, refreshToken, userID: user.id, roles: user.roles };
  }

  /**
   * Rotates a refresh token. Throws a GraphQL error the client reacts to.
   * @param {string} token
   */
  refresh(token) {
    const claims = verifyJwt(String(token ?? '').trim(), this.secret);
    if (!claims || claims.typ !== 'refresh') throw gqlError('invalid refresh token', 'UNAUTHENTICATED');
    const session = this.sessions.get(claims.sid);
    if (!session) throw gqlError('invalid refresh token', 'UNAUTHENTICATED');
    if (session.status !== 'active') throw this.revokedError(session);
    if (claims.jti !== session.refreshJti) {
      session.status = 'revoked';
      session.reason = 'refresh_token_reused';
      throw this.revokedError(session);
    }
    if (typeof claims.exp !== 'number' || claims.exp * 1000 <= this.now()) {
      throw gqlError('refresh token is expired', 'UNAUTHENTICATED');
    }
    const user = this.state.users.get(session.userId);
    if (!user) throw gqlError('invalid refresh token', 'UNAUTHENTICATED');
    return { ...this.issue(user, session), otherSessionsRevoked: false };
  }

  /** @param {Session} session */
  revokedError(session) {
    return gqlError(`session revoked: ${session.reason || 'revoked'}`, 'SESSION_REVOKED');
  }

  /**
   * Checks a bearer token. Superseded and revoked sessions fail with a text that
   * names the reason, so the client renews, fails, and signs out.
   * @param {string | undefined} header the Authorization header, with or without "Bearer "
   * @returns {AuthResult}
   */
  authenticate(header) {
    let token = String(header ?? '').trim();
    if (token.startsWith('Bearer ')) token = token.slice(7).trim();
    if (!token) return { ok: false, message: 'missing token', code: 'UNAUTHENTICATED', status: 401 };
    const claims = verifyJwt(token, this.secret);
    if (!claims || claims.typ !== 'access') return { ok: false, message: 'invalid token', code: 'UNAUTHENTICATED', status: 401 };
    const session = this.sessions.get(claims.sid);
    const user = this.state.users.get(claims.sub);
    if (!session || !user) return { ok: false, message: 'invalid token', code: 'UNAUTHENTICATED', status: 401 };
    if (typeof claims.exp !== 'number' || claims.exp * 1000 <= this.now() || claims.ver !== session.accessVer) {
      return { ok: false, message: 'token is expired', code: 'UNAUTHENTICATED', status: 401, session, user };
    }
    if (session.status !== 'active') {
      return {
        ok: false, message: `unauthorized: session revoked (${session.reason || session.status})`,
        code: 'SESSION_REVOKED', status: 401, session, user,
      };
    }
    return { ok: true, user, session, claims };
  }

  /** Makes every access token of the user expired; refresh tokens keep working. @param {string} userId */
  expireUser(userId) {
    let n = 0;
    for (const s of this.sessions.values()) if (s.userId === userId) { s.accessVer += 1; n += 1; }
    return n;
  }

  /** Revokes every live session of the user. @param {string} userId @param {string} reason */
  revokeUser(userId, reason) {
    let n = 0;
    for (const s of this.sessions.values()) {
      if (s.userId === userId && s.status === 'active') { s.status = 'revoked'; s.reason = reason; n += 1; }
    }
    return n;
  }
}
