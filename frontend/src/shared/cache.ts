// The front end's short-lived cache of lists and records: a memory map mirrored in local storage
// under "qrv.cache.<key>", so a screen can paint its last data at once while it reloads.

import { pageStorage, type KeyValueStore } from './storage';

export const CACHE_PREFIX = 'qrv.cache.';
/** Entries stay readable, though no longer fresh, for this long after their load. */
/** Entries longer than this (in characters of JSON) are kept in memory, not in storage. */
export const MAX_STORED_CHARS = 1_000_000;
export const STALE_MS = 24 * 60 * 60 * 1000;

interface Entry {
  value: unknown;
  freshUntil: number;
  staleUntil: number;
}

export interface FrontCache {
  /** The value under `key` while it is not past its stale horizon, fresh or not. */
  read<T>(key: string): T | undefined;
  /** A fresh value, or the one load in flight, or a new load through `loader`. */
  load<T>(key: string, freshMs: number, loader: () => Promise<T>): Promise<T>;
  /** Drops every entry whose key starts with `prefix`; everything without one. */
  invalidate(prefix?: string): void;
}

function isEntry(value: unknown): value is Entry {
  if (typeof value !== 'object' || value === null) return false;
  const e = value as Record<string, unknown>;
  return 'value' in e && typeof e.freshUntil === 'number' && typeof e.staleUntil === 'number';
}

export function createCache(
  storage: KeyValueStore | undefined,
  now: () => number = Date.now,
): FrontCache {
  const memory = new Map<string, Entry>();
  const inFlight = new Map<string, Promise<unknown>>();

  const safely = (op: (s: KeyValueStore) => void) => {
    if (!storage) return;
    try {
      op(storage);
    } catch {
      // Storage that cannot be used is ignored; the memory map still works.
    }
  };

  const drop = (key: string) => {
    memory.delete(key);
    safely((s) => s.removeItem(CACHE_PREFIX + key));
  };

  // Take in what an earlier run left behind.
  safely((s) => {
    const keys: string[] = [];
    for (let i = 0; i < s.length; i++) {
      const k = s.key(i);
      if (k !== null && k.startsWith(CACHE_PREFIX)) keys.push(k);
    }
    const t = now();
    for (const storageKey of keys) {
      let entry: unknown;
      try {
        entry = JSON.parse(s.getItem(storageKey) ?? '');
      } catch {
        entry = undefined;
      }
      if (isEntry(entry) && entry.staleUntil > t) {
        memory.set(storageKey.slice(CACHE_PREFIX.length), entry);
      } else {
        s.removeItem(storageKey);
      }
    }
  });

  return {
    read<T>(key: string): T | undefined {
      const entry = memory.get(key);
      if (!entry) return undefined;
      if (entry.staleUntil <= now()) {
        drop(key);
        return undefined;
      }
      return entry.value as T;
    },

    load<T>(key: string, freshMs: number, loader: () => Promise<T>): Promise<T> {
      const entry = memory.get(key);
      if (entry && entry.freshUntil > now()) return Promise.resolve(entry.value as T);
      const pending = inFlight.get(key);
      if (pending) return pending as Promise<T>;
      // The loader runs on a later tick, so the in-flight mark is in place before it starts. An
      // invalidation removes the mark: the load still answers its callers but stores nothing, so
      // nothing loaded before a sign-out outlives it.
      const run: Promise<T> = Promise.resolve()
        .then(loader)
        .then((value) => {
          if (inFlight.get(key) !== run) return value;
          const t = now();
          const fresh: Entry = { value, freshUntil: t + freshMs, staleUntil: t + STALE_MS };
          memory.set(key, fresh);
          if (!(Array.isArray(value) && value.length === 0)) {
            const text = JSON.stringify(fresh);
            // A long log kept in storage would leave no room for the small entries that matter
            // more (the sign-in's tokens): it stays in memory only, and an older copy goes.
            safely((s) =>
              text.length > MAX_STORED_CHARS
                ? s.removeItem(CACHE_PREFIX + key)
                : s.setItem(CACHE_PREFIX + key, text),
            );
          }
          return value;
        })
        .finally(() => {
          if (inFlight.get(key) === run) inFlight.delete(key);
        });
      inFlight.set(key, run);
      return run;
    },

    invalidate(prefix = ''): void {
      for (const key of [...inFlight.keys()]) if (key.startsWith(prefix)) inFlight.delete(key);
      for (const key of [...memory.keys()]) if (key.startsWith(prefix)) drop(key);
      // Entries that only storage still holds (written by another page) go too.
      safely((s) => {
        const stale: string[] = [];
        for (let i = 0; i < s.length; i++) {
          const k = s.key(i);
          if (k !== null && k.startsWith(CACHE_PREFIX + prefix)) stale.push(k);
        }
        for (const k of stale) s.removeItem(k);
      });
    },
  };
}

let shared: FrontCache | undefined;

/** The page's cache, created on first use from local storage. */
export function frontCache(): FrontCache {
  shared ??= createCache(pageStorage());
  return shared;
}

/** For tests: start again from storage. */
export function resetFrontCache(): void {
  shared = undefined;
}

/** Cache keys and freshness shared by several screens. */
export const CACHE_KEYS = {
  profile: 'profile:me',
} as const;
export const PROFILE_FRESH_MS = 60_000;
