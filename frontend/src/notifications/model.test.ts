import { describe, expect, it } from 'vitest';
import type { Assignment } from '../calls/records';
import type { CallHistoryRow } from '../documentation/callHistoryRow';
import type { CancelCallRow } from '../logs/rows';
import {
  EMPTY_DAY,
  EMPTY_MEMORY,
  MEMORY_WINDOW,
  NO_SOURCES,
  addKeys,
  bellTitle,
  buildBanners,
  buildFeed,
  dismissKey,
  hasUnknownFigure,
  isToday,
  markRead,
  panelSubtitle,
  readFiledIds,
  readMemory,
  refreshedCallId,
  relativeTime,
  todayStart,
  todaysRecords,
  withCounts,
  withFormsAndSources,
  type DayLists,
  type DayState,
  type NotificationMemory,
  type Sources,
} from './model';
import { blankAssignment } from '../test/records';

// Local times on 10 March 2025; "today" starts at its midnight.
const at = (h: number, m = 0, day = 10) => new Date(2025, 2, day, h, m).toISOString();
const START = new Date(2025, 2, 10).getTime();
const YESTERDAY = at(23, 59, 9);
const DAY = '2025-03-10';

const call = (callId: string, over: Partial<CallHistoryRow> = {}): CallHistoryRow => ({
  assignmentId: `a-${callId}`,
  callId,
  caseId: '',
  status: 'COMPLETED',
  startedAt: at(9),
  answeredAt: at(9, 1),
  endedAt: '',
  memberFirstName: '',
  memberLastName: '',
  memberEmail: '',
  memberPhone: '',
  city: '',
  state: '',
  memberLat: null,
  memberLng: null,
  incidentTypeId: '',
  incidentTypeCode: '',
  consultantName: '',
  channelName: '',
  recordings: [],
  ...over,
});

const callback = (id: string, over: Partial<CallHistoryRow> = {}): CallHistoryRow =>
  call(`cb-call-${id}`, { assignmentId: id, answeredAt: '', status: 'answered', ...over });

const offer = (callId: string, over: Partial<Assignment> = {}): Assignment =>
  blankAssignment({ id: `o-${callId}`, callId, status: 'MISSED', offeredAt: at(10), ...over });

const cancelled = (callId: string, over: Partial<CancelCallRow> = {}): CancelCallRow => ({
  assignmentId: callId,
  callId,
  caseId: '',
  status: '',
  startedAt: at(11),
  releasedAt: at(11, 2),
  memberFirstName: '',
  memberLastName: '',
  memberEmail: '',
  memberPhone: '',
  incidentTypeId: '',
  incidentTypeCode: '',
  shared: true,
  rungAttorneys: 0,
  callbackCount: 0,
  callbackStatus: '',
  callbackBy: '',
  callbackAt: '',
  ...over,
});

const lists = (over: Partial<DayLists> = {}): DayLists => ({
  calls: [],
  callbacks: [],
  missed: [],
  cancelled: [],
  ...over,
});

/** One full computation of today from the fetched lists. */
function compute(
  fetched: DayLists,
  filed: readonly string[] | null = [],
  local: readonly string[] = [],
  prev: DayState = EMPTY_DAY,
  day = DAY,
): DayState {
  const today = todaysRecords(fetched, START);
  return withFormsAndSources(withCounts(prev, today), today, day, filed, new Set(local));
}

const feedOf = (sources: Partial<Sources>, memory: NotificationMemory = EMPTY_MEMORY) =>
  buildFeed({ ...NO_SOURCES, ...sources }, memory);

describe('today', () => {
  it('starts at local midnight', () => {
    expect(todayStart(new Date(2025, 2, 10, 0, 0, 30))).toEqual(new Date(2025, 2, 10));
    expect(todayStart(new Date(2025, 2, 10, 23, 59, 59))).toEqual(new Date(2025, 2, 10));
  });

  it.each([
    ['midnight itself', new Date(START).toISOString(), true],
    ['a millisecond before midnight', new Date(START - 1).toISOString(), false],
    ['later today', at(15), true],
    ['no time', '', false],
    ['an unreadable time', 'soon', false],
  ])('%s counts as today: %s', (_name, time, today) => {
    expect(isToday(time, START)).toBe(today);
  });

  it.each([
    ['a call answered today', { calls: [call('c', { startedAt: YESTERDAY })] }, 'calls', 1],
    ['a call answered yesterday', { calls: [call('c', { answeredAt: YESTERDAY })] }, 'calls', 0],
    [
      'a call never answered, started today',
      { calls: [call('c', { answeredAt: '' })] },
      'calls',
      1,
    ],
    [
      'a call-back started yesterday, answered today',
      { callbacks: [callback('b', { startedAt: YESTERDAY, answeredAt: at(8) })] },
      'callbacks',
      0,
    ],
    [
      'a call-back with no start, answered today',
      { callbacks: [callback('b', { startedAt: '', answeredAt: at(8) })] },
      'callbacks',
      1,
    ],
    ['an offer made yesterday', { missed: [offer('m', { offeredAt: YESTERDAY })] }, 'missed', 0],
    [
      'a cancelled call released today, started yesterday',
      { cancelled: [cancelled('x', { startedAt: YESTERDAY })] },
      'cancelled',
      1,
    ],
    [
      'a cancelled call never released, started yesterday',
      { cancelled: [cancelled('x', { startedAt: YESTERDAY, releasedAt: '' })] },
      'cancelled',
      0,
    ],
  ] as const)('%s', (_name, over, list, count) => {
    expect(todaysRecords(lists(over), START)[list]?.length).toBe(count);
  });
});

describe('the figures', () => {
  const fetched = lists({
    calls: [call('c1'), call('c2'), call('c3'), call('old', { answeredAt: YESTERDAY })],
    callbacks: [callback('b1'), callback('b2')],
    missed: [offer('m1'), offer('m2'), offer('m3')],
    cancelled: [cancelled('x1')],
  });

  it.each([
    {
      name: 'every list loaded, two reports filed (one only saved here)',
      lists: fetched,
      filed: ['c1', 'elsewhere'],
      local: ['cb-call-b1'],
      stats: { pickedUp: 5, missed: 3, video: 3, voice: 2, filled: 2, pending: 3 },
    },
    {
      name: 'the filed ids failed: estimated from the ids saved here',
      lists: fetched,
      filed: null,
      local: ['c2'],
      stats: { pickedUp: 5, missed: 3, video: 3, voice: 2, filled: 1, pending: 4 },
    },
    {
      name: 'the calls failed',
      lists: { ...fetched, calls: null },
      filed: [],
      local: [],
      stats: { pickedUp: null, missed: 3, video: null, voice: 2, filled: null, pending: null },
    },
    {
      name: 'the missed offers failed',
      lists: { ...fetched, missed: null },
      filed: [],
      local: [],
      stats: { pickedUp: 5, missed: null, video: 3, voice: 2, filled: 0, pending: 5 },
    },
    {
      name: 'the call-backs failed',
      lists: { ...fetched, callbacks: null },
      filed: ['c1'],
      local: [],
      stats: { pickedUp: null, missed: 3, video: 3, voice: null, filled: null, pending: null },
    },
    {
      name: 'a call and its call-back share a call id: one report',
      lists: lists({
        calls: [call('c1'), call('c1')],
        callbacks: [callback('b', { callId: 'c1' })],
      }),
      filed: [],
      local: [],
      stats: { pickedUp: 3, missed: 0, video: 2, voice: 1, filled: 0, pending: 1 },
    },
  ])('$name', ({ lists: given, filed, local, stats }) => {
    const { pickedUp, missed, video, voice, forms } = compute(given, filed, local).stats;
    expect({
      pickedUp,
      missed,
      video,
      voice,
      filled: forms?.filled,
      pending: forms?.pending,
    }).toEqual(stats);
  });

  it('leaves the form counts unknown until the filed ids are in, and flags unknown figures', () => {
    const counted = withCounts(EMPTY_DAY, todaysRecords(fetched, START));
    expect(counted.stats.forms).toBeNull();
    expect(hasUnknownFigure(counted.stats)).toBe(false);
    expect(hasUnknownFigure(compute({ ...fetched, cancelled: null }).stats)).toBe(false);
    expect(hasUnknownFigure(compute({ ...fetched, missed: null }).stats)).toBe(true);
    expect(hasUnknownFigure(compute({ ...fetched, calls: null }).stats)).toBe(true);
  });

  it('pending reports are exactly the calls the "not filed" items name', () => {
    const state = compute(fetched, ['c1'], []);
    const reports = buildFeed(state.sources, EMPTY_MEMORY).items.filter((item) =>
      item.key.startsWith('report:'),
    );
    expect(reports).toHaveLength(state.stats.forms?.pending ?? -1);
  });

  it('reads the filed ids and the saved call id defensively', () => {
    expect(readFiledIds(['a', '', 3, null, 'b'])).toEqual(['a', 'b']);
    expect(readFiledIds(null)).toEqual([]);
    expect(refreshedCallId('call-1')).toBe('call-1');
    expect(refreshedCallId({ callId: 'call-2' })).toBe('call-2');
    expect(refreshedCallId(undefined)).toBe('');
    expect(refreshedCallId({ callId: 7 })).toBe('');
  });
});

describe('the sources', () => {
  const earlier = compute(
    lists({
      calls: [call('c1'), call('c2')],
      callbacks: [callback('b1', { status: 'busy' })],
      missed: [offer('m1')],
      cancelled: [cancelled('x1')],
    }),
  );
  const keys = (state: DayState) => buildFeed(state.sources, EMPTY_MEMORY).items.map((i) => i.key);

  it('builds the four sources from today', () => {
    expect(keys(earlier)).toEqual([
      'report:c1',
      'report:c2',
      'report:cb-call-b1',
      'canceled:x1',
      'missed:m1',
      'callback:b1',
    ]);
  });

  it('keeps a failed list’s earlier source the same day, and nothing on another day', () => {
    const failed = lists({ calls: [call('c1'), call('c2')], missed: null, cancelled: null });
    expect(keys(compute({ ...failed, callbacks: null }, [], [], earlier))).toEqual(keys(earlier));
    expect(keys(compute(failed, [], [], earlier, '2025-03-11'))).toEqual([
      'report:c1',
      'report:c2',
    ]);
  });

  it('without the filed ids keeps the earlier pending reports, less those saved here since', () => {
    const now = compute(
      lists({ calls: [call('c1'), call('c2'), call('c3')] }),
      null,
      ['c2'],
      earlier,
    );
    expect(keys(now)).toEqual(['report:c1', 'report:cb-call-b1']);
  });

  it('names a missed offer from the cancelled log of the same call, else "A member"', () => {
    const state = compute(
      lists({
        missed: [
          offer('m1', { memberName: '  Ada Ray ' }),
          offer('m2', { offeredAt: at(10, 5) }),
          offer('m3', { offeredAt: at(10, 9) }),
        ],
        cancelled: [
          cancelled('m2', { memberFirstName: 'Bo', memberLastName: 'Lin', callbackCount: 1 }),
        ],
      }),
    );
    expect(buildFeed(state.sources, EMPTY_MEMORY).items.map((item) => item.body)).toEqual([
      'A member called and the consult was not accepted.',
      'Bo Lin called and the consult was not accepted.',
      'Ada Ray called and the consult was not accepted.',
    ]);
  });

  it('leaves out a cancelled call that was already called back', () => {
    const state = compute(
      lists({ cancelled: [cancelled('x1', { callbackCount: 2 }), cancelled('x2')] }),
    );
    expect(keys(state)).toEqual(['canceled:x2']);
  });
});

describe('the feed', () => {
  it('turns each source into its items', () => {
    const { items } = feedOf({
      pendingForms: [
        { callId: 'c1', memberName: ' Ann Lee ', time: at(9), origin: 'call' },
        { callId: 'c2', memberName: '', time: at(8), origin: 'callback' },
      ],
      missedConsults: [{ callId: 'm1', memberName: '', time: at(10) }],
      cancelledCalls: [{ callId: 'x1', memberName: '', memberPhone: ' +15550100 ', time: at(7) }],
      callbacks: [
        { id: 'b1', memberName: 'Cy Dee', memberPhone: '', time: at(6), status: 'BUSY' },
        { id: 'b2', memberName: '', memberPhone: '+15550111', time: at(5), status: 'no_answer' },
        { id: 'b3', memberName: 'Ed', memberPhone: '', time: at(4), status: 'answered' },
        { id: 'b4', memberName: 'Flo', memberPhone: '', time: '', status: 'busy' },
      ],
    });
    expect(
      items.map(({ key, kind, severity, title, body, action, actionLabel }) => [
        key,
        kind,
        severity,
        title,
        body,
        action.kind === 'open' ? action.screen : action.kind,
        actionLabel,
      ]),
    ).toEqual([
      [
        'report:c1',
        'forms.report.pending',
        'critical',
        'Incident report not filed',
        'Your consult with Ann Lee has no report yet.',
        'callHistory',
        'File the report',
      ],
      [
        'report:c2',
        'forms.report.pending',
        'critical',
        'Incident report not filed',
        'Your call-back to A member has no report yet.',
        'callbackHistory',
        'File the report',
      ],
      [
        'missed:m1',
        'consult.call.missed',
        'warning',
        'Consult not answered',
        'A member called and the consult was not accepted.',
        'callHistory',
        'Open My Calls',
      ],
      [
        'canceled:x1',
        'consult.call.canceled',
        'warning',
        'Member left before pickup',
        '+15550100 ended the call before an attorney joined. They can be called back.',
        'cancelLogs',
        'Call them back',
      ],
      [
        'callback:b1',
        'consult.callback.unanswered',
        'info',
        'Call-back went unanswered',
        "Cy Dee's line was busy. Try again later.",
        'callbackHistory',
        'Open call-backs',
      ],
      [
        'callback:b2',
        'consult.callback.unanswered',
        'info',
        'Call-back went unanswered',
        '+15550111 did not pick up. Try again later.',
        'callbackHistory',
        'Open call-backs',
      ],
    ]);
  });

  it('shows the five newest of a source, ordered by time with unreadable times last, then by key', () => {
    const pendingForms = ['a', 'b', 'c', 'd', 'e', 'f'].map((id, i) => ({
      callId: id,
      memberName: '',
      time: i === 0 ? 'unreadable' : at(9, i),
      origin: 'call' as const,
    }));
    pendingForms.push({ callId: 'a2', memberName: '', time: at(9, 5), origin: 'call' });
    expect(feedOf({ pendingForms }).items.map((item) => item.key)).toEqual([
      'report:a2',
      'report:f',
      'report:e',
      'report:d',
      'report:c',
    ]);
  });

  it('puts severity before time', () => {
    const { items } = feedOf({
      callbacks: [{ id: 'b', memberName: '', memberPhone: '', time: at(12), status: 'busy' }],
      missedConsults: [{ callId: 'm', memberName: '', time: at(11) }],
      pendingForms: [{ callId: 'c', memberName: '', time: at(1), origin: 'call' }],
    });
    expect(items.map((item) => item.severity)).toEqual(['critical', 'warning', 'info']);
  });

  it('drops dismissed keys and repeats, marks read keys, and counts the unread', () => {
    const { items, unread } = feedOf(
      {
        pendingForms: [
          { callId: 'c1', memberName: '', time: at(9), origin: 'call' },
          { callId: 'c1', memberName: '', time: at(8), origin: 'callback' },
          { callId: 'c2', memberName: '', time: at(7), origin: 'call' },
          { callId: 'c3', memberName: '', time: at(6), origin: 'call' },
        ],
      },
      { read: ['report:c2', 'report:gone'], dismissed: ['report:c3'] },
    );
    expect(items.map((item) => [item.key, item.body, item.read])).toEqual([
      ['report:c1', 'Your consult with A member has no report yet.', false],
      ['report:c2', 'Your consult with A member has no report yet.', true],
    ]);
    expect(unread).toBe(1);
  });

  it('cuts every source to five and counts the unread among what shows', () => {
    const entries = (prefix: string) =>
      Array.from({ length: 6 }, (_, i) => ({
        id: `${prefix}${i}`,
        callId: `${prefix}${i}`,
        memberName: '',
        memberPhone: '',
        time: at(9, i),
        status: 'busy',
        origin: 'call' as const,
      }));
    const many: Sources = {
      pendingForms: entries('p'),
      missedConsults: entries('m'),
      cancelledCalls: entries('x'),
      callbacks: entries('b'),
    };
    expect(buildFeed(many, EMPTY_MEMORY)).toMatchObject({ unread: 20 });
    const shown = buildFeed(many, { read: ['callback:b5'], dismissed: [] });
    expect(shown.items).toHaveLength(20);
    expect(shown.unread).toBe(19);
  });
});

describe('banners', () => {
  const notice = {
    severity: 'info' as const,
    title: 'Calls are off for this sign-in',
    body: 'Support only.',
  };
  it.each([
    [
      { noJurisdiction: true, callsNotice: null, online: false },
      ['coverage.none', 'presence.offline'],
    ],
    [{ noJurisdiction: false, callsNotice: notice, online: false }, ['calls.off']],
    [{ noJurisdiction: false, callsNotice: null, online: true }, []],
    [{ noJurisdiction: false, callsNotice: null, online: null }, []],
  ])('%j', (inputs, keys) => {
    expect(buildBanners(inputs).map((banner) => banner.key)).toEqual(keys);
  });

  it('carries the texts and the go-online action', () => {
    const [coverage, offline] = buildBanners({
      noJurisdiction: true,
      callsNotice: null,
      online: false,
    });
    expect(coverage).toMatchObject({
      severity: 'critical',
      title: 'No jurisdiction assigned',
      body: 'No call can reach you until your admin assigns you a jurisdiction. Ask them to assign one.',
    });
    expect(coverage?.action).toBeUndefined();
    expect(offline).toMatchObject({
      severity: 'critical',
      title: 'You are offline',
      body: 'No consult can reach you while your status is Offline.',
      action: { kind: 'goOnline' },
      actionLabel: 'Go online',
    });
    expect(
      buildBanners({ noJurisdiction: false, callsNotice: notice, online: false })[0],
    ).toMatchObject(notice);
  });
});

describe('texts', () => {
  const NOW = Date.parse('2025-03-10T12:00:00Z');
  const ago = (seconds: number) => new Date(NOW - seconds * 1000).toISOString();
  it.each([
    [ago(0), 'just now'],
    [ago(59), 'just now'],
    [ago(-30), 'just now'],
    [ago(60), '1m ago'],
    [ago(5 * 60 + 20), '5m ago'],
    [ago(59 * 60 + 40), '1h ago'],
    [ago(3 * 3600 + 10 * 60), '3h ago'],
    [ago(23 * 3600 + 40 * 60), 'yesterday'],
    [ago(30 * 3600), 'yesterday'],
    [ago(4 * 86_400), '4d ago'],
    ['', ''],
    ['not a time', ''],
  ])('%s is "%s"', (time, text) => {
    expect(relativeTime(time, NOW)).toBe(text);
  });

  it.each([
    [0, 'Notifications', 'What needs you now'],
    [1, '1 unread notification', '1 unread · what needs you now'],
    [2, '2 unread notifications', '2 unread · what needs you now'],
  ])('%i unread', (unread, title, subtitle) => {
    expect(bellTitle(unread)).toBe(title);
    expect(panelSubtitle(unread)).toBe(subtitle);
  });
});

describe('read and dismissed memory', () => {
  it.each([
    [null, EMPTY_MEMORY],
    ['not json', EMPTY_MEMORY],
    ['[1,2]', EMPTY_MEMORY],
    ['{"read":"x","dismissed":[1,"a"]}', { read: [], dismissed: ['a'] }],
    ['{"read":["a","b"]}', { read: ['a', 'b'], dismissed: [] }],
  ])('reads %j', (text, memory) => {
    expect(readMemory(text)).toEqual(memory);
  });

  it('keeps the 500 most recently added keys, and adding a known key changes nothing', () => {
    const full = Array.from({ length: MEMORY_WINDOW }, (_, i) => `k${i}`);
    expect(addKeys(full, ['k3'])).toBe(full);
    const next = addKeys(full, ['new', 'new', 'k7']);
    expect(next).toHaveLength(MEMORY_WINDOW);
    expect(next[0]).toBe('k1');
    expect(next.at(-1)).toBe('new');
    const stored = JSON.stringify({ read: [...full, 'extra'], dismissed: [] });
    expect(readMemory(stored).read[0]).toBe('k1');
  });

  it('dismissing reads the key too; marking read leaves dismissed alone', () => {
    expect(dismissKey(EMPTY_MEMORY, 'a')).toEqual({ read: ['a'], dismissed: ['a'] });
    expect(markRead({ read: ['a'], dismissed: [] }, ['a', 'b'])).toEqual({
      read: ['a', 'b'],
      dismissed: [],
    });
  });
});
