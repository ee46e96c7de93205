// Loading a call log: the last rows from the front cache at once, then the back end's pages
// through the cache, so that loads of one log that overlap share one request.

import { useCallback, useEffect, useRef, useState } from 'react';
import { call } from '../shared/backend';
import { frontCache } from '../shared/cache';
import { classifyAndReport } from '../shared/report';
import { asRecord } from '../session/types';

/** A loaded log is fresh for a minute; a plain load within it asks nothing. */
export const LOG_FRESH_MS = 60_000;
/** At most this many rows are loaded; more would make the grid and the cache heavy. */
export const LOG_ROW_CAP = 10_000;
export const LOG_DAYS = 365;

/** One log: where it is cached, how it is asked for and read, and how its failures read. */
export interface LogSource<Row> {
  cacheKey: string;
  method: string;
  /** Drops the back end's own cached pages before a forced load. */
  refreshMethod: string;
  /** Rows per page. */
  limit: number;
  /**
   * The back end leaves out part of each page it reads (calls never accepted, never answered),
   * so a short page does not mean the end.
   */
  filtered: boolean;
  /** Reads one page's rows; an odd entry is left out, never thrown on. */
  read(page: unknown[]): Row[];
  /** The row's identity; a row seen on an earlier page (the log moved meanwhile) is left out. */
  idOf(row: Row): string;
  /** Names the log in failure messages ("your calls") and in reports ("myCalls.load"). */
  what: string;
  where: string;
}

export interface LoadedLog<Row> {
  rows: Row[];
  /** The cap was reached with more rows possibly left. */
  capped: boolean;
}

/** How far a filtered log may page, in multiples of the row cap, before it counts as capped. */
export const FILTERED_REACH = 3;

/**
 * After a page of `pageLength` rows at `offset`, with `kept` rows loaded so far: the offset of the
 * next page, or why loading stops. A plain log ends at a page shorter than the limit; a filtered
 * one (the back end leaves out part of each page) only at an empty page. The cap ends the load
 * however the pages come back (a back end that ignored the offset would otherwise be asked
 * forever).
 */
export function nextPage(
  page: { offset: number; pageLength: number; kept: number },
  limit: number,
  filtered: boolean,
  cap: number = LOG_ROW_CAP,
): { next: number } | { done: true; capped: boolean } {
  const last = filtered ? page.pageLength === 0 : page.pageLength < limit;
  if (last) return { done: true, capped: false };
  const next = page.offset + limit;
  if (page.kept >= cap || next >= cap * (filtered ? FILTERED_REACH : 1)) {
    return { done: true, capped: true };
  }
  return { next };
}

/**
 * Every page of a log, newest first, until its last page or the cap. An answer that is not a list
 * counts as an empty page. A failing page fails the whole load, so the screen keeps the rows it
 * showed rather than swapping them for a partial list that looks complete.
 */
export async function loadAllPages<Row>(
  fetchPage: (offset: number) => Promise<unknown>,
  source: Pick<LogSource<Row>, 'limit' | 'read' | 'idOf' | 'filtered'>,
  cap: number = LOG_ROW_CAP,
): Promise<LoadedLog<Row>> {
  const rows: Row[] = [];
  const seen = new Set<string>();
  let offset = 0;
  for (;;) {
    const answer = await fetchPage(offset);
    const page = Array.isArray(answer) ? answer : [];
    for (const row of source.read(page)) {
      const id = source.idOf(row);
      if (id !== '') {
        if (seen.has(id)) continue;
        seen.add(id);
      }
      rows.push(row);
    }
    const step = nextPage(
      { offset, pageLength: page.length, kept: rows.length },
      source.limit,
      source.filtered,
      cap,
    );
    if ('done' in step) {
      return { rows: step.capped ? rows.slice(0, cap) : rows, capped: step.capped };
    }
    offset = step.next;
  }
}

/** The time a log reaches back to, as the back end expects it. */
export function logSince(now: number = Date.now()): string {
  return new Date(now - LOG_DAYS * 24 * 60 * 60 * 1000).toISOString();
}

/** What the cache holds for a log, read defensively (it may come from an earlier run). */
export function readLoaded<Row>(value: unknown, read: (page: unknown[]) => Row[]): LoadedLog<Row> {
  if (Array.isArray(value)) return { rows: read(value), capped: false };
  const r = asRecord(value);
  if (!r || !Array.isArray(r.rows)) return { rows: [], capped: false };
  return { rows: read(r.rows), capped: r.capped === true };
}

function fetchLog<Row>(source: LogSource<Row>): Promise<LoadedLog<Row>> {
  // One reach-back time for every page, so the pages line up.
  const since = logSince();
  return loadAllPages(
    (offset) => call<unknown>(source.method, since, source.limit, offset),
    source,
  );
}

export interface LogLoader<Row> extends LoadedLog<Row> {
  /** Nothing was cached and the first load runs. */
  loading: boolean;
  /** The classified message of the last failed load, or "". */
  error: string;
  /** Loads through the cache; `force` drops the cached rows (here and in the back end) first. */
  load(force: boolean): void;
  /** Whether a load is running. */
  isLoading(): boolean;
}

interface LoaderState<Row> extends LoadedLog<Row> {
  loading: boolean;
  error: string;
}

/**
 * The rows of one log and the way to (re)load them. `source` must be a constant. Nothing loads
 * before the session is verified; an answer that arrives after a newer load began, or after the
 * screen went away, is dropped.
 */
export function useLogLoader<Row>(source: LogSource<Row>, verified: boolean): LogLoader<Row> {
  const [state, setState] = useState<LoaderState<Row>>(() => ({
    ...readLoaded(frontCache().read(source.cacheKey), source.read),
    loading: false,
    error: '',
  }));
  const generation = useRef(0);
  const running = useRef(false);

  useEffect(
    () => () => {
      // Answers still on their way belong to a screen that is gone.
      generation.current += 1;
    },
    [],
  );

  const load = useCallback(
    (force: boolean) => {
      if (!verified) return;
      const current = ++generation.current;
      running.current = true;
      const cache = frontCache();
      // Asked before a forced load drops the entry: the overlay is for a grid with nothing to
      // show, not for every reload of one that has rows.
      const nothingCached = cache.read(source.cacheKey) === undefined;
      setState((s) => ({ ...s, loading: nothingCached, error: '' }));
      void (async () => {
        try {
          if (force) {
            cache.invalidate(source.cacheKey);
            try {
              await call(source.refreshMethod);
            } catch {
              // The back end's own cache then answers; the load still goes ahead.
            }
          }
          const value = await cache.load(source.cacheKey, LOG_FRESH_MS, () => fetchLog(source));
          if (current !== generation.current) return;
          setState({ ...readLoaded(value, source.read), loading: false, error: '' });
        } catch (err) {
          if (current !== generation.current) return;
          const { message } = classifyAndReport(err, {
            what: source.what,
            where: source.where,
            operation: 'read',
          });
          setState((s) => ({ ...s, loading: false, error: message }));
        } finally {
          if (current === generation.current) running.current = false;
        }
      })();
    },
    [source, verified],
  );

  const isLoading = useCallback(() => running.current, []);

  return { ...state, load, isLoading };
}
