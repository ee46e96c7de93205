// @ts-check
// Organisation settings and the client error audit trail.
import { gqlError, trim } from '../util.mjs';
import { staff, signedIn } from '../world.mjs';

const MAX_CLIENT_ERRORS = 1000;
/** Byte limits of a client error's texts: the client's own, with room for the cause's prefixes. */
const FIELD_LIMITS = { reference: 64, kind: 64, where: 512, what: 512, shown: 512, cause: 4096 + 256, app: 64, version: 64, channel: 64, platform: 64 };

/** @param {any} ctx */
function orgOf(ctx) {
  const { user } = staff(ctx);
  return ctx.world.state.orgs.get(user.organizationID) ?? null;
}

/** @type {import('../schema.mjs').ResolverMap} */
export const orgResolvers = {
  Query: {
    adminMediaAssetsByOrganization(_, { organizationId }, ctx) {
      const { user } = staff(ctx);
      if (trim(organizationId) !== user.organizationID) throw gqlError('You are not allowed to read another organisation\'s settings.', 'FORBIDDEN');
      return ctx.world.state.mediaAssets.filter((/** @type {any} */ m) => m.organizationId === user.organizationID)
        .map((/** @type {any} */ m) => ({ ...m, filePath: m.filePath ? ctx.world.url(m.filePath) : m.filePath }));
    },
    consultantInactivityDurationSeconds: (_, __, ctx) => orgOf(ctx)?.inactivityDurationSeconds ?? null,
    consultantInactivityAlertMessage: (_, __, ctx) => orgOf(ctx)?.inactivityAlertMessage ?? null,
    consultantInactivityAlertDurationSeconds: (_, __, ctx) => orgOf(ctx)?.inactivityAlertDurationSeconds ?? null,
  },
  Mutation: {
    recordClientError(_, { input }, ctx) {
      const { user } = signedIn(ctx);
      const reference = trim(input.reference);
      if (!reference) throw gqlError('A client error needs its reference.', 'BAD_USER_INPUT');
      const tooLong = Object.entries(FIELD_LIMITS).find(([k, max]) => typeof input[k] === 'string' && Buffer.byteLength(input[k]) > max);
      if (tooLong) throw gqlError(`The client error's ${tooLong[0]} is longer than ${tooLong[1]} bytes.`, 'BAD_USER_INPUT');
      // every filing is kept as it came, so that a test sees a reference filed twice
      const errors = ctx.world.state.clientErrors;
      errors.push({
        reference, app: input.app, version: input.version, channel: input.channel, platform: input.platform,
        kind: input.kind ?? null, where: input.where ?? null, what: input.what ?? null, shown: input.shown ?? null,
        cause: input.cause, subject: user.id, at: ctx.world.now(),
      });
      if (errors.length > MAX_CLIENT_ERRORS) errors.splice(0, errors.length - MAX_CLIENT_ERRORS);
      return true;
    },
  },
};
