// @ts-check
// Organisation settings and the client error audit trail.
import { gqlError, trim } from '../util.mjs';
import { staff, signedIn } from '../world.mjs';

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
      ctx.world.state.clientErrors.push({ ...input, subject: user.id, at: ctx.world.now() });
      if (ctx.world.state.clientErrors.length > 1000) ctx.world.state.clientErrors.shift();
      return true;
    },
  },
};
