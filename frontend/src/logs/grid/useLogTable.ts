// The table model behind a log grid: sorting, the distinct-value filters, column sizing and
// paging over the loaded rows. Only the current page is ever handed to the page to draw.

import {
  columnFilteringFeature,
  columnResizingFeature,
  columnSizingFeature,
  createFilteredRowModel,
  createPaginatedRowModel,
  createSortedRowModel,
  rowPaginationFeature,
  rowSortingFeature,
  tableFeatures,
  useTable,
  type ColumnDef,
  type ReactTable,
  type RowData,
  type Row as TableRow,
  type TableState,
} from '@tanstack/react-table';
import { useEffect, useMemo } from 'react';
import { compareSortValues, filterTextOf, type ValueSet } from './setFilter';
import type { LogAction, LogColumn, SortValue } from './types';
import { ACTION_GROWTH, actionWidthFor, minWidthFor } from './widths';

export const gridFeatures = tableFeatures({
  columnFilteringFeature,
  filteredRowModel: createFilteredRowModel(),
  rowSortingFeature,
  sortedRowModel: createSortedRowModel(),
  rowPaginationFeature,
  paginatedRowModel: createPaginatedRowModel(),
  columnSizingFeature,
  columnResizingFeature,
});

export type GridFeatures = typeof gridFeatures;
export type GridTable<Row extends RowData> = ReactTable<
  GridFeatures,
  Row,
  TableState<GridFeatures>
>;
export type GridRow<Row extends RowData> = TableRow<GridFeatures, Row>;

/** The pinned action column's id; no log column may use it. */
export const ACTION_ID = '__action';

export const PAGE_SIZES = [10, 20, 50, 100] as const;
const FIRST_PAGE = { pageIndex: 0, pageSize: 20 };

function sortByValue<Row extends RowData>(
  a: GridRow<Row>,
  b: GridRow<Row>,
  columnId: string,
): number {
  return compareSortValues(a.getValue<SortValue | undefined>(columnId), b.getValue(columnId));
}

function valueSetFilter<Row extends RowData>(column: LogColumn<Row>) {
  const textOf = filterTextOf(column);
  const filter = (row: GridRow<Row>, _columnId: string, ticked: ValueSet) =>
    ticked.has(textOf(row.original));
  // Only "no filter" removes the entry: an empty set is a real filter that keeps no row.
  filter.autoRemove = (value: unknown) => value === undefined;
  return filter;
}

/** The bounds a column's width stays within. */
export function widthBounds<Row>(column: LogColumn<Row>): { min: number; max: number } {
  const max = column.maxWidth ?? Number.MAX_SAFE_INTEGER;
  return { min: Math.min(column.minWidth ?? minWidthFor(column.header), max), max };
}

function columnDefs<Row extends RowData>(
  columns: readonly LogColumn<Row>[],
  actionHeader: string | undefined,
): ColumnDef<GridFeatures, Row, unknown>[] {
  const defs: ColumnDef<GridFeatures, Row, unknown>[] = [];
  if (actionHeader !== undefined) {
    const width = actionWidthFor(actionHeader);
    defs.push({
      id: ACTION_ID,
      header: actionHeader,
      enableSorting: false,
      enableColumnFilter: false,
      enableResizing: false,
      size: width,
      minSize: width,
      maxSize: width + ACTION_GROWTH,
    });
  }
  for (const column of columns) {
    const { min, max } = widthBounds(column);
    defs.push({
      id: column.id,
      header: column.header,
      // Null becomes undefined, which the sorter keeps last in either direction.
      accessorFn: (row) => column.sortValue(row) ?? undefined,
      sortFn: sortByValue,
      sortUndefined: 'last',
      filterFn: valueSetFilter(column),
      size: min,
      minSize: min,
      maxSize: max,
    });
  }
  return defs;
}

export interface LogTableInput<Row extends RowData> {
  rows: readonly Row[];
  rowKey(row: Row): string;
  columns: readonly LogColumn<Row>[];
  action: LogAction<Row> | undefined;
}

export function useLogTable<Row extends RowData>({
  rows,
  rowKey,
  columns,
  action,
}: LogTableInput<Row>): GridTable<Row> {
  const actionHeader = action?.header;
  const defs = useMemo(() => columnDefs(columns, actionHeader), [columns, actionHeader]);
  const table = useTable<GridFeatures, Row, TableState<GridFeatures>>({
    features: gridFeatures,
    data: rows,
    columns: defs,
    getRowId: (row) => rowKey(row),
    initialState: { pagination: FIRST_PAGE },
    // A reload (every 20 s on some logs) must not send the reader back to page 1; sorting and
    // filtering do, through the grid's own handlers.
    autoResetPageIndex: false,
    enableMultiSort: false,
    columnResizeMode: 'onChange',
  });

  // Fewer rows after a reload or a filter: stay on the last page that still exists.
  const pageCount = table.getPageCount();
  const { pageIndex } = table.state.pagination;
  useEffect(() => {
    if (pageIndex > 0 && pageIndex >= pageCount) table.setPageIndex(Math.max(0, pageCount - 1));
  }, [table, pageIndex, pageCount]);

  return table;
}
