import { beforeEach, describe, expect, it, vi } from 'vitest';
import { CACHE_PREFIX, MAX_STORED_CHARS, STALE_MS, createCache } from './cache';

function memoryStore(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    removeItem: (k: string) => void data.delete(k),
    key: (i: number) => [...data.keys()][i] ?? null,
    get length() {
      return data.size;
    },
  };
}

describe('front-end cache', () => {
  let t: number;
  const now = () => t;
  beforeEach(() => {
    t = 1_000_000;
  });

  it('serves a fresh value without loading, then reloads once it is only stale', async () => {
    const cache = createCache(memoryStore(), now);
    const loader = vi.fn(async () => ['a']);
    expect(await cache.load('k', 60_000, loader)).toEqual(['a']);
    t += 59_999;
    expect(await cache.load('k', 60_000, loader)).toEqual(['a']);
    expect(loader).toHaveBeenCalledTimes(1);
    t += 1;
    expect(cache.read('k')).toEqual(['a']);
    loader.mockResolvedValueOnce(['b']);
    expect(await cache.load('k', 60_000, loader)).toEqual(['b']);
    expect(loader).toHaveBeenCalledTimes(2);
  });

  it('forgets an entry past its stale horizon, in memory and in storage', async () => {
    const store = memoryStore();
    const cache = createCache(store, now);
    await cache.load('k', 1000, async () => ({ n: 1 }));
    expect(store.data.has(`${CACHE_PREFIX}k`)).toBe(true);
    t += STALE_MS;
    expect(cache.read('k')).toBeUndefined();
    expect(store.data.has(`${CACHE_PREFIX}k`)).toBe(false);
  });

  it('shares one load between callers asking at the same moment', async () => {
    const cache = createCache(memoryStore(), now);
    let finish!: (v: string) => void;
    const loader = vi.fn(() => new Promise<string>((r) => (finish = r)));
    const first = cache.load('k', 1000, loader);
    const second = cache.load('k', 1000, loader);
    await Promise.resolve();
    finish('v');
    expect(await Promise.all([first, second])).toEqual(['v', 'v']);
    expect(loader).toHaveBeenCalledTimes(1);
  });

  it('passes a failure on, keeps the older entry and lets the next load try again', async () => {
    const cache = createCache(memoryStore(), now);
    await cache.load('k', 1000, async () => 'old');
    t += 2000;
    await expect(cache.load('k', 1000, () => Promise.reject(new Error('down')))).rejects.toThrow(
      'down',
    );
    expect(cache.read('k')).toBe('old');
    expect(await cache.load('k', 1000, async () => 'new')).toBe('new');
  });

  it('keeps entries across a restart, except empty lists, expired and unreadable ones', async () => {
    const store = memoryStore({
      [`${CACHE_PREFIX}broken`]: '{not json',
      [`${CACHE_PREFIX}old`]: JSON.stringify({ value: 1, freshUntil: 0, staleUntil: t - 1 }),
      qrv_email: 'a@b.cd',
    });
    const before = createCache(store, now);
    await before.load('list', 1000, async () => [1, 2]);
    await before.load('empty', 1000, async () => []);
    expect(before.read('empty')).toEqual([]);

    const after = createCache(store, now);
    expect(after.read('list')).toEqual([1, 2]);
    expect(after.read('empty')).toBeUndefined();
    expect([...store.data.keys()].sort()).toEqual([`${CACHE_PREFIX}list`, 'qrv_email']);
  });

  it('keeps a long log in memory only, dropping the older stored copy', async () => {
    const store = memoryStore();
    const cache = createCache(store, now);
    await cache.load('log', 1000, async () => ['short']);
    expect(store.data.has(`${CACHE_PREFIX}log`)).toBe(true);
    const long = ['x'.repeat(MAX_STORED_CHARS)];
    t += 1000;
    expect(await cache.load('log', 1000, async () => long)).toBe(long);
    expect(cache.read('log')).toBe(long);
    expect(store.data.has(`${CACHE_PREFIX}log`)).toBe(false);
  });

  it('invalidates by prefix or entirely, and drops what a load in flight brings back', async () => {
    const store = memoryStore();
    const cache = createCache(store, now);
    await cache.load('myCalls:history:v1', 1000, async () => [1]);
    await cache.load('profile:me', 1000, async () => ({ name: 'x' }));
    cache.invalidate('myCalls:');
    expect(cache.read('myCalls:history:v1')).toBeUndefined();
    expect(cache.read('profile:me')).toEqual({ name: 'x' });

    let finish!: (v: string) => void;
    const late = cache.load('caseForm:1:v2', 1000, () => new Promise<string>((r) => (finish = r)));
    cache.invalidate();
    await Promise.resolve();
    finish('member details');
    expect(await late).toBe('member details');
    expect(cache.read('caseForm:1:v2')).toBeUndefined();
    expect(cache.read('profile:me')).toBeUndefined();
    expect(store.data.size).toBe(0);
  });

  it('still works in memory when storage throws', async () => {
    const broken = {
      getItem: () => {
        throw new Error('blocked');
      },
      setItem: () => {
        throw new Error('blocked');
      },
      removeItem: () => {
        throw new Error('blocked');
      },
      key: () => {
        throw new Error('blocked');
      },
      get length(): number {
        throw new Error('blocked');
      },
    };
    const cache = createCache(broken, now);
    expect(await cache.load('k', 1000, async () => 'v')).toBe('v');
    expect(cache.read('k')).toBe('v');
    cache.invalidate();
    expect(cache.read('k')).toBeUndefined();
  });
});
