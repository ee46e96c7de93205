import { describe, expect, it } from 'vitest';
import type { Assignment } from '../calls/records';
import {
  acceptFailure,
  durationText,
  endedBeforeAnswerText,
  inactivityAlertText,
  isPlayableToneUrl,
  nextCallOf,
  readyCard,
  ringingList,
  switchLabel,
} from './rules';
import { blankAssignment } from '../test/records';

const offer = (id: string, over: Partial<Assignment> = {}): Assignment =>
  blankAssignment({ id, callId: `call-${id}`, status: 'RINGING', ...over });

describe('the ringing list', () => {
  it('orders by member call time, else offer time; unreadable times last; ties keep the poll order', () => {
    const list = ringingList(
      [
        offer('no-time'),
        offer('late', { calledAt: '2025-01-01T10:05:00Z' }),
        offer('tie-a', { offeredAt: '2025-01-01T10:01:00Z' }),
        offer('garbage', { calledAt: 'yesterday-ish' }),
        offer('early', { calledAt: '2025-01-01T09:00:00Z', offeredAt: '2025-01-01T11:00:00Z' }),
        offer('tie-b', { calledAt: '2025-01-01T10:01:00Z' }),
      ],
      null,
    );
    expect(list.map((a) => a.id)).toEqual([
      'early',
      'tie-a',
      'tie-b',
      'late',
      'no-time',
      'garbage',
    ]);
  });

  it.each([
    ['accepted', offer('x', { status: 'ACCEPTED' }), null],
    ['ended', offer('x', { endedAt: '2025-01-01T10:00:00Z' }), null],
    ['selected', offer('x'), offer('x')],
  ])('leaves out a call that is %s', (_case, a, selected) => {
    expect(ringingList([a], selected)).toEqual([]);
  });

  it.each(['queued', 'Ringing', 'ASSIGNED', 'offered', 'PENDING'])(
    'rings for status %s',
    (status) => {
      expect(ringingList([offer('x', { status })], null)).toHaveLength(1);
    },
  );

  it('rings only online and free, skipping handled offers', () => {
    const ringing = [offer('a'), offer('b')];
    const free = { online: true, selected: null, handled: new Set<string>() };
    expect(nextCallOf(ringing, free)?.id).toBe('a');
    expect(nextCallOf(ringing, { ...free, handled: new Set(['a']) })?.id).toBe('b');
    expect(nextCallOf(ringing, { ...free, handled: new Set(['a', 'b']) })).toBeNull();
    expect(nextCallOf(ringing, { ...free, online: false })).toBeNull();
    expect(nextCallOf(ringing, { ...free, selected: offer('z') })).toBeNull();
    expect(nextCallOf(ringing, { ...free, callbackOpen: true })).toBeNull();
  });
});

describe('accept failures', () => {
  it.each([
    ['gateway: CALL_ALREADY_ANSWERED', 'answered'],
    ['This call was Already Answered by a colleague', 'answered'],
    ['Call_Ended', 'ended'],
    ['The member HUNG UP BEFORE you answered', 'ended'],
    ['call already ended', 'ended'],
    ['network down', 'other'],
  ])('%s reads as %s', (text, kind) => {
    expect(acceptFailure(text)).toBe(kind);
  });

  it('names the member only when the text says they hung up', () => {
    expect(endedBeforeAnswerText('Hung up before', ' Jo Park ')).toBe(
      'Jo Park hung up before you answered.',
    );
    expect(endedBeforeAnswerText('hung up before', '')).toBe(
      'The member hung up before you answered.',
    );
    expect(endedBeforeAnswerText('call_ended', 'Jo')).toBe('This call has already ended.');
  });
});

describe('the inactivity alert', () => {
  it.each([
    [90, '90 seconds'],
    [120, '2 minutes'],
    [60, '1 minute'],
    [1, '1 second'],
    [59, '59 seconds'],
    [150, '150 seconds'],
  ])('%i seconds reads "%s"', (seconds, text) => {
    expect(durationText(seconds)).toBe(text);
  });

  it('fills every placeholder, with the defaults for unset settings', () => {
    expect(inactivityAlertText(null)).toBe(
      'You’ve been idle for a while — move the mouse or press a key to stay online, or you’ll be signed out in 5 minutes.',
    );
    expect(
      inactivityAlertText({
        durationSeconds: 0,
        alertMessage: 'Out in {AlertDurationTime} ({AlertDurationTime})',
        alertDurationSeconds: 90,
      }),
    ).toBe('Out in 90 seconds (90 seconds)');
  });
});

describe('tone files', () => {
  it.each([
    ['https://cdn.example.test/ring.mp3', true],
    ['http://127.0.0.1:8080/ring.mp3', true],
    ['http://localhost/ring.mp3', true],
    ['http://[::1]:9000/ring.mp3', true],
    ['http://tones.northwind.example/ring.mp3', false],
    ['http://127.0.0.1.attacker.example/ring.mp3', false],
    ['file:///etc/ring.mp3', false],
    ['javascript:alert(1)', false],
    ['not a url', false],
    ['', false],
  ])('%s may play: %s', (url, playable) => {
    expect(isPlayableToneUrl(url)).toBe(playable);
  });
});

describe('the ready card and switch', () => {
  const support = {
    canTakeCalls: false,
    reason: 'support',
    message: 'Support sign-ins take no calls.',
  };
  const blocked = { canTakeCalls: false, reason: 'no_profile', message: 'No attorney profile.' };
  const ok = { canTakeCalls: true, reason: '', message: '' };
  it.each([
    [support, false, true, 'Calls are off for this sign-in', 'Support sign-ins take no calls.'],
    [blocked, false, true, "You can't take calls yet", 'No attorney profile.'],
    [ok, true, true, "You're online, but no calls can reach you", "You haven't been assigned"],
    [ok, true, false, "You're offline", "You haven't been assigned"],
    [ok, false, true, "You're online", 'Waiting for incoming calls.'],
    [ok, false, false, "You're offline", 'Toggle Online (top-right)'],
  ])('%j, no jurisdiction %s, online %s', (status, noJurisdiction, online, title, text) => {
    const card = readyCard(status, noJurisdiction, online);
    expect(card.title).toBe(title);
    expect(card.text.startsWith(text)).toBe(true);
  });

  it('labels the switch', () => {
    expect(switchLabel({ canTakeCalls: false, reason: 'support', message: '' }, true)).toBe(
      'No calls',
    );
    expect(switchLabel(null, true)).toBe('Online');
    expect(switchLabel(null, false)).toBe('Offline');
  });
});
