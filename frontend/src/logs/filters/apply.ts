// The filters above a call log, applied to the rows already loaded: the member search (partial or
// whole), the incident-date range in local days and, where the log has waits, the wait bounds.
import { endOfDay, startOfDay } from './days';
import type { FilterFields, LogFilterState } from './types';

export { dayOf, endOfDay, startOfDay } from './days';
export { presetRange, type RangePreset } from './range';

type Test<Row> = (row: Row) => boolean;

const lower = (text: string | null | undefined) => (text ?? '').toLowerCase();
// Whole matches ignore case, outer spaces and doubled inner spaces ("Ana  Ruiz" is "ana ruiz").
const normal = (text: string | null | undefined) => lower(text).trim().replace(/\s+/g, ' ');

const isBound = (v: number | null): v is number => typeof v === 'number' && Number.isFinite(v);

function searchTest<Row>(query: string, whole: boolean, f: FilterFields<Row>): Test<Row> | null {
  if (whole) {
    const q = normal(query);
    if (q === '') return null;
    return (row) => {
      const first = normal(f.firstName(row));
      const last = normal(f.lastName(row));
      return (
        first === q || last === q || normal(f.email(row)) === q || normal(`${first} ${last}`) === q
      );
    };
  }
  const q = lower(query).trim();
  if (q === '') return null;
  return (row) =>
    lower(f.firstName(row)).includes(q) ||
    lower(f.lastName(row)).includes(q) ||
    lower(f.email(row)).includes(q);
}

function dateTest<Row>(state: LogFilterState, f: FilterFields<Row>): Test<Row> | null {
  const { start, end } = state.range;
  if (start === null && end === null) return null;
  const from = start ? startOfDay(start) : -Infinity;
  const to = end ? endOfDay(end) : Infinity;
  return (row) => {
    const at = f.date(row);
    return at !== null && Number.isFinite(at) && at >= from && at <= to;
  };
}

function waitTest<Row>(state: LogFilterState, f: FilterFields<Row>): Test<Row> | null {
  const { wait } = f;
  // A log without waits shows no wait inputs, so bounds left in its state cannot be seen or
  // cleared there: they must not hide its rows.
  if (!wait) return null;
  const min = isBound(state.waitMin) ? state.waitMin : null;
  const max = isBound(state.waitMax) ? state.waitMax : null;
  if (min === null && max === null) return null;
  return (row) => {
    const w = wait(row);
    if (w === null || !Number.isFinite(w)) return false;
    return (min === null || w >= min) && (max === null || w <= max);
  };
}

/**
 * The rows that pass every filter that is set, in their order. With no filter set the same
 * array comes back, so a memoised grid sees no change.
 */
export function applyLogFilters<Row>(
  rows: readonly Row[],
  state: LogFilterState,
  fields: FilterFields<Row>,
): readonly Row[] {
  const tests = [
    searchTest(state.query, state.whole, fields),
    dateTest(state, fields),
    waitTest(state, fields),
  ].filter((t): t is Test<Row> => t !== null);
  if (tests.length === 0) return rows;
  return rows.filter((row) => tests.every((t) => t(row)));
}
