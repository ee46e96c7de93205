import { describe, expect, it } from 'vitest';
import source from '../../../docs/guide/topics.json';
import { callbackScreenOn, topicForScreen, type ScreenState } from './screenTopic';
import { GUIDE, formatCheckedDate, inlinePieces, parseGuide, type TopicKey } from './topics';

describe('the guide the app carries', () => {
  it('is valid and holds the nine topics in order, with their dates and related topics', () => {
    if (!GUIDE.ok) throw new Error(GUIDE.errors.join('\n'));
    const table: [TopicKey, string, string, number, TopicKey[]][] = [
      ['dashboard', 'Dashboard', '2026-12-18', 7, ['activeCall', 'cancelLogs', 'profile']],
      ['activeCall', 'On a video call', '2026-09-30', 7, ['dashboard', 'callHistory', 'profile']],
      [
        'callback',
        'Audio callback',
        '2026-10-06',
        4,
        ['cancelLogs', 'globalIncidentLog', 'callbackHistory'],
      ],
      [
        'callHistory',
        'My Calls',
        '2026-09-30',
        6,
        ['activeCall', 'callbackHistory', 'globalIncidentLog'],
      ],
      [
        'cancelLogs',
        'Canceled Calls',
        '2026-11-01',
        4,
        ['callback', 'callbackHistory', 'dashboard'],
      ],
      [
        'callbackHistory',
        'My Callback History',
        '2026-09-30',
        4,
        ['callback', 'cancelLogs', 'callHistory'],
      ],
      [
        'globalIncidentLog',
        'Global Incidents',
        '2026-09-30',
        4,
        ['callback', 'callHistory', 'callbackHistory'],
      ],
      ['teamChat', 'Team Chat', '2026-09-30', 6, ['dashboard', 'profile']],
      ['profile', 'My profile', '2026-09-30', 5, ['activeCall', 'dashboard']],
    ];
    expect(
      GUIDE.topics.map((t) => [t.key, t.title, t.lastChecked, t.sections.length, t.related]),
    ).toEqual(table);
  });
});

/** The carried file, copied, with one thing changed by `edit`. */
function edited(edit: (guide: { topics: Record<string, unknown>[] }) => void): unknown {
  const copy = structuredClone(source) as unknown as { topics: Record<string, unknown>[] };
  edit(copy);
  return copy;
}

type Raw = Record<string, unknown>;
const topic = (g: { topics: Raw[] }, i = 0) => g.topics[i] as Raw;
const sections = (g: { topics: Raw[] }) => topic(g).sections as Raw[];
const blocks = (g: { topics: Raw[] }) => (sections(g)[0] as Raw).blocks as Raw[];

describe('the guide check', () => {
  it.each<[string, (g: { topics: Raw[] }) => void, string]>([
    [
      'a block of an unknown kind',
      (g) => void (blocks(g)[0] = { kind: 'list', items: ['a'] }),
      'unknown block kind "list"',
    ],
    [
      'a callout of an unknown tone',
      (g) => void (blocks(g)[0] = { kind: 'callout', tone: 'danger', text: 'x' }),
      'tone: must be one of',
    ],
    [
      'an empty list of steps',
      (g) => void (blocks(g)[0] = { kind: 'steps', items: [] }),
      'items: must be a non-empty list',
    ],
    [
      'a field without its text',
      (g) => void (blocks(g)[0] = { kind: 'fields', items: [{ name: 'A' }] }),
      'items[0].text: must be a non-empty text',
    ],
    [
      'a misspelt member',
      (g) => void (blocks(g)[0] = { kind: 'rules', titel: 'x', items: ['a'] }),
      'unknown member "titel"',
    ],
    [
      'an unpaired bold mark',
      (g) => void (blocks(g)[0] = { kind: 'text', text: 'Press **Save' }),
      'has an unpaired **',
    ],
    [
      'a date that does not exist',
      (g) => void (topic(g).lastChecked = '2026-02-30'),
      'lastChecked: must be a date',
    ],
    [
      'a related key that is no topic',
      (g) => void (topic(g).related = ['nowhere']),
      'unknown topic key "nowhere"',
    ],
    [
      'a topic related to itself',
      (g) => void (topic(g).related = ['dashboard']),
      'cannot be related to itself',
    ],
    [
      'two sections with one id',
      (g) => void (sections(g)[1] = { ...(sections(g)[0] as Raw) }),
      'is used twice',
    ],
    [
      'a section id with capitals',
      (g) => void ((sections(g)[0] as Raw).id = 'Going online'),
      'id: must be lower-case',
    ],
    ['a topic missing', (g) => void g.topics.splice(8, 1), 'the topic "profile" is missing'],
    [
      'a topic given twice',
      (g) => void (g.topics[1] = { ...topic(g, 0) }),
      '"dashboard" is used twice',
    ],
    [
      'topics out of order',
      (g) => void g.topics.splice(0, 2, topic(g, 1), topic(g, 0)),
      'must be listed in this order',
    ],
    [
      'a topic without sections',
      (g) => void (topic(g).sections = []),
      'sections: must be a non-empty list',
    ],
  ])('rejects %s', (_name, edit, message) => {
    const result = parseGuide(edited(edit));
    expect(result.ok).toBe(false);
    expect(result.ok ? [] : result.errors.join('\n')).toContain(message);
  });

  it('rejects a file that is not a guide at all', () => {
    for (const raw of [null, [], { topics: 'none' }]) expect(parseGuide(raw).ok).toBe(false);
  });

  it('splits bold marks and writes dates as the app does, whatever the time zone', () => {
    expect(inlinePieces('Press **Save** or **Submit**.')).toEqual([
      { text: 'Press ', bold: false },
      { text: 'Save', bold: true },
      { text: ' or ', bold: false },
      { text: 'Submit', bold: true },
      { text: '.', bold: false },
    ]);
    expect(formatCheckedDate('2026-01-01')).toBe('01/01/2026');
  });
});

describe('the topic for the screen', () => {
  const base: ScreenState = {
    screen: 'dashboard',
    profileOpen: false,
    callLayoutShowing: false,
    callbackScreenShowing: false,
  };
  it.each<[string, Partial<ScreenState>, TopicKey]>([
    ['the Dashboard', {}, 'dashboard'],
    ['the Dashboard during a call', { callLayoutShowing: true }, 'activeCall'],
    ['My profile over a call', { profileOpen: true, callLayoutShowing: true }, 'profile'],
    [
      'My profile over a call-back',
      { screen: 'cancelLogs', profileOpen: true, callbackScreenShowing: true },
      'profile',
    ],
    [
      'a call-back on Canceled Calls',
      { screen: 'cancelLogs', callbackScreenShowing: true },
      'callback',
    ],
    [
      'a call-back on Global Incidents',
      { screen: 'globalIncidentLog', callbackScreenShowing: true },
      'callback',
    ],
    ['Canceled Calls', { screen: 'cancelLogs' }, 'cancelLogs'],
    [
      'My Calls while a call runs',
      { screen: 'callHistory', callLayoutShowing: true },
      'callHistory',
    ],
    ['My Callback History', { screen: 'callbackHistory' }, 'callbackHistory'],
    ['Team Chat', { screen: 'teamChat' }, 'teamChat'],
  ])('%s shows its topic', (_name, over, key) => {
    expect(topicForScreen({ ...base, ...over })).toBe(key);
  });

  it('counts a call-back screen only on the log it was started from', () => {
    const open = { open: { callId: 'c' } as never, origin: 'cancelLogs' as const };
    expect(callbackScreenOn('cancelLogs', open)).toBe(true);
    expect(callbackScreenOn('globalIncidentLog', open)).toBe(false);
    expect(callbackScreenOn('dashboard', open)).toBe(false);
    expect(callbackScreenOn('cancelLogs', { open: null, origin: null })).toBe(false);
    expect(callbackScreenOn('cancelLogs', null)).toBe(false);
  });
});
