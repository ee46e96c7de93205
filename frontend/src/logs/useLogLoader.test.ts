import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CACHE_PREFIX, frontCache, resetFrontCache } from '../shared/cache';
import { fake } from '../test/fakeBackend';
import { MY_CALLS_SOURCE } from './sources';
import {
  LOG_ROW_CAP,
  loadAllPages,
  logSince,
  nextPage,
  useLogLoader,
  type LogSource,
} from './useLogLoader';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));

interface Row {
  id: string;
}
const SOURCE: Pick<LogSource<Row>, 'limit' | 'read' | 'idOf' | 'filtered'> = {
  limit: 3,
  filtered: false,
  read: (page) => page.filter((x): x is Row => typeof x === 'object' && x !== null),
  idOf: (row) => row.id,
};
const rows = (from: number, n: number): Row[] =>
  Array.from({ length: n }, (_, i) => ({ id: `r${from + i}` }));

/** A back end whose pages are cut from `all`; it records the offsets asked for. */
function pagedBackEnd(all: unknown[]) {
  const offsets: number[] = [];
  const fetchPage = async (offset: number) => {
    offsets.push(offset);
    return all.slice(offset, offset + SOURCE.limit);
  };
  return { offsets, fetchPage };
}

describe('paging through a log', () => {
  it.each([
    ['a short first page', 2, [0], 2, false],
    ['full pages, then a short one', 7, [0, 3, 6], 7, false],
    ['full pages, then an empty one', 6, [0, 3, 6], 6, false],
    ['full pages up to the cap', 20, [0, 3, 6], 9, true],
    ['exactly the cap', 9, [0, 3, 6], 9, true],
  ])('%s', async (_, total, offsets, kept, capped) => {
    const back = pagedBackEnd(rows(0, total));
    const log = await loadAllPages(back.fetchPage, SOURCE, 9);
    expect(back.offsets).toEqual(offsets);
    expect(log.rows).toHaveLength(kept);
    expect(log.capped).toBe(capped);
  });

  it('stops at the cap even when the back end ignores the offset', async () => {
    const fetchPage = vi.fn(async () => rows(0, 3));
    const log = await loadAllPages(fetchPage, SOURCE, 9);
    expect(fetchPage).toHaveBeenCalledTimes(3);
    // The same rows on every page are listed once.
    expect(log).toEqual({ rows: rows(0, 3), capped: true });
  });

  it('lists a row once when the log moved between two pages', async () => {
    const pages = [rows(0, 3), [{ id: 'r2' }, { id: 'r3' }]];
    const log = await loadAllPages(async (offset) => pages[offset / 3], SOURCE, 100);
    expect(log.rows.map((r) => r.id)).toEqual(['r0', 'r1', 'r2', 'r3']);
  });

  it('counts an answer that is not a list as an empty page', async () => {
    expect(await loadAllPages(async () => ({ rows: [] }), SOURCE)).toEqual({
      rows: [],
      capped: false,
    });
  });

  it('fails as a whole when a later page fails', async () => {
    const fetchPage = async (offset: number) => {
      if (offset > 0) throw new Error('dial tcp: connection refused');
      return rows(0, 3);
    };
    await expect(loadAllPages(fetchPage, SOURCE)).rejects.toThrow('connection refused');
  });

  it('tells the next offset from the page just read', () => {
    const at = (offset: number, pageLength: number, kept = offset + pageLength) => ({
      offset,
      pageLength,
      kept,
    });
    expect(nextPage(at(0, 500), 500, false)).toEqual({ next: 500 });
    expect(nextPage(at(500, 499), 500, false)).toEqual({ done: true, capped: false });
    expect(nextPage(at(LOG_ROW_CAP - 500, 500), 500, false)).toEqual({ done: true, capped: true });
    // A filtered log goes on past short pages, and ends at an empty one or the cap.
    expect(nextPage(at(0, 127, 127), 500, true)).toEqual({ next: 500 });
    expect(nextPage(at(500, 0, 127), 500, true)).toEqual({ done: true, capped: false });
    expect(nextPage(at(9_500, 300, LOG_ROW_CAP), 500, true)).toEqual({ done: true, capped: true });
  });

  it('pages a filtered log past short pages until an empty one', async () => {
    // The back end keeps one row in three of each page of three.
    const all = rows(0, 10);
    const offsets: number[] = [];
    const fetchPage = async (offset: number) => {
      offsets.push(offset);
      return all.slice(offset, offset + 3).filter((_, i) => i === 0);
    };
    const log = await loadAllPages(fetchPage, { ...SOURCE, filtered: true }, 100);
    expect(offsets).toEqual([0, 3, 6, 9, 12]);
    expect(log.rows.map((r) => r.id)).toEqual(['r0', 'r3', 'r6', 'r9']);
    expect(log.capped).toBe(false);
  });

  it('reaches back 365 days', () => {
    const now = Date.UTC(2026, 0, 10, 12);
    expect(logSince(now)).toBe('2025-01-10T12:00:00.000Z');
  });
});

// ---- the hook ----------------------------------------------------------------------------------

const A = { assignmentId: 'a-1', callId: 'c-1', memberFirstName: 'Ann', memberLastName: 'Lee' };
const B = { assignmentId: 'a-2', callId: 'c-2', memberFirstName: 'Bo', memberLastName: 'Park' };

/** A back-end answer the test releases itself. */
function deferred<T>() {
  let resolve: (value: T) => void = () => undefined;
  let reject: (err: unknown) => void = () => undefined;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

beforeEach(() => {
  fake.reset();
  resetFrontCache();
  fake.handle('LogClientEvent', null);
  fake.handle('RecordClientError', null);
  fake.handle('RefreshMyCalls', null);
  fake.handle('MyCallHistory', [A]);
});
afterEach(() => {
  vi.clearAllMocks();
});

const ids = (list: { assignmentId: string }[]) => list.map((r) => r.assignmentId);
// These cases are about loading, not paging: pages that end at the first short one.
const PLAIN_SOURCE = { ...MY_CALLS_SOURCE, filtered: false };

describe('useLogLoader', () => {
  it('loads nothing before the session is verified', async () => {
    const { result, rerender } = renderHook(({ v }) => useLogLoader(PLAIN_SOURCE, v), {
      initialProps: { v: false },
    });
    act(() => result.current.load(true));
    await Promise.resolve();
    expect(fake.methods()).toEqual([]);
    rerender({ v: true });
    act(() => result.current.load(false));
    await waitFor(() => expect(ids(result.current.rows)).toEqual(['a-1']));
    const [since, limit, offset] = fake.calls('MyCallHistory')[0] ?? [];
    expect([typeof since, limit, offset]).toEqual(['string', 500, 0]);
  });

  it('paints cached rows at once and shows "Loading…" only with nothing cached', async () => {
    const first = renderHook(() => useLogLoader(PLAIN_SOURCE, true));
    act(() => first.result.current.load(false));
    expect(first.result.current.loading).toBe(true);
    await waitFor(() => expect(first.result.current.loading).toBe(false));
    first.unmount();

    fake.handle('MyCallHistory', [A, B]);
    const again = renderHook(() => useLogLoader(PLAIN_SOURCE, true));
    expect(ids(again.result.current.rows)).toEqual(['a-1']);
    act(() => again.result.current.load(true));
    expect(again.result.current.loading).toBe(false);
    await waitFor(() => expect(ids(again.result.current.rows)).toEqual(['a-1', 'a-2']));
  });

  it('answers a plain load within a minute from the cache; a forced one asks the back end afresh', async () => {
    const { result } = renderHook(() => useLogLoader(PLAIN_SOURCE, true));
    act(() => result.current.load(false));
    await waitFor(() => expect(result.current.rows).toHaveLength(1));
    act(() => result.current.load(false));
    await waitFor(() => expect(result.current.isLoading()).toBe(false));
    expect(fake.methods().filter((m) => m !== 'LogClientEvent')).toEqual(['MyCallHistory']);

    fake.fail('RefreshMyCalls', 'unknown method');
    fake.handle('MyCallHistory', [B]);
    act(() => result.current.load(true));
    await waitFor(() => expect(ids(result.current.rows)).toEqual(['a-2']));
    // The back end drops its own pages first; that failing does not stop the load.
    expect(fake.methods().slice(-2)).toEqual(['RefreshMyCalls', 'MyCallHistory']);
  });

  it('keeps the last rows under the classified message when a load fails', async () => {
    const { result } = renderHook(() => useLogLoader(PLAIN_SOURCE, true));
    act(() => result.current.load(false));
    await waitFor(() => expect(result.current.rows).toHaveLength(1));

    fake.fail('MyCallHistory', 'dial tcp: lookup gateway: no such host');
    act(() => result.current.load(true));
    await waitFor(() =>
      expect(result.current.error).toBe(
        "We couldn't reach Quorvel, so your calls couldn't be loaded. Check your internet connection.",
      ),
    );
    expect(ids(result.current.rows)).toEqual(['a-1']);
    const reported = fake.calls('RecordClientError')[0];
    expect(reported?.slice(1, 3)).toEqual(['offline', 'myCalls.load']);

    fake.handle('MyCallHistory', [A, B]);
    act(() => result.current.load(true));
    // The line goes as soon as the next load starts.
    expect(result.current.error).toBe('');
    await waitFor(() => expect(result.current.rows).toHaveLength(2));
  });

  it('drops an answer that arrives after a newer load began', async () => {
    const slow = deferred<unknown>();
    fake.handle('MyCallHistory', () => slow.promise);
    const { result } = renderHook(() => useLogLoader(PLAIN_SOURCE, true));
    act(() => result.current.load(false));
    await waitFor(() => expect(fake.calls('MyCallHistory')).toHaveLength(1));

    fake.handle('MyCallHistory', [B]);
    act(() => result.current.load(true));
    await waitFor(() => expect(ids(result.current.rows)).toEqual(['a-2']));
    await act(async () => slow.resolve([A]));
    expect(ids(result.current.rows)).toEqual(['a-2']);
    // Nor does the older answer land in the cache.
    expect(
      ids(frontCache().read<{ rows: (typeof A)[] }>(MY_CALLS_SOURCE.cacheKey)?.rows ?? []),
    ).toEqual(['a-2']);
  });

  it('shares one request between overlapping loads', async () => {
    const slow = deferred<unknown>();
    fake.handle('MyCallHistory', () => slow.promise);
    const one = renderHook(() => useLogLoader(PLAIN_SOURCE, true));
    const two = renderHook(() => useLogLoader(PLAIN_SOURCE, true));
    act(() => {
      one.result.current.load(false);
      two.result.current.load(false);
    });
    await act(async () => slow.resolve([A]));
    await waitFor(() => expect(two.result.current.rows).toHaveLength(1));
    expect(one.result.current.rows).toHaveLength(1);
    expect(fake.calls('MyCallHistory')).toHaveLength(1);
  });

  it('keeps 10,000 rows on screen when they are too big for local storage', async () => {
    const page = (offset: number) =>
      Array.from({ length: 500 }, (_, i) => ({
        assignmentId: `a-${offset + i}`,
        memberFirstName: 'N'.repeat(600),
      }));
    fake.handle('MyCallHistory', (_since: unknown, _limit: unknown, offset: unknown) =>
      page(Number(offset)),
    );
    const { result } = renderHook(() => useLogLoader(PLAIN_SOURCE, true));
    act(() => result.current.load(false));
    await waitFor(() => expect(result.current.rows).toHaveLength(LOG_ROW_CAP), { timeout: 15_000 });
    expect(result.current.capped).toBe(true);
    expect(result.current.error).toBe('');
    expect(fake.calls('MyCallHistory')).toHaveLength(LOG_ROW_CAP / 500);
    // Storage refused the entry; the page still has it in memory.
    expect(localStorage.getItem(`${CACHE_PREFIX}${MY_CALLS_SOURCE.cacheKey}`)).toBeNull();
    expect(frontCache().read(MY_CALLS_SOURCE.cacheKey)).toBeDefined();
  });
});
