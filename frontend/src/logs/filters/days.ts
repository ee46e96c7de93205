// Calendar days in local time. The filters compare a row's instant with the start and end of the
// chosen local days, so every step here goes through local calendar fields, never through fixed
// 24-hour spans (a day with a daylight-saving change is 23 or 25 hours long).
import type { Day } from './types';

/** A calendar month: `month` is 1–12. */
export interface Month {
  year: number;
  month: number;
}

/** The local day an instant falls on. */
export function dayOf(date: Date | number): Day {
  const d = typeof date === 'number' ? new Date(date) : date;
  return { year: d.getFullYear(), month: d.getMonth() + 1, day: d.getDate() };
}

/** The first instant (ms) of a local day. */
export function startOfDay(day: Day): number {
  return new Date(day.year, day.month - 1, day.day).getTime();
}

/** The last millisecond of a local day (23:59:59.999 on ordinary days). */
export function endOfDay(day: Day): number {
  // One before the next day's first instant: right even where midnight is skipped by a clock change.
  return new Date(day.year, day.month - 1, day.day + 1).getTime() - 1;
}

/** The day `n` calendar days after (or before, when negative) `day`. */
export function addDays(day: Day, n: number): Day {
  // Noon keeps the arithmetic clear of any clock change around midnight.
  return dayOf(new Date(day.year, day.month - 1, day.day + n, 12));
}

/** The same day of the month `n` months on, clamped to that month's length. */
export function addMonths(day: Day, n: number): Day {
  const first = new Date(day.year, day.month - 1 + n, 1, 12);
  const length = daysInMonth({ year: first.getFullYear(), month: first.getMonth() + 1 });
  return {
    year: first.getFullYear(),
    month: first.getMonth() + 1,
    day: Math.min(day.day, length),
  };
}

/** 0 for Monday … 6 for Sunday. */
export function weekday(day: Day): number {
  return (new Date(day.year, day.month - 1, day.day, 12).getDay() + 6) % 7;
}

export function daysInMonth(month: Month): number {
  return new Date(month.year, month.month, 0, 12).getDate();
}

/** Negative, zero or positive as `a` is before, on or after `b`. */
export function compareDays(a: Day, b: Day): number {
  return a.year - b.year || a.month - b.month || a.day - b.day;
}

export function sameDay(a: Day | null, b: Day | null): boolean {
  return a !== null && b !== null && compareDays(a, b) === 0;
}

export function monthOf(day: Day): Month {
  return { year: day.year, month: day.month };
}

export function sameMonth(a: Month, b: Month): boolean {
  return a.year === b.year && a.month === b.month;
}

/** The month `n` months on. */
export function shiftMonth(month: Month, n: number): Month {
  return monthOf(addMonths({ ...month, day: 1 }, n));
}

const pad = (n: number, width: number) => String(n).padStart(width, '0');

/** "MM/DD/YYYY". */
export function formatDay(day: Day): string {
  return `${pad(day.month, 2)}/${pad(day.day, 2)}/${pad(day.year, 4)}`;
}

/** "YYYY-MM-DD": a stable key for a day. */
export function dayKey(day: Day): string {
  return `${pad(day.year, 4)}-${pad(day.month, 2)}-${pad(day.day, 2)}`;
}

/** The six weeks shown for a month: 42 days from the Monday on or before the 1st. */
export function monthGrid(month: Month): Day[] {
  const first = { ...month, day: 1 };
  const monday = addDays(first, -weekday(first));
  return Array.from({ length: 42 }, (_, i) => addDays(monday, i));
}
