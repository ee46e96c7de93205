// @ts-check
// A year of the demo organisation's call history, so the call logs have the
// volume real attorneys see: thousands of answered and missed calls, a few
// hundred call-backs with every outcome, and ~150 more members, among them
// the awkward ones (names and e-mail addresses that a spreadsheet would take
// for formulas, accents, very long names, blocked members). Everything comes
// from one seeded generator, so every start builds the same world (relative to
// the start time); nothing here is newer than HISTORY_NEWEST_MS, so the last
// days keep only the hand-written rows of the seed.
import { stableId as sid, iso } from './util.mjs';

const MIN = 60_000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;

/** The newest bulk call starts this long before the seed's "now". */
export const HISTORY_NEWEST_MS = 3 * DAY + 12 * HOUR;
const HISTORY_SPAN_MS = 365 * DAY - HISTORY_NEWEST_MS;
const SEED = 0x5eed2026;

/** Answered calls per attorney (keys of the organisation's attorneys). */
const ANSWERED_BY = /** @type {const} */ ([['alice', 620], ['bruno', 520], ['dana', 440], ['nina', 200], ['carla', 120]]);
/** Missed calls; a benchmark may ask for more through DEVSTACK_MISSED_CALLS (at most 50,000). */
const MISSED = missedCalls(process.env.DEVSTACK_MISSED_CALLS);

/** @param {string | undefined} asked */
function missedCalls(asked) {
  const n = Math.floor(Number(asked));
  return Number.isFinite(n) && n > 0 ? Math.min(n, 50_000) : 2100;
}
/** Missed calls that get call-backs, and how many attempts each (1 to 3). */
const CALLED_BACK = 220;
const CALLBACK_BY = /** @type {const} */ ([['alice', 40], ['bruno', 25], ['dana', 20], ['carla', 8], ['nina', 7]]);
const ATTORNEYS = ['alice', 'bruno', 'dana', 'nina', 'carla'];

/** Where generated members live: a jurisdiction key, its country, centre and an area code. */
const PLACES = /** @type {const} */ ([
  ['austin', 'US', 30.2672, -97.7431, '512'], ['houston', 'US', 29.7604, -95.3698, '713'],
  ['seattle', 'US', 47.6062, -122.3321, '206'], ['toronto', 'CA', 43.6532, -79.3832, '416'],
]);

const FIRST = ['Avery', 'Blake', 'Camila', 'Diego', 'Elena', 'Farah', 'Gabriel', 'Hana', 'Isaac', 'Jade', 'Kofi', 'Leah',
  'Mateo', 'Nadia', 'Owen', 'Paula', 'Quinn', 'Rosa', 'Samir', 'Tessa', 'Umar', 'Vera', 'Wes', 'Ximena', 'Yusuf', 'Zara',
  'Aaron', 'Bianca', 'Caleb', 'Dalia', 'Ethan', 'Fiona', 'Grant', 'Ivy', 'Jonah', 'Kira', 'Liam', 'Maya', 'Noah', 'Olive'];
const LAST = ['Abbott', 'Baptiste', 'Castillo', 'Dawson', 'Eriksen', 'Fontaine', 'Garcia', 'Hughes', 'Ibarra', 'Jensen',
  'Kowalski', 'Lambert', 'Mendoza', 'Nakamura', 'Okoye', 'Patel', 'Quintero', 'Rossi', 'Sandoval', 'Tran', 'Underwood',
  'Valdez', 'Walsh', 'Xu', 'Yamada', 'Zimmerman', 'Brennan', 'Delgado', 'Fischer', 'Holt'];

/**
 * Members whose names or addresses test the client's handling of outside text: spreadsheet
 * formula prefixes (= + - @) in first names, last names and e-mail addresses, accents, and
 * very long names. [key, display name, e-mail].
 */
export const FIXTURE_MEMBERS = /** @type {const} */ ([
  ['fx-hyperlink', '=HYPERLINK("http://x") Formula', 'formula.hyperlink@fixtures.quorvel.test'],
  ['fx-plus', '+Plus Fixture', 'plus.fixture@fixtures.quorvel.test'],
  ['fx-minus', '-Minus Fixture', 'minus.fixture@fixtures.quorvel.test'],
  ['fx-at', '@At Fixture', 'at.fixture@fixtures.quorvel.test'],
  ['fx-last-sum', 'Robin =SUM(A1:A9)', 'robin.sum@fixtures.quorvel.test'],
  ['fx-last-plus', 'Casey +Plus', 'casey.plus@fixtures.quorvel.test'],
  ['fx-last-minus', 'Jamie -Minus', 'jamie.minus@fixtures.quorvel.test'],
  ['fx-last-at', 'Morgan @At', 'morgan.at@fixtures.quorvel.test'],
  ['fx-mail-eq', 'Riley Formula', '=1+1@fixtures.quorvel.test'],
  ['fx-mail-plus', 'Drew Plus', '+cmd@fixtures.quorvel.test'],
  ['fx-mail-minus', 'Sky Minus', '-2+3@fixtures.quorvel.test'],
  ['fx-mail-at', 'Alex At', '@sum@fixtures.quorvel.test'],
  ['fx-accent-1', 'Zoë Ñúñez-Ærøskøbing', 'zoe.nunez@fixtures.quorvel.test'],
  ['fx-accent-2', 'François Lefèvre-Bérubé', 'francois.lefevre@fixtures.quorvel.test'],
  ['fx-accent-3', 'Björk Guðmundsdóttir', 'bjork.g@fixtures.quorvel.test'],
  ['fx-accent-4', 'Đặng Thị Ngọc Hân', 'dang.han@fixtures.quorvel.test'],
  ['fx-accent-5', 'José María Martínez Ibáñez', 'jose.martinez@fixtures.quorvel.test'],
  ['fx-long-1', 'Maximilian Alexander Konstantin Friedrich von Hohenzollern-Sigmaringen-Wittelsbach', 'max.hohenzollern@fixtures.quorvel.test'],
  ['fx-long-2', `Bartholomew ${'Featherstonehaugh-Cholmondeley-Marjoribanks-'.repeat(5)}Smythe`, 'bartholomew.long@fixtures.quorvel.test'],
]);
/** Generated members in all, fixtures included. */
export const GENERATED_MEMBERS = 150;
const BLOCKED_EVERY = 30;

const CASE_TITLES = {
  traffic_stop: 'Traffic stop', dui_checkpoint: 'DUI checkpoint stop', vehicle_search: 'Vehicle searched',
  arrest: 'Arrest', roadside_screening: 'Roadside screening', border_crossing: 'Held at the border', other: 'Other incident',
};
const TYPES = { US: ['traffic_stop', 'dui_checkpoint', 'vehicle_search', 'arrest', 'other'], CA: ['traffic_stop', 'roadside_screening', 'border_crossing', 'other'] };

/**
 * Call-back outcomes as [status, dialStatus], the first ones forced so that every outcome is
 * present; later attempts draw from FINAL (the last attempt) or FAILED_ATTEMPT (earlier ones).
 * @type {[string, string | null][]}
 */
const EVERY_OUTCOME = [
  ['completed', 'completed'], ['completed', 'answered'], ['in_progress', 'in-progress'], ['failed', 'no-answer'],
  ['completed', 'no-answer'], ['failed', 'canceled'], ['failed', 'busy'], ['failed', 'failed'], ['failed', null],
  ['completed', null], ['in_progress', null], ['requested', null], ['in_progress', 'ringing'],
];
/** @type {[number, [string, string | null]][]} weight, outcome */
const FINAL = [
  [50, ['completed', 'completed']], [8, ['completed', 'answered']], [9, ['failed', 'no-answer']], [4, ['completed', 'no-answer']],
  [6, ['failed', 'busy']], [5, ['failed', 'canceled']], [5, ['failed', 'failed']], [4, ['failed', null]], [4, ['completed', null]],
  [2, ['in_progress', null]], [2, ['requested', null]], [1, ['in_progress', 'in-progress']],
];
/** @type {[number, [string, string | null]][]} */
const FAILED_ATTEMPT = [[45, ['failed', 'no-answer']], [25, ['failed', 'busy']], [15, ['failed', 'canceled']], [15, ['failed', 'failed']]];

/** A small fast seeded generator (mulberry32): the same numbers on every run. @param {number} seed */
export function seededRandom(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/**
 * UUID-shaped ids from a generator: the history's thousands of ids cost no hashing, and are the
 * same on every run as long as the history is generated in the same order.
 * @param {() => number} rand
 */
export function idMaker(rand) {
  const bytes = Buffer.alloc(16);
  return () => {
    for (let i = 0; i < 16; i += 4) bytes.writeUInt32LE(Math.floor(rand() * 0x100000000), i);
    // version 4 and the RFC 4122 variant, so the ids read as ordinary UUIDs
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    const h = bytes.toString('hex');
    return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
  };
}

/** @param {string} s */
const slug = (s) => s.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase().replace(/[^a-z0-9]+/g, '');

/**
 * Adds the history to a store the seed is building.
 * @param {{now: number, users: Map<string, any>, partnerAttorneys: Map<string, any>, cases: Map<string, any>,
 *   calls: Map<string, any>, assignments: Map<string, any>, callbacks: import('./grouped.mjs').GroupedMap<any>, formResponses: any[],
 *   formFields: any[], orgId: string, hotline: string, queueId: string}} store
 * @returns {{members: any[]}} the generated member users (already in `users`)
 */
export function addHistory(store) {
  const { now, users, partnerAttorneys, cases, calls, assignments, callbacks, formResponses, formFields } = store;
  const rand = seededRandom(SEED);
  const int = (/** @type {number} */ lo, /** @type {number} */ hi) => lo + Math.floor(rand() * (hi - lo + 1));
  /** @template T @param {readonly T[]} list @returns {T} */
  const pick = (list) => list[Math.floor(rand() * list.length)];
  /** @template T @param {[number, T][]} weighted @returns {T} */
  const weighted = (weighted) => {
    let r = rand() * weighted.reduce((n, [w]) => n + w, 0);
    for (const [w, v] of weighted) if ((r -= w) < 0) return v;
    return weighted[weighted.length - 1][1];
  };
  /** @type {Map<string, string>} */
  const attorneyIds = new Map(ATTORNEYS.map((k) => [k, partnerAttorneys.has(sid(`partner:${k}`)) ? sid(`partner:${k}`) : sid(`user:${k}`)]));
  const attorneyId = (/** @type {string} */ key) => /** @type {string} */ (attorneyIds.get(key));
  // ids come from a generator of their own, so that adding a draw elsewhere does not change them all
  const newId = idMaker(seededRandom(SEED ^ 0x1d5));

  // members, each with one open case and sometimes an older closed one
  /** @type {any[]} */
  const members = [];
  for (let i = 0; i < GENERATED_MEMBERS; i++) {
    const [jur, country, lat, lng, area] = PLACES[i % PLACES.length];
    const fixture = FIXTURE_MEMBERS[i];
    const first = pick(FIRST);
    const last = pick(LAST);
    const name = fixture ? fixture[1] : `${first} ${last}`;
    const user = {
      id: sid(`user:gen:${i}`), key: fixture ? fixture[0] : `member-${i}`, email: fixture ? fixture[2] : `${slug(first)}.${slug(last)}.${i}@members.quorvel.test`,
      displayName: name, phoneE164: `+1${area}555${String(2000 + i).padStart(4, '0')}`, countryISO2: country, roles: ['member'],
      organizationID: null, blocked: !fixture && i % BLOCKED_EVERY === BLOCKED_EVERY - 1, passwordHash: '', passwordSalt: '',
      member: { jur: sid(`jur:${jur}`), lat: lat + (rand() - 0.5) / 5, lng: lng + (rand() - 0.5) / 5 },
      caseIds: /** @type {string[]} */ ([]),
    };
    for (let n = 1; n <= (rand() < 0.3 ? 2 : 1); n++) {
      const code = pick(TYPES[country]);
      const id = sid(`case:gen:${i}:${n}`);
      cases.set(id, {
        id, title: `${CASE_TITLES[/** @type {keyof typeof CASE_TITLES} */ (code)]} (${jur[0].toUpperCase()}${jur.slice(1)})`, status: n === 1 ? 'open' : 'closed',
        userId: user.id, incidentTypeId: sid(`itype:${country}:${code}`), jurisdictionId: user.member.jur, createdAt: iso(now - 400 * DAY + i * HOUR),
      });
      user.caseIds.push(id);
    }
    users.set(user.id, user);
    members.push(user);
  }
  // the seed's own members call too (not the one of another organisation's country)
  const regulars = ['jordan', 'priya', 'marc', 'lucy', 'tom'].map((k) => users.get(sid(`user:${k}`))).filter(Boolean);
  const caseIdsOf = (/** @type {any} */ m) => m.caseIds ?? [...cases.values()].filter((c) => c.userId === m.id).map((c) => c.id);
  const regularCases = new Map(regulars.map((m) => [m.id, caseIdsOf(m)]));

  const codeOfType = new Map(Object.entries(TYPES).flatMap(([country, codes]) => codes.map((c) => [sid(`itype:${country}:${c}`), c])));
  const confirmFor = new Map(['US', 'CA'].map((c) => [c, formFields.find((f) => f.organizationId === store.orgId && f.countryISO2 === c && f.name === 'confirm_incident_type')]));
  const locationFor = new Map(['US', 'CA'].map((c) => [c, formFields.find((f) => f.organizationId === store.orgId && f.countryISO2 === c && f.name === 'incident_location')]));

  let seq = 0;
  /**
   * @param {any} member @param {number} at @param {string | null} answeredBy @param {string[]} rang
   */
  const addCall = (member, at, answeredBy, rang) => {
    seq += 1;
    const id = newId();
    const own = member.caseIds ?? regularCases.get(member.id) ?? [];
    const r = rand();
    const caseId = own.length === 0 || r < 0.05 ? null : own[r < 0.25 && own.length > 1 ? 1 : 0];
    const answeredAt = answeredBy ? at + int(8, 40) * 1000 : null;
    const endedAt = answeredAt ? answeredAt + int(2, 45) * MIN + int(0, 59) * 1000 : at + int(20, 90) * 1000;
    const recorded = answeredBy && rand() < 0.45;
    const call = {
      id, caseId, jurisdictionId: member.member.jur, vonageUuid: newId(), fromUserId: member.id, toE164: store.hotline,
      direction: 'inbound', status: answeredBy ? 'completed' : 'missed',
      endReason: answeredBy ? (rand() < 0.3 ? 'caller_hangup' : null) : rand() < 0.7 ? 'no_answer' : 'caller_cancelled',
      startedAt: at, answeredAt, endedAt, createdAt: at, videoRoomId: `room-${id.slice(0, 8)}`,
      memberLat: member.member.lat + (rand() - 0.5) / 100, memberLng: member.member.lng + (rand() - 0.5) / 100,
      recordings: recorded ? [{
        id: newId(), vonageRecordingUrl: `/storage/recordings/${id}.mp3`, playbackUrl: seq % 2 ? '' : `/storage/recordings/${id}.mp3`,
        s3Key: `recordings/${id}.mp3`, format: 'mp3', durationSec: seq % 5 ? Math.round((endedAt - /** @type {number} */ (answeredAt)) / 1000) : null, createdAt: endedAt,
      }] : [],
    };
    calls.set(id, call);
    for (const who of rang) {
      const won = who === answeredBy;
      const aid = newId();
      assignments.set(aid, {
        id: aid, callId: id, queueId: store.queueId, attorneyId: attorneyId(who), assignedAt: at + 2000,
        acceptedAt: won ? answeredAt : null, releasedAt: won ? null : answeredAt ?? endedAt,
        status: won ? 'ACCEPTED' : answeredBy ? 'RELEASED' : rand() < 0.9 ? 'MISSED' : 'DECLINED',
      });
    }
    // some answered calls of generated members have a filed incident form
    if (answeredBy && caseId && member.caseIds && rand() < 0.2) {
      const kase = cases.get(caseId);
      const country = member.countryISO2;
      const confirm = confirmFor.get(country);
      const code = codeOfType.get(kase.incidentTypeId);
      const option = confirm?.options.find((/** @type {any} */ o) => o.optionKey === code);
      const by = attorneyId(answeredBy);
      const stamp = iso(endedAt);
      if (option) formResponses.push({ id: newId(), caseID: caseId, callID: id, fieldID: confirm.id, valueText: null, valueJSON: null, answeredByAttorneyID: by, selectedOptionIDs: [option.id], createdAt: stamp, updatedAt: stamp });
      const where = locationFor.get(country);
      if (where) formResponses.push({ id: newId(), caseID: caseId, callID: id, fieldID: where.id, valueText: `${int(10, 9900)} Main Street`, valueJSON: null, answeredByAttorneyID: by, selectedOptionIDs: null, createdAt: stamp, updatedAt: stamp });
    }
    return call;
  };

  const when = () => now - HISTORY_NEWEST_MS - Math.floor(rand() * HISTORY_SPAN_MS);
  const caller = () => (rand() < 0.15 ? pick(regulars) : pick(members));
  /** The answering attorney first, then 0 to 2 colleagues who were rung too; a call only the attorney without a partner record took also rang a colleague. @param {string} who */
  const rungWith = (who) => {
    const others = ATTORNEYS.filter((k) => k !== who);
    const n = who === 'carla' ? int(1, 2) : int(0, 2);
    const out = [who];
    while (out.length < n + 1) {
      const k = pick(others);
      if (!out.includes(k)) out.push(k);
    }
    return out;
  };
  const rungMissed = () => {
    const out = ATTORNEYS.filter((k) => rand() < (k === 'alice' ? 0.65 : 0.4));
    return out.length ? out : [pick(ATTORNEYS)];
  };

  // every awkward member has answered (by alice) and missed calls within the first weeks of the history
  for (const [i] of FIXTURE_MEMBERS.entries()) {
    const m = members[i];
    const base = now - HISTORY_NEWEST_MS - i * 7 * HOUR;
    addCall(m, base, 'alice', rungWith('alice'));
    addCall(m, base - 2 * DAY, null, ['alice', 'bruno']);
  }
  const answerers = ANSWERED_BY.flatMap(([k, n]) => Array(k === 'alice' ? n - FIXTURE_MEMBERS.length : n).fill(k));
  for (const who of answerers) addCall(caller(), when(), who, rungWith(who));
  /** @type {any[]} */
  const missed = [];
  for (let i = 0; i < MISSED - FIXTURE_MEMBERS.length; i++) missed.push(addCall(caller(), when(), null, rungMissed()));

  // call-backs: forced outcomes first, then drawn ones; some calls get two or three attempts
  let forced = 0;
  let cbSeq = 0;
  /** @param {any} orig @param {string} who @param {number} at @param {[string, string | null]} outcome */
  const addCallback = (orig, who, at, [status, dial]) => {
    cbSeq += 1;
    const member = users.get(orig.fromUserId);
    const open = status === 'in_progress' || status === 'requested';
    const talked = dial === 'completed' || dial === 'answered' || dial === 'in-progress';
    const mins = talked ? int(3, 25) : int(1, 3) / 4;
    const cbCallId = newId();
    calls.set(cbCallId, {
      id: cbCallId, caseId: orig.caseId, jurisdictionId: orig.jurisdictionId, vonageUuid: newId(),
      fromUserId: orig.fromUserId, toE164: member.phoneE164, direction: 'outbound', status: open ? 'dialing' : status === 'completed' ? 'completed' : 'failed',
      endReason: null, startedAt: at, answeredAt: talked ? at + 15_000 : null, endedAt: open ? null : at + mins * MIN,
      createdAt: at, videoRoomId: null, memberLat: null, memberLng: null, recordings: [],
    });
    const id = newId();
    callbacks.set(id, {
      id, originalCallId: orig.id, callbackCallId: cbCallId, attorneyId: attorneyId(who), status, dialStatus: dial,
      twilioCallSid: open ? null : `CA${id.replace(/-/g, '').slice(0, 32)}`,
      recordingUrl: talked && !open && rand() < 0.7 ? `/storage/recordings/${cbCallId}.mp3` : null,
      createdAt: at, updatedAt: open ? at : at + Math.round(mins * MIN),
    });
    return at + mins * MIN;
  };
  const step = Math.floor(missed.length / CALLED_BACK);
  for (let i = 0; i < CALLED_BACK; i++) {
    const orig = missed[i * step];
    const attempts = weighted([[70, 1], [22, 2], [8, 3]]);
    let at = orig.endedAt + int(5, 600) * MIN;
    for (let n = 1; n <= attempts; n++) {
      const last = n === attempts;
      const outcome = forced < EVERY_OUTCOME.length && last ? EVERY_OUTCOME[forced++] : weighted(last ? FINAL : FAILED_ATTEMPT);
      at = addCallback(orig, weighted(/** @type {[number, string][]} */ (CALLBACK_BY.map(([k, w]) => [w, k]))), at, outcome) + int(10, 180) * MIN;
    }
  }
  // two call-backs still running right now (on older missed calls nobody called back yet)
  const fresh = missed.filter((c) => callbacks.countBy('originalCallId', c.id) === 0 && !users.get(c.fromUserId).blocked);
  addCallback(fresh[0], 'dana', now - 6 * MIN, ['requested', null]);
  addCallback(fresh[1], 'dana', now - 4 * MIN, ['in_progress', 'in-progress']);

  for (const m of members) delete m.caseIds;
  return { members };
}
