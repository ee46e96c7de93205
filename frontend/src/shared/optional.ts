import { call } from './backend';

// Bound methods that a back end may not offer yet. The first call finds out: a back end that
// answers "unknown method" is not asked for that method again during this run.

export const UNKNOWN_METHOD = 'unknown method';

const missing = new Set<string>();
const present = new Map<string, Promise<boolean>>();

/** Whether `method` is still worth calling (not known to be missing). */
export function mayCall(method: string): boolean {
  return !missing.has(method);
}

/**
 * Calls `method` when the back end may have it. Resolves with `undefined` when it does not; any
 * other failure rejects as usual.
 */
export async function callOptional<T>(method: string, ...args: unknown[]): Promise<T | undefined> {
  if (missing.has(method)) return undefined;
  try {
    return await call<T>(method, ...args);
  } catch (err) {
    if (err instanceof Error && err.message === UNKNOWN_METHOD) {
      missing.add(method);
      return undefined;
    }
    throw err;
  }
}

/**
 * Whether the back end offers `method`, for actions whose call has effects (a save dialog) and so
 * cannot be tried just to find out. Asked once per method through `HasMethod`; a back end without
 * that question, or a failed answer, counts as not offering it.
 */
export function hasMethod(method: string): Promise<boolean> {
  if (missing.has(method)) return Promise.resolve(false);
  let known = present.get(method);
  if (!known) {
    known = callOptional<unknown>('HasMethod', method).then(
      (answer) => answer === true,
      () => false,
    );
    present.set(method, known);
  }
  return known;
}

/** For tests: forget what was learnt. */
export function resetOptionalMethods(): void {
  missing.clear();
  present.clear();
}
