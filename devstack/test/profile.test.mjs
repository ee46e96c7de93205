// @ts-check
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { start } from './helpers.mjs';

describe('profile, password and photo', () => {
  /** @type {Awaited<ReturnType<typeof start>>} */
  let t;
  before(async () => { t = await start(); });
  after(() => t.close());

  test('a user without a profile creates one, then updates it', async () => {
    const s = await t.login('dana');
    assert.equal((await t.op('userProfileByUser', { id: s.userID }, s.accessToken)).body.data.userProfileByUser, null);
    const created = await t.op('createUserProfile', { input: { userID: s.userID, city: 'Austin' } }, s.accessToken);
    const id = created.body.data.createUserProfile.id;
    assert.equal((await t.op('createUserProfile', { input: { userID: s.userID } }, s.accessToken)).body.errors[0].extensions.code, 'CONFLICT');
    await t.op('updateUserProfile', { id, input: { city: '', gender: 'nonbinary' } }, s.accessToken);
    const p = (await t.op('userProfileByUser', { id: s.userID }, s.accessToken)).body.data.userProfileByUser;
    assert.equal(p.city, null);
    assert.equal(p.gender, 'nonbinary');
  });

  test('changing the password checks the current one', async () => {
    const s = await t.login('carla');
    const wrong = await t.op('changePassword', { input: { currentPassword: 'not-it', newPassword: 'new-password-1' } }, s.accessToken);
    assert.equal(wrong.body.errors[0].extensions.code, 'INVALID_CURRENT_PASSWORD');
    const ok = await t.op('changePassword', { input: { currentPassword: (await import('./helpers.mjs')).PASSWORD, newPassword: 'new-password-1' } }, s.accessToken);
    assert.equal(ok.body.data.changePassword, true);
    assert.equal((await t.login('carla', 'new-password-1')).userID, s.userID);
  });

  test('a photo goes to storage with the ticket\'s method and headers, and only with a ticket', async () => {
    const s = await t.login('alice');
    const png = Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex');
    const ticket = (await t.op('requestUserProfileImageUpload', { f: 'me.png', c: 'image/png', s: String(png.length) }, s.accessToken)).body.data.requestUserProfileImageUpload;
    assert.equal((await t.op('finalizeUserProfileImageUpload', { k: ticket.key }, s.accessToken)).body.errors[0].extensions.code, 'UPLOAD_MISSING');
    const noTicket = await fetch(ticket.uploadUrl.split('?')[0], { method: 'PUT', body: png, headers: { 'Content-Type': 'image/png' } });
    assert.equal(noTicket.status, 403);
    /** @type {Record<string, string>} */
    const headers = Object.fromEntries(ticket.headers.map((/** @type {any} */ h) => [h.name, h.value]));
    const put = await fetch(ticket.uploadUrl, { method: ticket.method, body: png, headers });
    assert.equal(put.status, 200);
    const fin = (await t.op('finalizeUserProfileImageUpload', { k: ticket.key }, s.accessToken)).body.data.finalizeUserProfileImageUpload;
    assert.equal(fin.profileImageURL, ticket.publicUrl);
    assert.deepEqual(Buffer.from(await (await fetch(fin.profileImageURL)).arrayBuffer()), png);
    const other = await t.login('bruno');
    assert.equal((await t.op('finalizeUserProfileImageUpload', { k: ticket.key }, other.accessToken)).body.errors[0].extensions.code, 'NOT_FOUND');
    const big = await t.op('requestUserProfileImageUpload', { f: 'x.png', c: 'image/png', s: String(6 * 1024 * 1024) }, s.accessToken);
    assert.equal(big.body.errors[0].extensions.code, 'PAYLOAD_TOO_LARGE');
  });
});

describe('the reference lists', () => {
  test('every country, its subdivisions and the languages, with the organisation\'s languages first', async () => {
    const { referenceLists } = await import('../lib/iso.mjs');
    const full = referenceLists();
    assert.ok(full.fromIsoCodes, 'iso-codes is installed by the set-up');
    assert.ok(full.countries.length > 240, `${full.countries.length} countries`);
    const us = full.countries.find((c) => c.iso2 === 'US');
    assert.equal(us?.name, 'United States');
    const states = full.subdivisions.get(us?.id ?? '') ?? [];
    assert.ok(states.length >= 50 && states.some((s) => s.code === 'TX' && s.name === 'Texas'));
    // A country without regions has no list (the form then offers none).
    assert.equal(full.subdivisions.get(full.countries.find((c) => c.iso2 === 'VA')?.id ?? ''), undefined);
    assert.deepEqual(full.languages.slice(0, 2).map((l) => l.languageTag), ['en-US', 'es-US']);
    assert.ok(full.languages.some((l) => l.languageTag === 'es' && l.englishName === 'Spanish'));
    assert.ok(full.languages.length > 150);

    const fallback = referenceLists('/nonexistent');
    assert.equal(fallback.fromIsoCodes, false);
    assert.equal(fallback.countries.length, 10);
    assert.equal(fallback.subdivisions.get(us?.id ?? '')?.some((s) => s.code === 'TX'), true);
  });
});
