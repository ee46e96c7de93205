// @ts-check
// The signed-in user's own account, profile, password and photo, and the
// lists the profile form offers.
import { gqlError, trim, newId, page } from '../util.mjs';
import { signedIn } from '../world.mjs';
import { issuePhotoTicket, MAX_PHOTO_BYTES } from '../storage.mjs';

const PROFILE_KEYS = ['dateOfBirth', 'gender', 'addressLine1', 'addressLine2', 'city', 'postalCode', 'countryID', 'subdivisionID', 'primaryLanguageTag', 'secondaryLanguageTag'];

/** @param {any} world @param {string} userId */
function profileOf(world, userId) {
  for (const p of world.state.profiles.values()) if (p.userID === userId) return p;
  return null;
}

/** @param {any} world @param {any} p */
function checkRefs(world, p) {
  if (p.countryID && !world.state.countries.some((/** @type {any} */ c) => c.id === p.countryID)) throw gqlError('Country not found', 'NOT_FOUND');
  if (p.subdivisionID) {
    const subs = world.state.subdivisions.get(p.countryID) ?? [];
    if (!subs.some((/** @type {any} */ s) => s.id === p.subdivisionID)) throw gqlError('That region does not belong to the chosen country.', 'INVALID_INPUT');
  }
}

/** @type {import('../schema.mjs').ResolverMap} */
export const profileResolvers = {
  Query: {
    userProfileByUser(_, { userID }, ctx) {
      const { user } = signedIn(ctx);
      if (trim(userID) !== user.id) throw gqlError('You are not allowed to read another user\'s profile.', 'FORBIDDEN');
      return profileOf(ctx.world, user.id);
    },
    countries(_, { limit, offset }, ctx) {
      signedIn(ctx);
      return page(ctx.world.state.countries, limit, offset, 300);
    },
    subdivisionsByCountry(_, { countryId }, ctx) {
      signedIn(ctx);
      return ctx.world.state.subdivisions.get(trim(countryId)) ?? [];
    },
    adminLanguageList(_, __, ctx) {
      signedIn(ctx);
      return ctx.world.state.languages;
    },
  },
  Mutation: {
    updateMyContactInfo(_, { input }, ctx) {
      const { user } = signedIn(ctx);
      if (input.displayName != null) user.displayName = input.displayName;
      if (input.phoneE164 != null) {
        const phone = trim(input.phoneE164);
        if (phone && !/^\+[1-9]\d{6,14}$/.test(phone)) throw gqlError('Enter the phone number in international form, like +15125550100.', 'INVALID_INPUT');
        user.phoneE164 = phone;
      }
      return ctx.world.userView(user);
    },
    updateUserProfile(_, { id, input }, ctx) {
      const { user } = signedIn(ctx);
      const p = ctx.world.state.profiles.get(trim(id));
      if (!p) throw gqlError('Profile not found', 'NOT_FOUND');
      if (p.userID !== user.id) throw gqlError('You are not allowed to change another user\'s profile.', 'FORBIDDEN');
      const next = { ...p };
      for (const k of PROFILE_KEYS) if (k in input && input[k] !== undefined) next[k] = input[k] === '' ? null : input[k];
      checkRefs(ctx.world, next);
      Object.assign(p, next);
      return p;
    },
    createUserProfile(_, { input }, ctx) {
      const { user } = signedIn(ctx);
      if (trim(input.userID) !== user.id) throw gqlError('You are not allowed to create a profile for another user.', 'FORBIDDEN');
      if (profileOf(ctx.world, user.id)) throw gqlError('This account already has a profile.', 'CONFLICT');
      /** @type {Record<string, any>} */
      const p = { id: newId(), userID: user.id, profileImageURL: null, notificationsEnabled: true };
      for (const k of PROFILE_KEYS) p[k] = input[k] || null;
      checkRefs(ctx.world, p);
      ctx.world.state.profiles.set(p.id, p);
      return p;
    },
    changePassword(_, { input }, ctx) {
      const { user } = signedIn(ctx);
      const { auth } = ctx.world;
      if (!auth.checkPassword(user, input.currentPassword)) throw gqlError('Your current password is not correct.', 'INVALID_CURRENT_PASSWORD');
      if (String(input.newPassword).trim().length < 8) throw gqlError('Your new password must be at least 8 characters.', 'WEAK_PASSWORD');
      auth.setPassword(user, input.newPassword);
      return true;
    },
    requestUserProfileImageUpload(_, { fileName, contentType, sizeBytes }, ctx) {
      const { user } = signedIn(ctx);
      const size = Number(sizeBytes);
      if (!/^\d+$/.test(trim(sizeBytes)) || size <= 0) throw gqlError('sizeBytes: must be a positive whole number', 'INVALID_INPUT');
      if (size > MAX_PHOTO_BYTES) throw gqlError('That photo is too large. Photos up to 5 MB can be uploaded.', 'PAYLOAD_TOO_LARGE');
      if (!/^image\//i.test(trim(contentType))) throw gqlError('Only image files can be used as a profile photo.', 'INVALID_INPUT');
      return issuePhotoTicket(ctx.world, user, fileName, trim(contentType), size);
    },
    finalizeUserProfileImageUpload(_, { key: k }, ctx) {
      const { user } = signedIn(ctx);
      const { world } = ctx;
      const up = world.state.uploads?.get(k);
      if (!up || up.userId !== user.id) throw gqlError('Upload not found', 'NOT_FOUND');
      if (!up.uploaded) throw gqlError('The photo has not been uploaded yet.', 'UPLOAD_MISSING');
      let p = profileOf(world, user.id);
      if (!p) {
        p = { id: newId(), userID: user.id, notificationsEnabled: true };
        for (const key of PROFILE_KEYS) p[key] = null;
        world.state.profiles.set(p.id, p);
      }
      p.profileImageURL = world.url(`/storage/${k}`);
      return p;
    },
  },
};
