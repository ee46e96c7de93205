// @ts-check
// The demo world the stand-in starts from: one organisation (plus two small
// ones to show organisation scoping), attorneys with and without
// partner-attorney records, a support-only user, members in three countries with
// cases and documents, incident types and form fields per country (every field
// kind the desktop client renders), organisation tones, a few hand-written days
// of past, missed and cancelled calls, call-backs and chat messages, and before
// them a generated year of history (lib/history.mjs).
import zlib from 'node:zlib';
import { stableId as sid, iso } from './lib/util.mjs';
import { GroupedMap } from './lib/grouped.mjs';
import { addHistory } from './lib/history.mjs';
import { referenceLists } from './lib/iso.mjs';

export const DEMO_PASSWORD_ENV = 'DEVSTACK_DEMO_PASSWORD';
export const DEFAULT_DEMO_PASSWORD = 'quorvel-demo-2026';
export const DEMO_DOMAIN = 'demo.quorvel.test';
export const QUEUE_ID = sid('queue:default');
export const HOTLINE = '+18005550199';

const MIN = 60_000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;

/**
 * The demo password: a setting with a default, never a secret.
 * @param {NodeJS.ProcessEnv} env
 */
export function demoPassword(env = process.env) {
  return env[DEMO_PASSWORD_ENV] || DEFAULT_DEMO_PASSWORD;
}

/**
 * Seed users: key, name, roles, partner record, jurisdictions (keys), organisation, password.
 * @type {{key: string, name: string, roles: string[], partner: boolean, jurisdictions: string[],
 *   org: 'main'|'north'|'harbour', hasPassword: boolean, phone: string, note: string, country?: string}[]}
 */
export const STAFF = [
  { key: 'alice', name: 'Alice Moreau', roles: ['attorney'], partner: true, jurisdictions: ['austin', 'houston'], org: 'main', hasPassword: true, phone: '+15125550111', note: 'attorney, partner record, jurisdictions in US' },
  { key: 'bruno', name: 'Bruno Okafor', roles: ['attorney'], partner: true, jurisdictions: ['seattle', 'toronto'], org: 'main', hasPassword: true, phone: '+12065550112', note: 'attorney, partner record, jurisdictions in US and CA' },
  { key: 'carla', name: 'Carla Reyes', roles: ['attorney'], partner: false, jurisdictions: [], org: 'main', hasPassword: true, phone: '+15125550113', note: 'attorney role without partner-attorney record' },
  { key: 'dana', name: 'Dana Whitfield', roles: ['attorney'], partner: true, jurisdictions: [], org: 'main', hasPassword: true, phone: '+15125550114', note: 'attorney, partner record without jurisdictions' },
  { key: 'sam', name: 'Sam Patel', roles: ['support'], partner: false, jurisdictions: [], org: 'main', hasPassword: true, phone: '+15125550115', note: 'support only' },
  { key: 'nina', name: 'Nina Brooks', roles: ['attorney'], partner: true, jurisdictions: ['austin'], org: 'main', hasPassword: false, phone: '+15125550116', note: 'attorney without a password yet (sign in with an emailed code)' },
  { key: 'oscar', name: 'Oscar Lindqvist', roles: ['attorney'], partner: true, jurisdictions: ['vancouver'], org: 'north', hasPassword: true, phone: '+16045550117', note: 'attorney of another organisation (its incoming-call tone is a plain http:// address elsewhere)' },
  { key: 'grace', name: 'Grace Adeyemi', roles: ['attorney'], partner: true, jurisdictions: ['london', 'manchester'], org: 'harbour', hasPassword: true, phone: '+442075550118', country: 'GB', note: 'attorney of a third organisation, jurisdictions in GB' },
];

const MEMBERS = [
  { key: 'jordan', name: 'Jordan Ellis', phone: '+15125550101', country: 'US', jur: 'austin', lat: 30.2672, lng: -97.7431, blocked: false },
  { key: 'priya', name: 'Priya Shah', phone: '+17135550102', country: 'US', jur: 'houston', lat: 29.7604, lng: -95.3698, blocked: false },
  { key: 'marc', name: 'Marc  Andre Tremblay', phone: '+14165550103', country: 'CA', jur: 'toronto', lat: 43.6532, lng: -79.3832, blocked: false },
  { key: 'lucy', name: 'Lucy Chen', phone: '+12065550104', country: 'US', jur: 'seattle', lat: 47.6062, lng: -122.3321, blocked: false },
  { key: 'tom', name: 'Tom Harlan', phone: '+15125550105', country: 'US', jur: 'austin', lat: 30.2849, lng: -97.7341, blocked: true },
  { key: 'amelia', name: 'Amelia Clarke', phone: '+447700900106', country: 'GB', jur: 'london', lat: 51.5072, lng: -0.1276, blocked: false },
];

const JURISDICTIONS = [
  { key: 'austin', name: 'Austin', region: 'TX', country: 'US' },
  { key: 'houston', name: 'Houston', region: 'TX', country: 'US' },
  { key: 'seattle', name: 'Seattle', region: 'WA', country: 'US' },
  { key: 'toronto', name: 'Toronto', region: 'ON', country: 'CA' },
  { key: 'vancouver', name: 'Vancouver', region: 'BC', country: 'CA' },
  { key: 'london', name: 'London', region: 'ENG', country: 'GB' },
  { key: 'manchester', name: 'Manchester', region: 'ENG', country: 'GB' },
];

const INCIDENT_TYPES = {
  US: [['traffic_stop', 'Traffic stop'], ['dui_checkpoint', 'DUI checkpoint'], ['vehicle_search', 'Vehicle search'], ['arrest', 'Arrest'], ['other', 'Other']],
  CA: [['traffic_stop', 'Traffic stop'], ['roadside_screening', 'Roadside screening'], ['border_crossing', 'Border crossing'], ['other', '']],
  GB: [['stop_and_search', 'Stop and search'], ['traffic_stop', 'Traffic stop'], ['arrest', 'Arrest'], ['other', 'Other']],
};

/** @param {string} key */
const emailOf = (key) => `${key}@${DEMO_DOMAIN}`;

const TINY_PDF = '%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n';
/** A 1x1 grey PNG, the stand-in for a member's ID photo. */
const TINY_PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNoAAAAggCBd81ytgAAAABJRU5ErkJggg==', 'base64');

/**
 * A small RGB picture (a navy-to-teal banner with a light band), for the chat's seeded image.
 * @param {number} w @param {number} h
 */
function bannerPng(w, h) {
  const rows = [];
  for (let y = 0; y < h; y++) {
    const row = Buffer.alloc(1 + w * 3);
    for (let x = 0; x < w; x++) {
      const t = x / (w - 1);
      const band = Math.abs(y - h / 2) < h / 10 ? 60 : 0;
      row[1 + x * 3] = Math.min(255, Math.round(26 + 21 * t) + band);
      row[2 + x * 3] = Math.min(255, Math.round(58 + 85 * t) + band);
      row[3 + x * 3] = Math.min(255, Math.round(92 + 15 * t) + band);
    }
    rows.push(row);
  }
  const chunk = (/** @type {string} */ type, /** @type {Buffer} */ data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'latin1');
    data.copy(out, 8);
    out.writeUInt32BE(zlib.crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const head = Buffer.alloc(13);
  head.writeUInt32BE(w, 0);
  head.writeUInt32BE(h, 4);
  head.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), chunk('IHDR', head), chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0))]);
}

/** Where the third organisation's incoming-call tone lives: plain http on a host that is not this one (the client must not play it). */
export const REMOTE_HTTP_TONE = 'http://tones.northwind-counsel.example/incoming-call.wav';

/**
 * Builds a fresh store.
 * @param {{now: number, setPassword: (user: any, password: string) => void, password: string}} opts
 */
export function buildSeed({ now, setPassword, password }) {
  const org = {
    id: sid('org:main'), name: 'Quorvel Legal Defense Network',
    inactivityDurationSeconds: 900, inactivityAlertMessage: '  Are you still there? You will be signed out soon for inactivity.  ',
    inactivityAlertDurationSeconds: 60,
  };
  const orgNorth = { id: sid('org:north'), name: 'Northwind Counsel', inactivityDurationSeconds: null, inactivityAlertMessage: null, inactivityAlertDurationSeconds: null };
  const orgHarbour = {
    id: sid('org:harbour'), name: 'Harbourside Legal Aid', inactivityDurationSeconds: 1800, inactivityAlertMessage: 'Still with us?', inactivityAlertDurationSeconds: 30,
  };
  const orgs = new Map([[org.id, org], [orgNorth.id, orgNorth], [orgHarbour.id, orgHarbour]]);
  const orgByKey = { main: org, north: orgNorth, harbour: orgHarbour };

  const jurisdictions = new Map();
  for (const j of JURISDICTIONS) jurisdictions.set(sid(`jur:${j.key}`), { id: sid(`jur:${j.key}`), name: j.name, region: j.region, countryISO2: j.country });

  const users = new Map();
  const partnerAttorneys = new Map();
  for (const s of STAFF) {
    const user = {
      id: sid(`user:${s.key}`), key: s.key, email: emailOf(s.key), displayName: s.name, phoneE164: s.phone,
      countryISO2: s.country ?? 'US', roles: s.roles, organizationID: orgByKey[s.org].id, blocked: false,
      passwordHash: '', passwordSalt: '',
    };
    if (s.hasPassword) setPassword(user, password);
    users.set(user.id, user);
    if (s.partner) {
      const pa = {
        id: sid(`partner:${s.key}`), userID: user.id, displayName: s.name, organizationID: user.organizationID,
        jurisdictionIds: s.jurisdictions.map((k) => sid(`jur:${k}`)),
      };
      partnerAttorneys.set(pa.id, pa);
    }
  }
  for (const m of MEMBERS) {
    const user = {
      id: sid(`user:${m.key}`), key: m.key, email: emailOf(m.key), displayName: m.name, phoneE164: m.phone,
      countryISO2: m.country, roles: ['member'], organizationID: null, blocked: m.blocked,
      passwordHash: '', passwordSalt: '', member: { jur: sid(`jur:${m.jur}`), lat: m.lat, lng: m.lng },
    };
    setPassword(user, password);
    users.set(user.id, user);
  }

  /** @type {any[]} */
  const incidentTypes = [];
  for (const [country, list] of Object.entries(INCIDENT_TYPES)) {
    for (const [code, name] of list) {
      incidentTypes.push({ id: sid(`itype:${country}:${code}`), code, countryISO2: country, isActive: true, translations: [{ languageTag: 'en', name }] });
    }
  }
  incidentTypes.push({ id: sid('itype:US:legacy_stop'), code: 'legacy_stop', countryISO2: 'US', isActive: false, translations: [{ languageTag: 'en', name: 'Legacy stop' }] });

  // one type per kind of control the desktop client draws; the choice kinds carry options
  const fieldTypes = {
    text: { id: sid('ftype:text'), code: 'text', name: 'Text', hasOptions: false },
    textarea: { id: sid('ftype:textarea'), code: 'textarea', name: 'Long text', hasOptions: false },
    number: { id: sid('ftype:number'), code: 'number', name: 'Number', hasOptions: false },
    date: { id: sid('ftype:date'), code: 'date', name: 'Date', hasOptions: false },
    datetime: { id: sid('ftype:datetime'), code: 'datetime', name: 'Date and time', hasOptions: false },
    time: { id: sid('ftype:time'), code: 'time', name: 'Time', hasOptions: false },
    email: { id: sid('ftype:email'), code: 'email', name: 'E-mail address', hasOptions: false },
    phone: { id: sid('ftype:phone'), code: 'phone', name: 'Phone number', hasOptions: false },
    url: { id: sid('ftype:url'), code: 'url', name: 'Web address', hasOptions: false },
    file: { id: sid('ftype:file'), code: 'file', name: 'File', hasOptions: false },
    select: { id: sid('ftype:select'), code: 'select', name: 'Single choice', hasOptions: true },
    dropdown: { id: sid('ftype:dropdown'), code: 'dropdown', name: 'Drop-down list', hasOptions: true },
    picklist: { id: sid('ftype:picklist'), code: 'picklist', name: 'Pick list', hasOptions: true },
    radio: { id: sid('ftype:radio'), code: 'radio', name: 'Radio buttons', hasOptions: true },
    boolean: { id: sid('ftype:boolean'), code: 'boolean', name: 'Yes or no', hasOptions: true },
    checkbox: { id: sid('ftype:checkbox'), code: 'checkbox', name: 'Tick boxes', hasOptions: true },
    multiselect: { id: sid('ftype:multiselect'), code: 'multiselect', name: 'Multiple choice', hasOptions: true },
  };
  /** @type {any[]} */
  const formFields = [];
  /**
   * @param {string} orgId @param {string|null} country @param {string} name @param {string} label
   * @param {keyof typeof fieldTypes} type @param {number} sort @param {{required?: boolean, active?: boolean,
   *   placeholder?: string|null, description?: string|null, options?: ([string, string] | [string, string, boolean])[]}} [o]
   *   an option is [key, value] or [key, value, active]
   */
  const field = (orgId, country, name, label, type, sort, o = {}) => {
    const id = sid(`field:${orgId}:${country ?? '-'}:${name}`);
    formFields.push({
      id, organizationId: orgId, countryISO2: country, fieldTypeId: fieldTypes[type].id, fieldType: fieldTypes[type],
      name, label, placeholder: o.placeholder ?? null, description: o.description ?? null,
      isRequired: o.required ?? false, sortOrder: sort, isActive: o.active ?? true,
      options: o.options ? o.options.map(([k, v, active], i) => ({ id: sid(`opt:${id}:${k}`), optionKey: k, optionValue: v, displayOrder: i + 1, isActive: active ?? true })) : null,
    });
  };
  const yesNo = /** @type {[string, string][]} */ ([['yes', 'Yes'], ['no', 'No']]);
  for (const o of [org, orgNorth, orgHarbour]) {
    for (const country of ['US', 'CA', 'GB', null]) {
      // the confirmation field's option values are the incident type codes of the country
      const codes = country ? INCIDENT_TYPES[/** @type {keyof typeof INCIDENT_TYPES} */ (country)].map(([c]) => c) : ['traffic_stop', 'vehicle_search', 'arrest', 'other'];
      field(o.id, country, 'confirm_incident_type', 'Confirm Incident Type', 'select', 1, { required: true, description: 'The incident type as confirmed with the member', options: codes.map((c) => /** @type {[string, string]} */ ([c, c])) });
      field(o.id, country, 'incident_location', 'Where did it happen?', 'text', 2, { required: true, placeholder: 'Street, city' });
      field(o.id, country, 'officer_badge', 'Officer name or badge number', 'text', 3, {});
      if (country === 'US') {
        field(o.id, country, 'vehicle_searched', 'Was the vehicle searched?', 'radio', 4, { options: yesNo });
        field(o.id, country, 'citation_issued', 'Was a citation issued?', 'boolean', 5, { options: yesNo });
        field(o.id, country, 'incident_date', 'Date of the incident', 'date', 6, {});
        field(o.id, country, 'incident_time', 'Time of the incident', 'time', 7, {});
        field(o.id, country, 'officers_present', 'Number of officers present', 'number', 8, { placeholder: '1' });
        field(o.id, country, 'documents_requested', 'Documents the officer asked for', 'checkbox', 9, {
          options: [['licence', "Driver's licence"], ['registration', 'Registration'], ['insurance', 'Proof of insurance'], ['passport', 'Passport', false]],
        });
        field(o.id, country, 'agency', 'Law enforcement agency', 'dropdown', 10, { options: [['city_police', 'City police'], ['county_sheriff', 'County sheriff'], ['state_patrol', 'State patrol']] });
        field(o.id, country, 'member_email', 'E-mail for the written summary', 'email', 11, { placeholder: 'name@example.com' });
        field(o.id, country, 'callback_phone', 'Call-back number', 'phone', 12, { placeholder: '+15125550100' });
        field(o.id, country, 'agency_website', "Agency's complaint page", 'url', 13, {});
        field(o.id, country, 'evidence_file', 'Photo or document from the scene', 'file', 14, {});
      }
      if (country === 'CA') {
        field(o.id, country, 'roadside_test', 'Roadside screening demanded?', 'select', 4, { options: yesNo });
        field(o.id, country, 'officer_agencies', 'Agencies present', 'multiselect', 5, { options: [['rcmp', 'RCMP'], ['opp', 'OPP'], ['municipal', 'Municipal police']] });
        field(o.id, country, 'follow_up_at', 'Court or follow-up date', 'datetime', 6, {});
      }
      if (country === 'GB') {
        field(o.id, country, 'stop_reason', 'Reason the officer gave', 'picklist', 4, { options: [['s1_pace', 'Section 1 PACE'], ['s60', 'Section 60'], ['traffic', 'Road traffic'], ['none', 'None given']] });
      }
      field(o.id, country, 'notes', 'Notes', 'textarea', 20, { placeholder: 'What happened, in your words' });
      field(o.id, country, 'old_reference', 'Old reference number', 'text', 21, { active: false });
    }
  }

  // cases: one or two per member
  const cases = new Map();
  const typeId = (/** @type {string} */ country, /** @type {string} */ code) => sid(`itype:${country}:${code}`);
  const memberCases = [
    ['jordan', 1, 'Traffic stop on I-35', 'open', 'traffic_stop'], ['jordan', 2, 'Parking dispute', 'closed', 'other'],
    ['priya', 1, 'Vehicle search at checkpoint', 'open', 'vehicle_search'],
    ['marc', 1, 'Roadside screening on the 401', 'open', 'roadside_screening'],
    ['lucy', 1, 'Stop on Aurora Avenue', 'open', 'traffic_stop'],
    ['tom', 1, 'Arrest downtown', 'closed', 'arrest'],
    ['amelia', 1, 'Stop and search near the station', 'open', 'stop_and_search'],
  ];
  for (const [mk, n, title, status, code] of memberCases) {
    const m = MEMBERS.find((x) => x.key === mk);
    if (!m) continue;
    const id = sid(`case:${mk}:${n}`);
    cases.set(id, {
      id, title, status, userId: sid(`user:${mk}`), incidentTypeId: typeId(m.country, String(code)),
      jurisdictionId: sid(`jur:${m.jur}`), createdAt: iso(now - (10 + Number(n)) * DAY),
    });
  }

  // grouped so that the logs find a call's assignments and call-backs without scanning the store
  /** @type {GroupedMap<any>} */
  const calls = new GroupedMap(['videoRoomId']);
  /** @type {GroupedMap<any>} */
  const assignments = new GroupedMap(['callId', 'attorneyId']);
  /** @type {GroupedMap<any>} */
  const callbacks = new GroupedMap(['originalCallId', 'attorneyId']);
  const formResponses = [];
  let seq = 0;
  /**
   * @param {{member: string, caseN?: number, at: number, answeredBy?: string|null, rang: string[],
   *   endReason?: string, durationMin?: number, recording?: boolean}} c
   */
  const pastCall = (c) => {
    seq += 1;
    const m = MEMBERS.find((x) => x.key === c.member);
    if (!m) throw new Error(c.member);
    const id = sid(`call:past:${seq}`);
    const answeredAt = c.answeredBy ? c.at + 20_000 : null;
    const endedAt = c.answeredBy ? c.at + (c.durationMin ?? 12) * MIN : c.at + 30_000;
    const call = {
      id, caseId: c.caseN ? sid(`case:${c.member}:${c.caseN}`) : null, jurisdictionId: sid(`jur:${m.jur}`),
      vonageUuid: sid(`vonage:${seq}`), fromUserId: sid(`user:${c.member}`), toE164: HOTLINE, direction: 'inbound',
      status: c.answeredBy ? 'completed' : 'missed', endReason: c.answeredBy ? null : (c.endReason ?? 'no_answer'),
      startedAt: c.at, answeredAt, endedAt, createdAt: c.at, videoRoomId: `room-${id.slice(0, 8)}`,
      memberLat: m.lat, memberLng: m.lng,
      recordings: c.recording ? [{
        id: sid(`rec:${seq}`), vonageRecordingUrl: `/storage/recordings/${id}.mp3`, playbackUrl: seq % 2 ? '' : `/storage/recordings/${id}.mp3`,
        s3Key: `recordings/${id}.mp3`, format: 'mp3', durationSec: seq % 3 ? (c.durationMin ?? 12) * 60 : null, createdAt: endedAt,
      }] : [],
    };
    calls.set(id, call);
    for (const who of c.rang) {
      const pa = partnerAttorneys.get(sid(`partner:${who}`));
      const attorneyId = pa ? pa.id : sid(`user:${who}`);
      const aid = sid(`assign:${seq}:${who}`);
      const won = c.answeredBy === who;
      assignments.set(aid, {
        id: aid, callId: id, queueId: QUEUE_ID, attorneyId, assignedAt: c.at + 2000,
        acceptedAt: won ? answeredAt : null, releasedAt: won ? null : c.at + 25_000,
        status: won ? 'ACCEPTED' : c.answeredBy ? 'RELEASED' : 'MISSED',
      });
    }
    return call;
  };

  // five days of history
  const day = (/** @type {number} */ d, /** @type {number} */ h) => now - d * DAY - h * HOUR;
  const a1 = pastCall({ member: 'jordan', caseN: 1, at: day(0, 3), answeredBy: 'alice', rang: ['alice', 'bruno'], recording: true, durationMin: 14 });
  pastCall({ member: 'priya', caseN: 1, at: day(1, 2), answeredBy: 'alice', rang: ['alice'], recording: true });
  pastCall({ member: 'marc', caseN: 1, at: day(1, 5), answeredBy: 'bruno', rang: ['bruno', 'alice'], recording: false });
  pastCall({ member: 'lucy', caseN: 1, at: day(2, 1), answeredBy: 'carla', rang: ['carla'], recording: true });
  pastCall({ member: 'jordan', caseN: 2, at: day(3, 4), answeredBy: 'alice', rang: ['alice', 'dana'], recording: false });
  pastCall({ member: 'lucy', at: day(4, 6), answeredBy: 'oscar', rang: ['oscar'], recording: false });
  pastCall({ member: 'priya', caseN: 1, at: day(5, 2), answeredBy: 'dana', rang: ['dana', 'alice'], recording: true });
  const missed1 = pastCall({ member: 'priya', caseN: 1, at: day(0, 1), rang: ['alice', 'bruno'], endReason: 'no_answer' });
  const missed2 = pastCall({ member: 'marc', caseN: 1, at: day(0, 6), rang: ['alice', 'bruno'], endReason: 'no_answer' });
  pastCall({ member: 'lucy', caseN: 1, at: day(1, 8), rang: ['alice'], endReason: 'caller_cancelled' });
  pastCall({ member: 'jordan', caseN: 1, at: day(2, 3), rang: ['alice', 'carla'], endReason: 'caller_cancelled' });
  const missedBlocked = pastCall({ member: 'tom', caseN: 1, at: day(3, 2), rang: ['alice'], endReason: 'no_answer' });
  void missedBlocked;
  pastCall({ member: 'amelia', caseN: 1, at: day(1, 3), answeredBy: 'grace', rang: ['grace'], recording: true, durationMin: 9 });

  /** @param {any} orig @param {string} who @param {number} at @param {string} status @param {string|null} dial @param {number} mins */
  const pastCallback = (orig, who, at, status, dial, mins) => {
    seq += 1;
    const member = users.get(orig.fromUserId);
    const cbCallId = sid(`call:callback:${seq}`);
    calls.set(cbCallId, {
      id: cbCallId, caseId: orig.caseId, jurisdictionId: orig.jurisdictionId, vonageUuid: sid(`vonage:${seq}`),
      fromUserId: orig.fromUserId, toE164: member.phoneE164, direction: 'outbound', status: status === 'completed' ? 'completed' : 'failed',
      endReason: null, startedAt: at, answeredAt: dial === 'completed' ? at + 15_000 : null, endedAt: at + mins * MIN,
      createdAt: at, videoRoomId: null, memberLat: null, memberLng: null, recordings: [],
    });
    const pa = partnerAttorneys.get(sid(`partner:${who}`));
    const id = sid(`callback:${seq}`);
    callbacks.set(id, {
      id, originalCallId: orig.id, callbackCallId: cbCallId, attorneyId: pa ? pa.id : sid(`user:${who}`),
      status, dialStatus: dial, twilioCallSid: `CA${id.replace(/-/g, '').slice(0, 32)}`,
      recordingUrl: dial === 'completed' ? `/storage/recordings/${cbCallId}.mp3` : null,
      createdAt: at, updatedAt: at + mins * MIN,
    });
  };
  pastCallback(missed1, 'alice', missed1.endedAt + 10 * MIN, 'completed', 'completed', 6);
  pastCallback(missed2, 'alice', missed2.endedAt + 5 * MIN, 'completed', 'no-answer', 1);
  pastCallback(missed2, 'bruno', missed2.endedAt + 45 * MIN, 'failed', 'busy', 1);

  // a filed incident form for the most recent answered call
  const usFields = formFields.filter((f) => f.organizationId === org.id && f.countryISO2 === 'US');
  const confirm = usFields.find((f) => f.name === 'confirm_incident_type');
  const locationField = usFields.find((f) => f.name === 'incident_location');
  const alicePa = sid('partner:alice');
  formResponses.push(
    { id: sid('resp:1'), caseID: a1.caseId, callID: a1.id, fieldID: confirm.id, valueText: null, valueJSON: null, answeredByAttorneyID: alicePa, selectedOptionIDs: [confirm.options.find((/** @type {any} */ o) => o.optionKey === 'vehicle_search').id], createdAt: iso(a1.endedAt), updatedAt: iso(a1.endedAt) },
    { id: sid('resp:2'), caseID: a1.caseId, callID: a1.id, fieldID: locationField.id, valueText: 'I-35 northbound near exit 234', valueJSON: null, answeredByAttorneyID: alicePa, selectedOptionIDs: null, createdAt: iso(a1.endedAt), updatedAt: iso(a1.endedAt) },
  );

  // a year of older history, with more members
  addHistory({ now, users, partnerAttorneys, cases, calls, assignments, callbacks, formResponses, formFields, orgId: org.id, hotline: HOTLINE, queueId: QUEUE_ID });

  // member documents (files live in the photo/file storage)
  const documents = new Map();
  const files = new Map();
  for (const m of [...users.values()].filter((x) => x.member).map((x) => ({ key: x.key, country: x.countryISO2, blocked: x.blocked, uid: x.id }))) {
    const uid = m.uid;
    const pdf = { ext: 'pdf', contentType: 'application/pdf', data: Buffer.from(TINY_PDF) };
    const png = { ext: 'png', contentType: 'image/png', data: TINY_PNG };
    const docs = /** @type {[string, string, string, number, number, typeof pdf, string][]} */ ([
      ['drivers_license', "Driver's licence", 'Identity', 1, 1, pdf, 'verified'],
      ['id_photo', 'Photo for identification', 'Identity', 1, 2, png, 'verified'],
      ['insurance_card', 'Insurance card', 'Vehicle', 2, 1, pdf, 'verified'],
      ['vehicle_registration', 'Vehicle registration', 'Vehicle', 2, 2, pdf, 'pending_review'],
      ['membership_certificate', 'Membership certificate', 'Membership', 3, 1, pdf, m.blocked ? 'revoked' : 'verified'],
    ]).map(([docType, title, group, gs, fs, file, status]) => {
      const key = `docs/${m.key}/${docType}.${file.ext}`;
      files.set(key, { contentType: file.contentType, data: file.data });
      return {
        id: sid(`doc:${m.key}:${docType}`), docType, title, documentType: group, documentTypeSort: gs, fieldSort: fs,
        filename: `${docType}.${file.ext}`, contentType: file.contentType, sizeBytes: file.data.length, status,
        createdAt: iso(now - 30 * DAY), storageKey: key,
      };
    });
    const fields = [
      ['license_number', 'Licence number', 'text', `D${uid.slice(0, 7).toUpperCase()}`, 'Identity', 1, 1],
      ['license_state', 'Issuing state or province', 'text', { CA: 'ON', GB: 'DVLA' }[m.country] ?? 'TX', 'Identity', 1, 2],
      ['policy_number', 'Policy number', 'text', `POL-${uid.slice(9, 13)}`, 'Vehicle', 2, 1],
      ['plate', 'Licence plate', 'text', `${m.key.toUpperCase().slice(0, 3)}-${uid.slice(0, 4)}`, 'Vehicle', 2, 2],
    ].map(([name, title, type, value, group, gs, fs]) => ({ name, title, type, value, updatedAt: iso(now - 30 * DAY), documentType: group, documentTypeSort: gs, fieldSort: fs }));
    documents.set(uid, { documents: docs, fields });
  }

  const profiles = new Map();
  const aliceId = sid('user:alice');
  profiles.set(sid('profile:alice'), {
    id: sid('profile:alice'), userID: aliceId, dateOfBirth: '1986-04-12T00:00:00Z', gender: 'female', profileImageURL: null,
    addressLine1: '100 Congress Ave', addressLine2: 'Suite 400', city: 'Austin', postalCode: '78701',
    countryID: sid('country:US'), subdivisionID: sid('sub:US:TX'), primaryLanguageTag: 'en-US', secondaryLanguageTag: 'es-US', notificationsEnabled: true,
  });

  const { countries, subdivisions, languages } = referenceLists();
  const leoConductTypes = [['professional', 'Professional', true], ['discourteous', 'Discourteous', true], ['aggressive', 'Aggressive', true], ['use_of_force', 'Use of force', true], ['legacy_unknown', 'Unknown (legacy)', false]]
    .map(([code, name, active]) => ({ id: sid(`leo:${code}`), code, name, isActive: active }));
  const dispositionTypes = [['released_no_citation', 'Released without citation', true], ['citation_issued', 'Citation issued', true], ['arrested', 'Arrested', true], ['vehicle_towed', 'Vehicle towed', true], ['referred_to_counsel', 'Referred to counsel', true], ['other_legacy', 'Other (legacy)', false]]
    .map(([code, name, active]) => ({ id: sid(`disp:${code}`), code, name, isActive: active }));
  const mediaAssets = [
    { organizationId: org.id, assetKey: 'incoming_call_tone', filePath: '/media/incoming-call.wav', isActive: true },
    { organizationId: org.id, assetKey: 'LOGOUT_WARNING_TONE', filePath: '/media/logout-warning.wav', isActive: true },
    { organizationId: org.id, assetKey: 'incomingCallTone', filePath: '/media/old-ring.wav', isActive: false },
    { organizationId: org.id, assetKey: 'hold_music', filePath: '/media/hold.wav', isActive: true },
    // plain http to a host that is not this one: the client must not play it
    { organizationId: orgNorth.id, assetKey: 'incoming_call_tone', filePath: REMOTE_HTTP_TONE, isActive: true },
    { organizationId: orgHarbour.id, assetKey: 'Incoming_Call_Tone', filePath: '/media/incoming-call.wav', isActive: true },
    { organizationId: orgHarbour.id, assetKey: 'logoutWarningTone', filePath: '/media/logout-warning.wav', isActive: true },
  ];

  // chat: user ids on both ends; one picture and one PDF kept in the storage like uploads
  const u = (/** @type {string} */ k) => sid(`user:${k}`);
  const rota = { key: 'chat/seed/austin-rota.png', name: 'austin-rota.png', type: 'image/png', data: bannerPng(480, 270) };
  const checklist = { key: 'chat/seed/call-back-checklist.pdf', name: 'Call-back checklist.pdf', type: 'application/pdf', data: Buffer.from(TINY_PDF) };
  for (const f of [rota, checklist]) files.set(f.key, { contentType: f.type, data: f.data });
  const one = (/** @type {typeof rota} */ f) => ({ body: f.name, attachmentKey: f.key, attachmentName: f.name, attachmentSize: f.data.length, attachmentType: f.type });
  /** @type {[string, string, Record<string, any>, number][]} */
  const chatRows = [
    [u('sam'), u('alice'), { body: 'Morning Alice, the queue looks busy in Austin today.' }, 50 * HOUR],
    [u('alice'), u('sam'), { body: 'Thanks Sam, I will stay online until six.' }, 49.5 * HOUR],
    [u('sam'), u('alice'), { body: 'Great. Ping me if a member needs a call-back number checked.' }, 49 * HOUR],
    [u('sam'), u('bruno'), { body: 'Your CA jurisdiction is set up now.' }, 30 * HOUR],
    [u('bruno'), u('alice'), { body: 'Can you cover Houston for an hour after lunch?' }, 5 * HOUR],
    [u('alice'), u('bruno'), { body: 'Yes, covered.' }, 4.8 * HOUR],
    [u('bruno'), u('alice'), { body: 'Thank you!' }, 4.7 * HOUR],
    [u('sam'), u('alice'), { body: '<p>The <b>weekend rota</b> is out — <a href="https://example.org/rota">details here</a>.</p>', format: 'html' }, 3 * HOUR],
    [u('sam'), u('alice'), one(rota), 2.9 * HOUR],
    [u('sam'), u('alice'), one(checklist), 2.8 * HOUR],
  ];
  // seq is the order of the whole store; read marks name the last message read
  const chat = chatRows.map(([from, to, fields, ago], i) => ({
    msgId: sid(`msg:${i}`), from, to, createdAt: iso(now - ago), at: now - ago, seq: i + 1, format: '', ...fields,
  }));
  const readUpTo = (/** @type {number} */ ago) => chat.filter((m) => m.at <= now - ago).reduce((n, m) => Math.max(n, m.seq), 0);
  // what each user has read, per peer: the seq of the last message read
  const chatReads = new Map([[`${u('alice')}|${u('sam')}`, readUpTo(49.2 * HOUR)], [`${u('bruno')}|${u('sam')}`, readUpTo(40 * HOUR)]]);

  return {
    orgs, org, jurisdictions, users, partnerAttorneys, incidentTypes, formFields, cases, calls, assignments, callbacks,
    formResponses, caseReports: [], documents, files, profiles, countries, subdivisions, languages, leoConductTypes,
    dispositionTypes, mediaAssets, chat, chatReads, chatSeq: chat.length, presence: new Map(), queueMembers: new Map(), clientErrors: [],
    otps: new Map(), translations: new Map(), offers: [],
  };
}
