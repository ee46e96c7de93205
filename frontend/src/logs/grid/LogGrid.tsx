// The call logs' data grid: sortable, filterable and resizable columns, paging, a pinned action
// column, and a right-click menu (also Shift+F10) to copy a cell or a row and to export the
// rows that pass the filters.

import '@mantine/core/styles/InlineInput.css';
import '@mantine/core/styles/Checkbox.css';
import '@mantine/core/styles/Menu.css';
import '@mantine/core/styles/Popover.css';
import '@mantine/core/styles/Progress.css';
import '@mantine/core/styles/Table.css';
import '@mantine/core/styles/Tooltip.css';
import {
  Button,
  Loader,
  Menu,
  Progress,
  Table,
  Tooltip,
  UnstyledButton,
  VisuallyHidden,
} from '@mantine/core';
import {
  IconArrowDown,
  IconArrowUp,
  IconCopy,
  IconDownload,
  IconFileSpreadsheet,
  IconFileTypeCsv,
  IconFilterOff,
  IconRowInsertBottom,
} from '@tabler/icons-react';
import {
  useCallback,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type RefObject,
  type SyntheticEvent,
} from 'react';
import type { RowData } from '@tanstack/react-table';
import { useToast } from '../../toast/ToastProvider';
import { ColumnPanel, type SortChoice } from './ColumnPanel';
import { Pager } from './Pager';
import { paletteVariables } from './palette';
import type { ValueSet } from './setFilter';
import type { LogColumn, LogGridProps } from './types';
import { count, rowsPhrase } from './counts';
import { useGridExport } from './useGridExport';
import { ACTION_ID, PAGE_SIZES, useLogTable, type GridTable } from './useLogTable';
import { withCachedTexts } from './textCache';
import { shareFreeWidth, type WidthSpec } from './widths';
import classes from './LogGrid.module.css';

const PALETTE_STYLE = paletteVariables() as CSSProperties;

// Menus stay inside the page's landmarks (not at the end of the body), fixed so that the grid's
// clipping does not cut them, and without Mantine's hidden focus stop, which a menu may not hold.
const MENU_PLACEMENT = {
  shadow: 'md',
  withinPortal: false,
  floatingStrategy: 'fixed',
  withInitialFocusPlaceholder: false,
} as const;

interface CellAt {
  /** Row on the current page. */
  row: number;
  /** Column in display order, the action column included. */
  col: number;
}

const STAGE_TEXT = {
  loading: 'Loading the workbook writer…',
  writing: 'Writing the workbook…',
  packing: 'Packing the workbook…',
} as const;

function cellAt(target: EventTarget | null): { el: HTMLElement; at: CellAt } | null {
  const el = target instanceof Element ? target.closest<HTMLElement>('td[data-r]') : null;
  if (!el) return null;
  return { el, at: { row: Number(el.dataset.r), col: Number(el.dataset.c) } };
}

/** The grid's width shares, measured from its scrolling area. */
function useAvailableWidth(): [RefObject<HTMLDivElement | null>, number] {
  const ref = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setWidth(el.clientWidth);
    const observer = new ResizeObserver(() => setWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return [ref, width];
}

function useColumnWidths<Row extends RowData>(
  table: GridTable<Row>,
  available: number,
): Map<string, number> {
  const sizing = table.state.columnSizing;
  const specs: WidthSpec[] = table.getAllLeafColumns().map((column) => ({
    id: column.id,
    base: column.getSize(),
    max: column.columnDef.maxSize ?? Number.MAX_SAFE_INTEGER,
    grows: !(column.id in sizing),
  }));
  const key = JSON.stringify(specs);
  // oxlint-disable-next-line react-hooks/exhaustive-deps -- `key` stands for `specs`
  return useMemo(() => shareFreeWidth(specs, available), [key, available]);
}

/**
 * A call log's grid. `columns` and `action` should keep their identity between renders (module
 * constants or memoised): a new array rebuilds the table's columns and the cached cell texts.
 */
export function LogGrid<Row extends RowData>({
  label,
  rows,
  rowKey,
  columns: givenColumns,
  action,
  emptyText,
  loading,
  exportName,
}: LogGridProps<Row>) {
  const toast = useToast();
  const columns = useMemo(() => withCachedTexts(givenColumns), [givenColumns]);
  const table = useLogTable({ rows, rowKey, columns, action });
  const [scrollerRef, available] = useAvailableWidth();
  const widths = useColumnWidths(table, available);
  const { pagination, sorting, columnFilters, columnSizing, columnResizing } = table.state;

  const shown = useMemo(
    () => [...(action ? [null] : []), ...columns] as (LogColumn<Row> | null)[],
    [action, columns],
  );
  const pageRows = table.getRowModel().rows;
  const passing = table.getPrePaginatedRowModel().rows;
  const totalWidth = shown.reduce((sum, c) => sum + (widths.get(c ? c.id : ACTION_ID) ?? 0), 0);

  // Read when an export starts: the filters and order of that moment, across all pages.
  const currentRows = useCallback(
    () => ({ rows: table.getPrePaginatedRowModel().rows.map((r) => r.original), columns }),
    [table, columns],
  );
  const { running, exportRows } = useGridExport(label, exportName, currentRows);

  const toFirstPage = () => table.setPageIndex(0);
  const sortBy = (id: string, choice: SortChoice) => {
    table.setSorting(choice ? [{ id, desc: choice === 'desc' }] : []);
    toFirstPage();
  };
  const filterBy = (id: string, next: ValueSet | undefined) => {
    table.getColumn(id)?.setFilterValue(next);
    toFirstPage();
  };
  const clearFilters = () => {
    table.resetColumnFilters(true);
    toFirstPage();
  };

  // One cell at a time is in the tab order; arrows move it.
  const [active, setActive] = useState<CellAt>({ row: 0, col: 0 });
  const tabRow = Math.min(active.row, Math.max(0, pageRows.length - 1));
  const tabCol = Math.min(active.col, shown.length - 1);
  const bodyRef = useRef<HTMLTableSectionElement>(null);
  const focusCell = (at: CellAt) => {
    const row = Math.max(0, Math.min(pageRows.length - 1, at.row));
    const col = Math.max(0, Math.min(shown.length - 1, at.col));
    setActive({ row, col });
    bodyRef.current?.querySelector<HTMLElement>(`td[data-r="${row}"][data-c="${col}"]`)?.focus();
  };

  const cellText = (at: CellAt): string | null => {
    const row = pageRows[at.row];
    const column = shown[at.col];
    return row && column ? column.text(row.original) : null;
  };
  const rowText = (at: CellAt): string | null => {
    const row = pageRows[at.row];
    return row ? columns.map((c) => c.text(row.original)).join('\t') : null;
  };
  const copy = async (text: string | null) => {
    if (text === null) return;
    try {
      await navigator.clipboard.writeText(text);
      toast('Copied to the clipboard.', 'success');
    } catch {
      toast('The clipboard could not be written to. Select the text and copy it instead.', 'error');
    }
  };

  // The right-click menu remembers the cell it was opened on, and gives focus back to it.
  const [menuCell, setMenuCell] = useState<CellAt | null>(null);
  const menuCellEl = useRef<HTMLElement | null>(null);
  const onBodyContextMenu = (event: ReactMouseEvent) => {
    const hit = cellAt(event.target);
    menuCellEl.current = hit?.el ?? null;
    setMenuCell(hit?.at ?? null);
  };
  const openMenuFromKeyboard = (el: HTMLElement) => {
    const box = el.getBoundingClientRect();
    el.dispatchEvent(
      new MouseEvent('contextmenu', {
        bubbles: true,
        cancelable: true,
        clientX: box.left + Math.min(24, box.width / 2),
        clientY: box.bottom,
      }),
    );
  };
  const onMenuClose = () => {
    const el = menuCellEl.current;
    if (el?.isConnected) window.setTimeout(() => el.focus(), 0);
  };

  const onBodyKeyDown = (event: KeyboardEvent<HTMLTableSectionElement>) => {
    const hit = cellAt(event.target);
    if (!hit) return;
    const { at, el } = hit;
    const onCell = event.target === el;
    if ((event.shiftKey && event.key === 'F10') || event.key === 'ContextMenu') {
      event.preventDefault();
      openMenuFromKeyboard(el);
      return;
    }
    if (onCell && (event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'c') {
      // A selection of text is copied by the browser as usual; otherwise the cell's text.
      if (window.getSelection()?.isCollapsed ?? true) {
        event.preventDefault();
        void copy(cellText(at));
      }
      return;
    }
    const moves: Record<string, CellAt> = {
      ArrowUp: { row: at.row - 1, col: at.col },
      ArrowDown: { row: at.row + 1, col: at.col },
      ArrowLeft: { row: at.row, col: at.col - 1 },
      ArrowRight: { row: at.row, col: at.col + 1 },
      Home: { row: event.ctrlKey ? 0 : at.row, col: 0 },
      End: { row: event.ctrlKey ? pageRows.length - 1 : at.row, col: shown.length - 1 },
    };
    const next = moves[event.key];
    if (next && !event.altKey && !event.shiftKey) {
      event.preventDefault();
      focusCell(next);
    }
  };
  const onBodyFocus = (event: SyntheticEvent) => {
    const hit = cellAt(event.target);
    if (hit) setActive(hit.at);
  };

  const startResize = (id: string, handler: (event: unknown) => void, event: SyntheticEvent) => {
    // Resizing starts from the width on screen, which the free room may have widened.
    const onScreen = widths.get(id);
    if (onScreen !== undefined && !(id in columnSizing)) {
      table.setColumnSizing((old) => ({ ...old, [id]: onScreen }));
    }
    handler(event);
  };
  const resetWidth = (id: string) =>
    table.setColumnSizing((old) =>
      Object.fromEntries(Object.entries(old).filter(([k]) => k !== id)),
    );

  const filteredCount = passing.length;
  const filtering = columnFilters.length > 0;
  const captionId = useId();
  const tipId = (id: string) => `${captionId}-${id}-tip`;
  const workbookPercent = running?.progress ? Math.round(running.progress.fraction * 100) : null;
  const headers = table.getHeaderGroups()[0]?.headers ?? [];
  const noRows = filteredCount === 0;

  const exportItems = (
    <>
      <Menu.Item
        leftSection={<IconFileTypeCsv size={16} aria-hidden />}
        disabled={noRows || running !== null}
        onClick={() => void exportRows('csv')}
      >
        Export to CSV
      </Menu.Item>
      <Menu.Item
        leftSection={<IconFileSpreadsheet size={16} aria-hidden />}
        disabled={noRows || running !== null}
        onClick={() => void exportRows('xlsx')}
      >
        Export to Excel workbook
      </Menu.Item>
    </>
  );

  return (
    <div className={classes.grid} style={PALETTE_STYLE} data-testid="log-grid">
      <div className={classes.toolbar}>
        <div className={classes.count}>
          {filtering
            ? `${count(filteredCount)} of ${rowsPhrase(rows.length)}`
            : rowsPhrase(rows.length)}
          {filtering && (
            <Button
              ml="sm"
              size="compact-sm"
              variant="subtle"
              color="gray"
              leftSection={<IconFilterOff size={14} aria-hidden />}
              onClick={clearFilters}
            >
              Clear column filters
            </Button>
          )}
        </div>
        <div className={classes.progress} role="status">
          {running?.kind === 'xlsx' && (
            <>
              <Progress
                className={classes.progressBar}
                size="sm"
                value={workbookPercent ?? 0}
                animated={workbookPercent === null}
                aria-label="Workbook export progress"
              />
              {running.progress ? STAGE_TEXT[running.progress.stage] : STAGE_TEXT.loading}
            </>
          )}
          {running?.kind === 'csv' && 'Exporting…'}
        </div>
        <Menu {...MENU_PLACEMENT} position="bottom-end">
          <Menu.Target>
            <Button
              size="compact-sm"
              variant="default"
              leftSection={<IconDownload size={14} aria-hidden />}
              loading={running !== null}
            >
              Export
            </Button>
          </Menu.Target>
          <Menu.Dropdown aria-label={`Export ${label}`}>{exportItems}</Menu.Dropdown>
        </Menu>
      </div>

      <Menu {...MENU_PLACEMENT} position="bottom-start" returnFocus={false} onClose={onMenuClose}>
        <div className={classes.body}>
          <div ref={scrollerRef} className={classes.scroller}>
            <Table
              className={classes.table}
              style={{ width: totalWidth > 0 ? totalWidth : undefined }}
              withRowBorders={false}
              aria-labelledby={captionId}
            >
              <VisuallyHidden component="caption" id={captionId}>
                {label}
              </VisuallyHidden>
              <colgroup>
                {shown.map((c) => {
                  const id = c ? c.id : ACTION_ID;
                  return <col key={id} style={{ width: widths.get(id) }} />;
                })}
              </colgroup>
              <Table.Thead>
                <Table.Tr>
                  {headers.map((header) => {
                    const id = header.column.id;
                    if (id === ACTION_ID) {
                      return (
                        <Table.Th
                          key={id}
                          scope="col"
                          className={`${classes.th} ${classes.actionTh}`}
                        >
                          {action?.header}
                        </Table.Th>
                      );
                    }
                    const column = columns.find((c) => c.id === id);
                    if (!column) return null;
                    const sorted =
                      sorting[0]?.id === id ? (sorting[0].desc ? 'desc' : 'asc') : false;
                    const filter = columnFilters.find((f) => f.id === id)?.value as
                      ValueSet | undefined;
                    const tooltipId = tipId(id);
                    const sortButton = (
                      <UnstyledButton
                        className={classes.sortButton}
                        onClick={() =>
                          sortBy(id, sorted === false ? 'asc' : sorted === 'asc' ? 'desc' : false)
                        }
                        aria-describedby={column.headerTooltip ? tooltipId : undefined}
                      >
                        <span className={classes.headText}>{column.header}</span>
                        {sorted === 'asc' && (
                          <IconArrowUp className={classes.sortIcon} size={14} aria-hidden />
                        )}
                        {sorted === 'desc' && (
                          <IconArrowDown className={classes.sortIcon} size={14} aria-hidden />
                        )}
                      </UnstyledButton>
                    );
                    return (
                      <Table.Th
                        key={id}
                        scope="col"
                        className={classes.th}
                        // Cells are announced with the column's name alone, not its buttons.
                        aria-label={column.header}
                        aria-sort={
                          sorted === 'asc'
                            ? 'ascending'
                            : sorted === 'desc'
                              ? 'descending'
                              : undefined
                        }
                      >
                        <div className={classes.headInner}>
                          {column.headerTooltip ? (
                            <>
                              <Tooltip
                                label={column.headerTooltip}
                                multiline
                                w={280}
                                events={{ hover: true, focus: true, touch: false }}
                              >
                                {sortButton}
                              </Tooltip>
                            </>
                          ) : (
                            sortButton
                          )}
                          <ColumnPanel
                            column={column}
                            rows={rows}
                            sorted={sorted}
                            onSort={(choice) => sortBy(id, choice)}
                            filter={filter}
                            onFilter={(next) => filterBy(id, next)}
                            resized={id in columnSizing}
                            onResetWidth={() => resetWidth(id)}
                          />
                        </div>
                        <div
                          role="separator"
                          aria-hidden="true"
                          className={classes.resizer}
                          data-resizing={columnResizing.isResizingColumn === id || undefined}
                          onMouseDown={(e) => startResize(id, header.getResizeHandler(), e)}
                          onTouchStart={(e) => startResize(id, header.getResizeHandler(), e)}
                          onDoubleClick={() => resetWidth(id)}
                        />
                      </Table.Th>
                    );
                  })}
                </Table.Tr>
              </Table.Thead>
              <Menu.ContextMenu>
                {/* oxlint-disable-next-line jsx-a11y/no-noninteractive-element-interactions -- the focusable cells' keys and menus are handled once, here */}
                <tbody
                  ref={bodyRef}
                  onContextMenu={onBodyContextMenu}
                  onKeyDown={onBodyKeyDown}
                  onFocus={onBodyFocus}
                >
                  {pageRows.map((row, r) => (
                    <tr key={row.id} className={classes.row}>
                      {shown.map((column, c) => {
                        const tabbable = r === tabRow && c === tabCol;
                        if (!column) {
                          return (
                            <td
                              key={ACTION_ID}
                              className={`${classes.td} ${classes.actionTd}`}
                              data-r={r}
                              data-c={c}
                              // oxlint-disable-next-line jsx-a11y/no-noninteractive-tabindex -- cells take focus so that the keyboard reaches the copy menu; one at a time is tabbable
                              tabIndex={tabbable ? 0 : -1}
                            >
                              {action?.render(row.original)}
                            </td>
                          );
                        }
                        const kinds = [
                          classes.td,
                          column.wrap ? classes.wrap : '',
                          column.mono ? classes.mono : '',
                        ];
                        return (
                          <td
                            key={column.id}
                            className={kinds.join(' ')}
                            data-r={r}
                            data-c={c}
                            // oxlint-disable-next-line jsx-a11y/no-noninteractive-tabindex -- as above
                            tabIndex={tabbable ? 0 : -1}
                          >
                            {column.render
                              ? column.render(row.original)
                              : column.text(row.original)}
                          </td>
                        );
                      })}
                    </tr>
                  ))}
                </tbody>
              </Menu.ContextMenu>
            </Table>
          </div>
          {/* Header tooltips for screen readers, outside the headers so as not to join their names. */}
          <div hidden>
            {columns.map(
              (c) =>
                c.headerTooltip && (
                  <span key={c.id} id={tipId(c.id)}>
                    {c.headerTooltip}
                  </span>
                ),
            )}
          </div>
          {loading && (
            <div className={classes.overlay} role="status">
              <Loader size="sm" aria-hidden />
              Loading…
            </div>
          )}
          {!loading && noRows && <div className={classes.empty}>{emptyText}</div>}
        </div>
        <Menu.Dropdown aria-label="Row actions">
          <Menu.Item
            leftSection={<IconCopy size={16} aria-hidden />}
            disabled={menuCell === null || shown[menuCell.col] === null}
            onClick={() => menuCell && void copy(cellText(menuCell))}
          >
            Copy
          </Menu.Item>
          <Menu.Item
            leftSection={<IconRowInsertBottom size={16} aria-hidden />}
            disabled={menuCell === null}
            onClick={() => menuCell && void copy(rowText(menuCell))}
          >
            Copy row
          </Menu.Item>
          <Menu.Divider />
          {exportItems}
        </Menu.Dropdown>
      </Menu>

      <Pager
        pageIndex={pagination.pageIndex}
        pageSize={pagination.pageSize}
        pageSizes={PAGE_SIZES}
        rowCount={filteredCount}
        onPageIndex={(index) => table.setPageIndex(index)}
        onPageSize={(size) => {
          table.setPagination({ pageIndex: 0, pageSize: size });
        }}
      />
    </div>
  );
}
