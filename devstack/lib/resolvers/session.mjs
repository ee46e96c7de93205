// @ts-check
// Sign-in, one-time codes, passwords, token renewal, session status, sign-out,
// and the account lookups that go with them.
import crypto from 'node:crypto';
import { gqlError, bearerError, trim } from '../util.mjs';
import { signedIn, staff } from '../world.mjs';

export const WRONG_PASSWORD = 'Invalid email or password';
export const BAD_CODE = 'That code is not correct or has expired.';
export const SHORT_PASSWORD = 'Your password must be at least 8 characters.';
const OTP_TTL_MS = 10 * 60_000;
const OTP_MAX_TRIES = 5;

/** @param {string} p */
function checkLength(p) {
  if (String(p).trim().length < 8) throw gqlError(SHORT_PASSWORD, 'WEAK_PASSWORD');
}

/** @type {import('../schema.mjs').ResolverMap} */
export const sessionResolvers = {
  Mutation: {
    login(_, { input }, ctx) {
      const { world } = ctx;
      const user = world.auth.userByEmail(input.email);
      if (!user || !world.auth.checkPassword(user, input.password)) throw gqlError(WRONG_PASSWORD, 'INVALID_CREDENTIALS');
      return world.auth.signIn(user);
    },
    requestLoginOtp(_, { email }, ctx) {
      const { world } = ctx;
      const user = world.auth.userByEmail(email);
      // An unknown address gets the same answer, so the form does not reveal who has an account.
      if (user) {
        const code = String(crypto.randomInt(0, 1_000_000)).padStart(6, '0');
        world.state.otps.set(user.email.toLowerCase(), { email: user.email, code, sentAt: world.now(), tries: 0 });
        ctx.log?.(`devstack: one-time code for ${user.email}: ${code}`);
      }
      return { sent: true };
    },
    verifyLoginOtp(_, { email, code }, ctx) {
      const { world } = ctx;
      const key = trim(email).toLowerCase();
      const entry = world.state.otps.get(key);
      const user = world.auth.userByEmail(key);
      if (!entry || !user || world.now() - entry.sentAt > OTP_TTL_MS) throw gqlError(BAD_CODE, 'INVALID_OTP');
      if (entry.code !== trim(code)) {
        entry.tries += 1;
        if (entry.tries >= OTP_MAX_TRIES) world.state.otps.delete(key);
        throw gqlError(BAD_CODE, 'INVALID_OTP');
      }
      world.state.otps.delete(key);
      return world.auth.signIn(user);
    },
    resetPassword(_, { newPassword }, ctx) {
      const { user } = signedIn(ctx);
      checkLength(newPassword);
      ctx.world.auth.setPassword(user, newPassword);
      return true;
    },
    setPassword(_, { newPassword }, ctx) {
      const { user } = signedIn(ctx);
      if (user.passwordHash) throw gqlError('A password is already set for this account.', 'PASSWORD_ALREADY_SET');
      checkLength(newPassword);
      ctx.world.auth.setPassword(user, newPassword);
      return true;
    },
    refreshToken(_, { input }, ctx) {
      return ctx.world.auth.refresh(input.refreshToken);
    },
    logout(_, __, ctx) {
      const a = ctx.authResult();
      // An expired token still names its session; signing out ends it either way.
      const session = a.ok ? a.session : a.session;
      if (!session) throw bearerError(a.message, a.code);
      if (session.status === 'active') {
        session.status = 'revoked';
        session.reason = 'logout';
      }
      const user = ctx.world.state.users.get(session.userId);
      if (user) {
        const p = ctx.world.state.presence.get(ctx.world.attorneyIdOf(user));
        if (p) p.state = 'offline';
      }
      return true;
    },
  },
  Query: {
    mySessionStatus(_, __, ctx) {
      const a = ctx.authResult();
      if (a.ok) return { status: 'active', reason: null };
      // A superseded or revoked session still learns why, as long as its token is otherwise good.
      if (a.code === 'SESSION_REVOKED' && a.session) return { status: a.session.status, reason: a.session.reason || null };
      throw bearerError(a.message, a.code);
    },
    user(_, { id }, ctx) {
      const { user } = signedIn(ctx);
      const { world } = ctx;
      const target = world.state.users.get(trim(id)) ?? null;
      if (target?.id === user.id) return world.userView(target);
      if (!world.isStaff(user)) throw gqlError('You are not allowed to read other accounts.', 'FORBIDDEN');
      return world.userView(target);
    },
    partnerAttorneyByUser(_, { userId }, ctx) {
      const { user } = signedIn(ctx);
      const { world } = ctx;
      if (trim(userId) !== user.id && !world.isStaff(user)) throw gqlError('You are not allowed to read other accounts.', 'FORBIDDEN');
      const target = world.state.users.get(trim(userId));
      return target ? world.partnerView(world.partnerOf(target)) : null;
    },
    partnerAttorney(_, { id }, ctx) {
      staff(ctx);
      return ctx.world.partnerView(ctx.world.state.partnerAttorneys.get(trim(id)) ?? null);
    },
    partnerAttorneysByOrganization(_, { organizationId }, ctx) {
      const { user } = staff(ctx);
      if (trim(organizationId) !== user.organizationID) throw gqlError('You are not allowed to list another organisation.', 'FORBIDDEN');
      return [...ctx.world.state.partnerAttorneys.values()].filter((p) => p.organizationID === user.organizationID).map((p) => ctx.world.partnerView(p));
    },
    partnerAttorneysByIds(_, { ids }, ctx) {
      staff(ctx);
      return ids.map((/** @type {string} */ id) => ctx.world.state.partnerAttorneys.get(trim(id))).filter(Boolean).map((/** @type {any} */ p) => ctx.world.partnerView(p));
    },
  },
};
