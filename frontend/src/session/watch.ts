// Background work tied to a signed-in, unlocked session: the session-status poll and the
// renewal schedule.

import { useEffect } from 'react';
import { call } from '../shared/backend';
import { jwtExpiry } from '../shared/jwt';
import { usePoll } from '../shared/usePoll';
import { asRecord, str, type LockReason } from './types';

export const SESSION_STATUS_EVERY_MS = 20_000;
const RENEW_LOOKAHEAD_S = 600;
const RENEW_BEFORE_S = 60;

/**
 * Asks the session status now, every 20 seconds and on focus; a superseded or revoked session
 * requests a lock.
 */
export function useSessionStatus(
  active: boolean,
  isLocked: () => boolean,
  requestLock: (reason: 'elsewhere' | 'ended') => void,
): void {
  usePoll(
    (isCurrent) => {
      call<unknown>('MySessionStatus').then(
        (answer) => {
          if (!isCurrent() || isLocked()) return;
          const status = str(asRecord(answer)?.status);
          const reason = str(asRecord(answer)?.reason);
          if (status === 'superseded' || status === 'revoked') {
            const elsewhere = status === 'superseded' || reason === 'logged_in_elsewhere';
            requestLock(elsewhere ? 'elsewhere' : 'ended');
          }
        },
        () => undefined,
      );
    },
    SESSION_STATUS_EVERY_MS,
    active,
  );
}

/**
 * Renews the access token 60 seconds before the refresh token expires (looking again every ten
 * minutes while further away); a failed or empty renewal locks at once.
 */
export function useRenewal(
  active: boolean,
  refreshToken: string,
  applyLock: (reason: LockReason) => void,
): void {
  useEffect(() => {
    if (!active) return;
    const exp = jwtExpiry(refreshToken);
    if (exp === null) return;
    let live = true;
    const renew = () => {
      call<unknown>('RefreshAccessToken').then(
        (token) => {
          // The new tokens arrive through "session:tokens".
          if (live && (typeof token !== 'string' || token === '')) applyLock(null);
        },
        () => live && applyLock(null),
      );
    };
    let timer = 0;
    const schedule = () => {
      const remaining = exp - Date.now() / 1000;
      if (remaining <= 0) renew();
      else if (remaining > RENEW_LOOKAHEAD_S)
        timer = window.setTimeout(schedule, RENEW_LOOKAHEAD_S * 1000);
      else timer = window.setTimeout(renew, Math.max(0, remaining - RENEW_BEFORE_S) * 1000);
    };
    schedule();
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
  }, [active, refreshToken, applyLock]);
}
