import { afterEach, describe, expect, it } from 'vitest';
import {
  addDays,
  addMonths,
  dayOf,
  dayKey,
  endOfDay,
  formatDay,
  monthGrid,
  startOfDay,
} from './days';
import { inRange, pickDay, presetRange, rangeText } from './range';
import type { Day } from './types';

const d = (year: number, month: number, day: number): Day => ({ year, month, day });

describe('local days', () => {
  const zone = process.env.TZ;
  afterEach(() => {
    process.env.TZ = zone;
  });

  // Zones whose clocks change, one of them at midnight; the rules must hold on every day of a year.
  it.each(['America/New_York', 'America/Santiago', 'Australia/Lord_Howe', 'Asia/Kolkata'])(
    'start and end of every day are right in %s',
    (tz) => {
      process.env.TZ = tz;
      let day = d(2025, 1, 1);
      for (let i = 0; i < 365; i++) {
        const next = addDays(day, 1);
        expect(dayOf(startOfDay(day))).toEqual(day);
        expect(dayOf(startOfDay(day) - 1)).toEqual(addDays(day, -1));
        expect(dayOf(endOfDay(day))).toEqual(day);
        expect(endOfDay(day) + 1).toBe(startOfDay(next));
        day = next;
      }
      expect(day).toEqual(d(2026, 1, 1));
    },
  );

  it('moves by months, clamped to the month length', () => {
    expect(addMonths(d(2025, 1, 31), 1)).toEqual(d(2025, 2, 28));
    expect(addMonths(d(2024, 3, 31), -1)).toEqual(d(2024, 2, 29));
    expect(addMonths(d(2025, 12, 15), 1)).toEqual(d(2026, 1, 15));
  });

  it('lays a month out in six weeks from the Monday on or before the 1st', () => {
    const june = monthGrid({ year: 2025, month: 6 }); // 1 June 2025 is a Sunday
    expect(june).toHaveLength(42);
    expect(june[0]).toEqual(d(2025, 5, 26));
    expect(june[6]).toEqual(d(2025, 6, 1));
    expect(june[41]).toEqual(d(2025, 7, 6));
    expect(monthGrid({ year: 2025, month: 9 })[0]).toEqual(d(2025, 9, 1)); // a Monday
  });

  it('formats days', () => {
    expect(formatDay(d(2025, 3, 7))).toBe('03/07/2025');
    expect(dayKey(d(2025, 3, 7))).toBe('2025-03-07');
  });
});

describe('date range', () => {
  const now = new Date(2025, 2, 3, 8); // 3 March 2025

  it.each([
    ['today', d(2025, 3, 3)],
    ['7', d(2025, 2, 25)],
    ['30', d(2025, 2, 2)],
    ['month', d(2025, 3, 1)],
  ] as const)('preset %s runs from %j to today', (preset, start) => {
    expect(presetRange(preset, now)).toEqual({ start, end: d(2025, 3, 3) });
  });

  const a = d(2025, 5, 10);
  const b = d(2025, 5, 20);
  it.each([
    ['no start: starts a range', { start: null, end: null }, b, { start: b, end: null }],
    ['both set: starts a new range', { start: a, end: b }, a, { start: a, end: null }],
    ['a day before the start', { start: b, end: null }, a, { start: a, end: b }],
    ['a day after the start', { start: a, end: null }, b, { start: a, end: b }],
    ['the start again: one day', { start: a, end: null }, a, { start: a, end: a }],
  ])('a click on %s', (_, range, day, expected) => {
    expect(pickDay(range, day)).toEqual(expected);
  });

  it('reads as text and holds its days', () => {
    expect(rangeText({ start: null, end: null })).toBeNull();
    expect(rangeText({ start: a, end: b })).toBe('05/10/2025 – 05/20/2025');
    expect(rangeText({ start: a, end: null })).toBe('05/10/2025 – …');
    expect(rangeText({ start: null, end: b })).toBe('… – 05/20/2025');
    expect(inRange({ start: a, end: b }, a)).toBe(true);
    expect(inRange({ start: a, end: b }, addDays(b, 1))).toBe(false);
    expect(inRange({ start: a, end: null }, a)).toBe(false);
  });
});
