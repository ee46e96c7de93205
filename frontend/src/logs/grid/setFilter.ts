// The distinct-value column filter: a column keeps the rows whose text is one of the values
// ticked in its list. No entry means no filter; an entry with nothing ticked keeps no row.

import type { LogColumn, SortValue } from './types';

/** The ticked values of one column. */
export type ValueSet = ReadonlySet<string>;

export interface DistinctValue {
  value: string;
  count: number;
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

/** Ascending order of sort values: numbers before text, text in the reader's collation. */
export function compareSortValues(a: SortValue | undefined, b: SortValue | undefined): number {
  const aNone = a === null || a === undefined;
  const bNone = b === null || b === undefined;
  if (aNone || bNone) return aNone === bNone ? 0 : aNone ? 1 : -1;
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  if (typeof a === 'number') return -1;
  if (typeof b === 'number') return 1;
  return collator.compare(a, b);
}

export function filterTextOf<Row>(column: LogColumn<Row>): (row: Row) => string {
  return column.filterText ? (row) => column.filterText!(row) : (row) => column.text(row);
}

/**
 * The column's values, each once with how many rows have it, in the column's own order (by the
 * sort value of the first row showing it), so that dates list by date and not as text.
 */
export function distinctValues<Row>(rows: readonly Row[], column: LogColumn<Row>): DistinctValue[] {
  const textOf = filterTextOf(column);
  const seen = new Map<string, { count: number; sort: SortValue }>();
  for (const row of rows) {
    const value = textOf(row);
    const entry = seen.get(value);
    if (entry) entry.count++;
    else seen.set(value, { count: 1, sort: column.sortValue(row) });
  }
  return [...seen]
    .sort(([av, a], [bv, b]) => compareSortValues(a.sort, b.sort) || collator.compare(av, bv))
    .map(([value, { count }]) => ({ value, count }));
}

/**
 * The filter after ticking or unticking `values`: undefined (no filter) once every value of the
 * column is ticked again.
 */
export function updateValueSet(
  current: ValueSet | undefined,
  all: readonly DistinctValue[],
  values: readonly string[],
  ticked: boolean,
): ValueSet | undefined {
  const next = new Set(current ?? all.map((v) => v.value));
  for (const value of values) {
    if (ticked) next.add(value);
    else next.delete(value);
  }
  return all.every((v) => next.has(v.value)) ? undefined : next;
}
