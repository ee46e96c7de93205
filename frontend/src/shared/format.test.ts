import { describe, expect, it } from 'vitest';
import {
  NONE,
  avatarBackground,
  formatCallDuration,
  formatDate,
  formatMemberName,
  formatTime,
  formatTimer,
  initials,
} from './format';

describe('formatters', () => {
  it.each([
    [new Date(2024, 0, 5, 13, 4), '01/05/2024'],
    [new Date(2023, 11, 31).getTime(), '12/31/2023'],
    ['not a date', NONE],
    [null, NONE],
    ['', NONE],
  ])('formatDate(%s) → %s', (value, out) => expect(formatDate(value)).toBe(out));

  it('shows hours and minutes as two digits each', () => {
    expect(formatTime(new Date(2024, 0, 5, 7, 4), 'en-GB')).toBe('07:04');
    expect(formatTime(undefined)).toBe(NONE);
  });

  const at = (s: number) => new Date(Date.UTC(2024, 0, 1, 0, 0, s)).toISOString();
  it.each([
    { answered: at(10), started: at(0), ended: at(15), out: '5s' },
    { answered: null, started: at(0), ended: at(125), out: '2m 5s' },
    { answered: at(0), started: null, ended: at(3723), out: '1h 2m 3s' },
    { answered: at(0), started: null, ended: at(3600), out: '1h 0m 0s' },
    { answered: at(0), started: null, ended: at(0), out: '0s' },
    { answered: at(20), started: at(0), ended: at(10), out: NONE },
    { answered: null, started: null, ended: at(10), out: NONE },
    { answered: at(0), started: null, ended: null, out: NONE },
  ])('call duration $answered/$started → $ended is $out', ({ answered, started, ended, out }) => {
    expect(formatCallDuration(answered, started, ended)).toBe(out);
  });

  it.each([
    [0, '0:00:00'],
    [59, '0:00:59'],
    [61, '0:01:01'],
    [3723.9, '1:02:03'],
    [36000, '10:00:00'],
  ])('formatTimer(%s) → %s', (s, out) => expect(formatTimer(s)).toBe(out));

  it.each([
    [{ firstName: ' Jane ', lastName: 'Doe', email: 'j@d.com' }, 'Jane Doe'],
    [{ firstName: '', lastName: 'Doe' }, 'Doe'],
    [{ firstName: null, lastName: null, email: 'j@d.com' }, 'j@d.com'],
    [{}, NONE],
    [null, NONE],
  ])('formatMemberName(%j) → %s', (p, out) => expect(formatMemberName(p)).toBe(out));

  it.each([
    ['jane doe', 'JD'],
    ['Jane Mary Doe', 'JD'],
    ['  Jane  ', 'J'],
    ['', 'ME'],
    [null, 'ME'],
  ])('initials(%s) → %s', (name, out) => expect(initials(name)).toBe(out));

  it.each([
    ['Anna', 0],
    ['zed', 346],
    ['Nora', 180],
    ['1abc', Math.round(((49 % 26) / 26) * 360)],
  ])('avatar hue for %s starts at %i', (name, h) => {
    expect(avatarBackground(name)).toBe(
      `linear-gradient(135deg, hsl(${h}, 72%, 52%), hsl(${h + 40}, 78%, 42%))`,
    );
  });
});
