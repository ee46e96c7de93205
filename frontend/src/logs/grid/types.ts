// What a call log screen hands its grid: the rows, the columns and how each column reads a row.
// The grid owns sorting, resizing, the distinct-value column filters, the column menu, paging and
// the right-click menu with copy and export; a screen only describes its columns.

import type { ReactNode } from 'react';

/** A value a column sorts by: a number (milliseconds, seconds, counts) or text. */
export type SortValue = number | string | null;

export interface LogColumn<Row> {
  /** Stable id; also the key of the column's filter. */
  id: string;
  /** Header text (never wraps). */
  header: string;
  /** Tooltip of the header, when it needs explaining. */
  headerTooltip?: string;
  /** The value sorted by; null sorts last. */
  sortValue(row: Row): SortValue;
  /** The formatted text shown, copied and exported (and filtered unless `filterText` says otherwise). */
  text(row: Row): string;
  /** The text the distinct-value filter lists, when it differs from `text`. */
  filterText?(row: Row): string;
  /** A richer cell (a chip, a pill); `text` still feeds copy, export and filters. */
  render?(row: Row): ReactNode;
  /** Pixel bounds; the minimum defaults to the header's length × 8 + 26 + 60, rounded up. */
  minWidth?: number;
  maxWidth?: number;
  /** Long text wraps and the row grows to fit. */
  wrap?: boolean;
  /** Monospaced text (ids). */
  mono?: boolean;
}

/** The narrow pinned action column (eye or phone button). */
export interface LogAction<Row> {
  header: string;
  render(row: Row): ReactNode;
}

export interface LogGridProps<Row> {
  /** Accessible name of the grid, e.g. "My Calls". */
  label: string;
  rows: readonly Row[];
  rowKey(row: Row): string;
  columns: readonly LogColumn<Row>[];
  action?: LogAction<Row>;
  /** Shown when no row passes the filters. */
  emptyText: string;
  /** "Loading…" overlay while nothing is cached and the first load runs. */
  loading: boolean;
  /** Base of exported file names, e.g. "canceled-calls" (a date and the extension are added). */
  exportName: string;
}
