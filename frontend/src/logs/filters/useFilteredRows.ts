import { useDeferredValue, useMemo } from 'react';
import { applyLogFilters } from './apply';
import type { FilterFields, LogFilterState } from './types';

/**
 * The loaded rows that pass the filters. The filters are applied from a deferred copy of the
 * state, so typing in the search box stays responsive over thousands of rows: React renders the
 * keystroke first and re-filters in an interruptible render after it. `fields` should be stable
 * (defined once per log), or every render re-filters.
 */
export function useFilteredRows<Row>(
  rows: readonly Row[],
  state: LogFilterState,
  fields: FilterFields<Row>,
): readonly Row[] {
  const applied = useDeferredValue(state);
  return useMemo(() => applyLogFilters(rows, applied, fields), [rows, applied, fields]);
}
