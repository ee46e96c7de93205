// The parts the four call log screens share: the screen's section, the bar of filters with the
// row count, the failure line, the grid, and the small buttons of a row's action column.

import '@mantine/core/styles/Alert.css';
import { ActionIcon, Alert, Tooltip } from '@mantine/core';
import { IconAlertTriangle } from '@tabler/icons-react';
import { useCallback, useEffect, useId, useMemo, useRef, useState } from 'react';
import type { ReactNode, RefObject } from 'react';
import { screenInfo, type ScreenKey } from '../frame/screens';
import { LogFilters } from './filters/LogFilters';
import { NO_FILTERS, type FilterFields, type LogFilterState } from './filters/types';
import { useFilteredRows } from './filters/useFilteredRows';
import { LogGrid } from './grid/LogGrid';
import type { LogAction, LogColumn } from './grid/types';
import type { LogLoader } from './useLogLoader';
import classes from './Logs.module.css';

export function capNotice(count: number): string {
  return `Showing the newest ${count.toLocaleString('en-US')} calls — narrow the dates to see older ones.`;
}

/** "1 call", "12 calls"; "3 of 12 calls" while the filters leave some out. */
export function countText(shown: number, total: number): string {
  const unit = total === 1 ? 'call' : 'calls';
  const n = (x: number) => x.toLocaleString('en-US');
  return shown === total ? `${n(total)} ${unit}` : `${n(shown)} of ${n(total)} ${unit}`;
}

export function LogSection({
  screenKey,
  visible,
  children,
}: {
  screenKey: ScreenKey;
  visible: boolean;
  children: ReactNode;
}) {
  return (
    <section
      aria-label={screenInfo(screenKey).label}
      hidden={!visible}
      className={classes.screen}
      data-testid={`screen-${screenKey}`}
    >
      {children}
    </section>
  );
}

export interface LogBodyProps<Row extends object> {
  screenKey: ScreenKey;
  loader: LogLoader<Row>;
  fields: FilterFields<Row>;
  columns: readonly LogColumn<Row>[];
  action: LogAction<Row>;
  rowKey(row: Row): string;
  emptyText: string;
  exportName: string;
  showWait?: boolean;
  /** Kept in the page, out of sight, while a detail page or a call-back stands in its place. */
  hidden?: boolean;
}

/** The filters, the count, the failure line and the grid of one log. */
export function LogBody<Row extends object>({
  screenKey,
  loader,
  fields,
  columns,
  action,
  rowKey,
  emptyText,
  exportName,
  showWait = false,
  hidden = false,
}: LogBodyProps<Row>) {
  const [filters, setFilters] = useState<LogFilterState>(NO_FILTERS);
  const { rows, capped, loading, error } = loader;
  const shown = useFilteredRows(rows, filters, fields);
  const label = screenInfo(screenKey).label;
  return (
    <div className={classes.body} hidden={hidden}>
      <LogFilters
        value={filters}
        onChange={setFilters}
        showWait={showWait}
        trailing={
          <div className={classes.counts}>
            <span
              className={classes.count}
              aria-live="polite"
              data-testid={`log-count-${screenKey}`}
            >
              {countText(shown.length, rows.length)}
            </span>
            {capped && (
              <span role="status" className={classes.notice}>
                {capNotice(rows.length)}
              </span>
            )}
          </div>
        }
      />
      {error && (
        <Alert
          variant="light"
          color="red"
          icon={<IconAlertTriangle size={18} aria-hidden="true" />}
          className={classes.error}
          data-testid={`log-error-${screenKey}`}
        >
          {error}
        </Alert>
      )}
      <div className={classes.grid} data-testid={`log-grid-${screenKey}`}>
        <LogGrid
          label={label}
          rows={shown}
          rowKey={rowKey}
          columns={columns}
          action={action}
          emptyText={emptyText}
          loading={loading && rows.length === 0}
          exportName={exportName}
        />
      </div>
    </div>
  );
}

/**
 * A row's action button. The tooltip, when it says more than the name, is also the button's
 * description; an unavailable action stays focusable (aria-disabled) so that its tooltip, which
 * says why, can still be reached from the keyboard.
 */
export function RowButton({
  name,
  tooltip,
  unavailable = false,
  onPress,
  children,
}: {
  name: string;
  tooltip: string;
  unavailable?: boolean;
  onPress(opener: HTMLElement): void;
  children: ReactNode;
}) {
  const descriptionId = useId();
  const describe = tooltip !== name;
  return (
    <>
      <Tooltip label={tooltip}>
        <ActionIcon
          variant="subtle"
          color={unavailable ? 'gray' : 'brand'}
          size="md"
          aria-label={name}
          aria-describedby={describe ? descriptionId : undefined}
          aria-disabled={unavailable || undefined}
          data-disabled={unavailable}
          className={classes.rowButton}
          onClick={(event) => {
            if (!unavailable) onPress(event.currentTarget);
          }}
        >
          {children}
        </ActionIcon>
      </Tooltip>
      {describe && (
        <span id={descriptionId} hidden>
          {tooltip}
        </span>
      )}
    </>
  );
}

/**
 * Keys unique within the rows: a log's identity field, made unique when the back end repeats one
 * or leaves it empty, so that no two rows of the grid share a key.
 */
export function uniqueKeys<Row>(
  rows: readonly Row[],
  idOf: (row: Row) => string,
): Map<Row, string> {
  const keys = new Map<Row, string>();
  const used = new Map<string, number>();
  for (const row of rows) {
    const id = idOf(row) || 'row';
    const n = (used.get(id) ?? 0) + 1;
    used.set(id, n);
    keys.set(row, n === 1 ? id : `${id}#${n}`);
  }
  return keys;
}

export function useRowKeys<Row>(rows: readonly Row[], idOf: (row: Row) => string) {
  const keys = useMemo(() => uniqueKeys(rows, idOf), [rows, idOf]);
  return useCallback((row: Row) => keys.get(row) ?? idOf(row), [keys, idOf]);
}

/**
 * A page that stands in for the grid (a call's detail page): the focus moves into it when it
 * opens and back to the button that opened it when it closes, when that button is still there.
 * A new value of `resetSignal` (a navigation click on the screen) closes it.
 */
export function useStandIn<T>(resetSignal: number) {
  const [open, setOpen] = useState<T | null>(null);
  const [seenReset, setSeenReset] = useState(resetSignal);
  if (seenReset !== resetSignal) {
    setSeenReset(resetSignal);
    setOpen(null);
  }
  const opener = useRef<HTMLElement | null>(null);
  const page = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    if (open !== null) {
      page.current?.querySelector<HTMLElement>('button, [href], [tabindex]')?.focus();
    } else if (opener.current) {
      if (opener.current.isConnected) opener.current.focus();
      opener.current = null;
    }
  }, [open]);
  const controls = useMemo(
    () => ({
      show(value: T, from: HTMLElement | null) {
        opener.current = from;
        setOpen(value);
      },
      close() {
        setOpen(null);
      },
    }),
    [],
  );
  return [open, controls, page] as const;
}

/**
 * Reloads the log (forced) when a call-back started from it closes, so that the row shows the
 * call-back just made instead of the state from before it.
 */
export function useReloadAfterCallback(callingBack: boolean, load: (force: boolean) => void) {
  const was = useRef(callingBack);
  useEffect(() => {
    if (was.current && !callingBack) load(true);
    was.current = callingBack;
  }, [callingBack, load]);
}

/**
 * Moves the focus into `box` when `active` turns on while the focus was on this screen (the phone
 * button that started a call-back, now hidden with the grid), so keyboard users land on the page
 * that took the grid's place.
 */
export function useFocusInto(active: boolean, box: RefObject<HTMLElement | null>) {
  useEffect(() => {
    const element = box.current;
    if (!active || !element) return;
    const focused = document.activeElement;
    const section = element.closest('section');
    if (focused === null || focused === document.body || section?.contains(focused)) {
      element.querySelector<HTMLElement>('button, [href], input, [tabindex]')?.focus();
    }
  }, [active, box]);
}
