import { describe, expect, it } from 'vitest';
import { readMessage, type ChatMessage } from './api';
import {
  EMPTY_STATE,
  ROSTER_FAILED,
  ROSTER_UNAVAILABLE,
  chatReducer,
  unreadTotal,
  type ChatAction,
  type ChatState,
} from './state';

const ME = 'u-me';
const SAM = 'u-sam';
const BRUNO = 'u-bruno';

const msg = (msgId: string, from: string, to: string, body = 'hi'): ChatMessage => {
  const m = readMessage({ msgId, from, to, body, createdAt: '2024-05-06T12:00:00Z' });
  if (!m) throw new Error('bad fixture');
  return m;
};

const run = (actions: ChatAction[], from: ChatState = EMPTY_STATE): ChatState =>
  actions.reduce(chatReducer, from);

const started = run([
  { type: 'started', me: ME, conversations: [] },
  {
    type: 'roster',
    peers: [
      {
        id: SAM,
        name: 'Sam Patel',
        email: '',
        role: '',
        kind: 'support',
        avatarUrl: '',
        online: false,
        altIds: [],
      },
      {
        id: BRUNO,
        name: '',
        email: 'bruno@x.test',
        role: '',
        kind: '',
        avatarUrl: '',
        online: true,
        altIds: [],
      },
    ],
  },
]);

describe('chat state', () => {
  it('starts on the most recent conversation, else the first colleague of the roster', () => {
    const conversations = [
      {
        convoId: 'c1',
        peerId: BRUNO,
        lastBody: 'a',
        lastFrom: BRUNO,
        lastAt: '2024-05-06T10:00:00Z',
        unread: 2,
      },
      {
        convoId: 'c2',
        peerId: SAM,
        lastBody: 'b',
        lastFrom: SAM,
        lastAt: '2024-05-06T11:00:00Z',
        unread: 1,
      },
    ];
    const s = run([{ type: 'started', me: ME, conversations }]);
    expect(s.active).toBe(SAM);
    expect(unreadTotal(s)).toBe(3);
    expect(started.active).toBe(SAM);
    expect(started.contacts.map((c) => c.name)).toEqual(['Sam Patel', 'bruno@x.test']);
  });

  it('shows a message that arrives twice (event and history page) once, and keeps live ones the page lacks', () => {
    const s = run(
      [
        { type: 'message', message: msg('m2', SAM, ME) },
        { type: 'message', message: msg('m2', SAM, ME) },
        { type: 'message', message: msg('m3', SAM, ME) },
        {
          type: 'historyLoaded',
          peer: SAM,
          page: { messages: [msg('m1', ME, SAM), msg('m2', SAM, ME)], hasMore: true },
        },
      ],
      started,
    );
    expect(s.threads[SAM]?.map((m) => m.msgId)).toEqual(['m1', 'm2', 'm3']);
    expect(s.loaded[SAM]).toBe(true);
    expect(s.hasMore[SAM]).toBe(true);
  });

  it.each([
    ['on screen in the page', { pageActive: true, active: SAM }, 0, [SAM], false],
    ['on screen in the drawer', { drawerOpen: true, active: SAM }, 0, [SAM], false],
    ['page hidden, drawer closed', { active: SAM }, 1, [], true],
    ['drawer open on someone else', { drawerOpen: true, active: BRUNO }, 1, [], false],
  ])('a colleague’s message %s', (_name, over, unread, queued, alert) => {
    const s = chatReducer(
      { ...started, ...over },
      { type: 'message', message: msg('m9', SAM, ME, '<b>Hi</b>') },
    );
    expect(s.summaries[SAM]?.unread).toBe(unread);
    expect(s.readQueue).toEqual(queued);
    expect(s.alert !== null).toBe(alert);
    if (alert)
      expect(s.alert).toMatchObject({ peer: SAM, name: 'Sam Patel', preview: '<b>Hi</b>' });
  });

  it('own messages change no count and raise no alert; the summary follows the latest', () => {
    const s = chatReducer(started, { type: 'message', message: msg('m1', ME, BRUNO, 'sent') });
    expect(s.threads[BRUNO]?.length).toBe(1);
    expect(s.summaries[BRUNO]).toEqual({
      lastText: 'sent',
      lastAt: '2024-05-06T12:00:00Z',
      unread: 0,
    });
    expect(s.alert).toBeNull();
  });

  it('a read mark clears the colleague whose conversation id it names', () => {
    const s = run(
      [
        { type: 'message', message: msg('a', SAM, ME) },
        { type: 'message', message: msg('b', BRUNO, ME) },
        { type: 'read', convoId: [ME, SAM].sort().join('_') },
      ],
      started,
    );
    expect(s.summaries[SAM]?.unread).toBe(0);
    expect(s.summaries[BRUNO]?.unread).toBe(1);
  });

  it('opening remembers the unread count for the divider and marks the conversation read', () => {
    const s = run(
      [
        { type: 'message', message: msg('a', SAM, ME) },
        { type: 'message', message: msg('b', SAM, ME) },
        { type: 'opened', peer: SAM },
      ],
      started,
    );
    expect(s.unreadAtOpen[SAM]).toBe(2);
    expect(s.summaries[SAM]?.unread).toBe(0);
    expect(s.readQueue).toEqual([SAM]);
  });

  it.each([
    ['service unavailable (503)', ROSTER_UNAVAILABLE],
    ['permission denied', ROSTER_FAILED],
  ])('a roster failure "%s" keeps the last good roster', (error, text) => {
    const s = chatReducer(started, { type: 'rosterFailed', error });
    expect(s.rosterError).toBe(text);
    expect(s.contacts).toHaveLength(2);
  });
});
