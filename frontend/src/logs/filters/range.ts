// The incident-date range: its presets, the rule a click on a day follows, and how it reads.
import { addDays, compareDays, dayOf, formatDay, sameDay } from './days';
import type { DateRange, Day } from './types';

export const NO_RANGE: DateRange = { start: null, end: null };

export type RangePreset = 'today' | '7' | '30' | 'month';

export const PRESETS: readonly { preset: RangePreset; label: string }[] = [
  { preset: 'today', label: 'Today' },
  { preset: '7', label: 'Last 7 days' },
  { preset: '30', label: 'Last 30 days' },
  { preset: 'month', label: 'This month' },
];

/** The range a preset stands for, ending today (local time). */
export function presetRange(preset: RangePreset, now: Date | number = Date.now()): DateRange {
  const today = dayOf(now);
  switch (preset) {
    case 'today':
      return { start: today, end: today };
    case '7':
      return { start: addDays(today, -6), end: today };
    case '30':
      return { start: addDays(today, -29), end: today };
    case 'month':
      return { start: { ...today, day: 1 }, end: today };
  }
}

/**
 * The range after a click on `day`: with no start, or with both ends set, a new range starts
 * there; otherwise a day before the start becomes the start (the old start the end) and any
 * other day becomes the end.
 */
export function pickDay(range: DateRange, day: Day): DateRange {
  if (range.start === null || range.end !== null) return { start: day, end: null };
  if (compareDays(day, range.start) < 0) return { start: day, end: range.start };
  return { start: range.start, end: day };
}

export function hasBounds(range: DateRange): boolean {
  return range.start !== null || range.end !== null;
}

export function sameRange(a: DateRange, b: DateRange): boolean {
  const same = (x: Day | null, y: Day | null) => (x === null ? y === null : sameDay(x, y));
  return same(a.start, b.start) && same(a.end, b.end);
}

/** "MM/DD/YYYY – MM/DD/YYYY" with "…" for a missing end, or null when neither is set. */
export function rangeText(range: DateRange): string | null {
  if (!hasBounds(range)) return null;
  const end = (d: Day | null) => (d ? formatDay(d) : '…');
  return `${end(range.start)} – ${end(range.end)}`;
}

/** Whether `day` lies within both ends of a complete range (ends included). */
export function inRange(range: DateRange, day: Day): boolean {
  return (
    range.start !== null &&
    range.end !== null &&
    compareDays(day, range.start) >= 0 &&
    compareDays(day, range.end) <= 0
  );
}
