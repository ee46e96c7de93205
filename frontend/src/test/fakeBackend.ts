// A stand-in for `src/shared/backend.ts`. Test files route the module here with
//   vi.mock('../shared/backend', () => import('../test/fakeBackend'));
// and answer bound methods through `fake.handle`.
import { vi } from 'vitest';

type Handler = (...args: unknown[]) => unknown;
type Listener = (payload: unknown) => void;

const handlers = new Map<string, Handler>();
const listeners = new Map<string, Set<Listener>>();

export const call = vi.fn(async (method: string, ...args: unknown[]): Promise<unknown> => {
  const handler = handlers.get(method);
  if (!handler) throw new Error('unknown method');
  return handler(...args);
});

export const on = vi.fn((event: string, cb: Listener): (() => void) => {
  const set = listeners.get(event) ?? new Set<Listener>();
  set.add(cb);
  listeners.set(event, set);
  return () => void set.delete(cb);
});

export const transportKind = vi.fn(() => 'bridge' as const);

export const FILE_DROP_TARGET_ATTR = 'data-file-drop-target';

export const shell = {
  setTheme: vi.fn(async (_theme: 'dark' | 'light'): Promise<void> => undefined),
  openURL: vi.fn(async (_url: string): Promise<void> => undefined),
  ping: vi.fn(async (): Promise<void> => undefined),
  onFileDrop: vi.fn((_cb: (paths: string[], target: Element) => void) => () => undefined),
};

export const fake = {
  /** Answers `method` with `handler` (a value is returned as it is). */
  handle(method: string, handler: Handler | unknown): void {
    handlers.set(
      method,
      typeof handler === 'function' ? (handler as Handler) : () => handler as unknown,
    );
  },
  /** Whether `method` has an answer (what `HasMethod` tells). */
  has(method: string): boolean {
    return handlers.has(method);
  },
  /** Makes `method` reject with `text`. */
  fail(method: string, text: string): void {
    handlers.set(method, () => {
      throw new Error(text);
    });
  },
  emit(event: string, payload: unknown = null): void {
    for (const cb of [...(listeners.get(event) ?? [])]) cb(payload);
  },
  /** The argument lists `method` was called with, in order. */
  calls(method: string): unknown[][] {
    return call.mock.calls.filter(([m]) => m === method).map(([, ...args]) => args);
  },
  /** The bound methods called, in order. */
  methods(): string[] {
    return call.mock.calls.map(([m]) => m);
  },
  reset(): void {
    handlers.clear();
    listeners.clear();
  },
};
