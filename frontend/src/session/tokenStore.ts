// The two session tokens survive restarts only as values sealed for the current operating-system
// user by the back end (`ProtectSecret`); they are read back with `UnprotectSecret`. Plain tokens
// never reach storage: when sealing fails, nothing is kept.

import { call } from '../shared/backend';
import { logEvent } from '../shared/log';
import { KEYS, readKey, removeKey, writeKey } from '../shared/storage';

export interface TokenPair {
  accessToken: string;
  refreshToken: string;
}

export const UNREADABLE_SESSION = 'stored session could not be read';

// Each save or clear takes the next number; a seal that finishes after a newer save or a clear
// writes nothing.
let latest = 0;

export async function saveTokens(pair: TokenPair): Promise<void> {
  const mine = ++latest;
  try {
    const [access, refresh] = await Promise.all([
      call<unknown>('ProtectSecret', pair.accessToken),
      call<unknown>('ProtectSecret', pair.refreshToken),
    ]);
    if (mine !== latest) return;
    if (typeof access !== 'string' || typeof refresh !== 'string' || !access || !refresh) {
      throw new Error('the sealed session was empty');
    }
    writeKey(KEYS.accessToken, access);
    writeKey(KEYS.refreshToken, refresh);
  } catch (err) {
    if (mine !== latest) return;
    // Older sealed tokens would resume a session that is no longer the current one.
    removeKey(KEYS.accessToken);
    removeKey(KEYS.refreshToken);
    logEvent('WARN', 'session:seal-failed', {
      error: err instanceof Error ? err.message : String(err),
    });
  }
}

export function clearTokens(): void {
  latest++;
  removeKey(KEYS.accessToken);
  removeKey(KEYS.refreshToken);
}

/** The kept tokens, or null when there are none or they cannot be read (signed out). */
export async function loadTokens(): Promise<TokenPair | null> {
  const mine = latest;
  const sealedAccess = readKey(KEYS.accessToken);
  const sealedRefresh = readKey(KEYS.refreshToken);
  if (!sealedAccess || !sealedRefresh) return null;
  try {
    const [accessToken, refreshToken] = await Promise.all([
      call<unknown>('UnprotectSecret', sealedAccess),
      call<unknown>('UnprotectSecret', sealedRefresh),
    ]);
    if (typeof accessToken !== 'string' || typeof refreshToken !== 'string') return null;
    return { accessToken, refreshToken };
  } catch (err) {
    if (err instanceof Error && err.message === UNREADABLE_SESSION && mine === latest) {
      removeKey(KEYS.accessToken);
      removeKey(KEYS.refreshToken);
    }
    return null;
  }
}
