// When a log screen loads: on showing, on the top bar's "Refresh", and (the cancelled-call log)
// on a timer while the user is looking at it.

import { useEffect, useRef } from 'react';
import type { LogLoader } from './useLogLoader';

/** How often a polled log reloads while it is on screen. */
export const POLL_MS = 20_000;

export interface LogTriggerOptions {
  visible: boolean;
  verified: boolean;
  refreshSignal: number;
  /** Every showing after the first forces a load (a plain one may answer from the cache). */
  forceOnReshow?: boolean;
  /**
   * Reload (forced) every 20 seconds while the screen is shown and the page is in view, and
   * whenever the page comes back into view.
   */
  poll?: boolean;
}

export function useLogTriggers(
  loader: Pick<LogLoader<unknown>, 'load' | 'isLoading'>,
  { visible, verified, refreshSignal, forceOnReshow = false, poll = false }: LogTriggerOptions,
): void {
  const latest = useRef(loader);
  useEffect(() => {
    latest.current = loader;
  });

  const shownBefore = useRef(false);
  useEffect(() => {
    if (!visible || !verified) return;
    latest.current.load(forceOnReshow && shownBefore.current);
    shownBefore.current = true;
  }, [visible, verified, forceOnReshow]);

  // The first value is where the signal stood when the screen was built, not a press.
  const seenRefresh = useRef(refreshSignal);
  useEffect(() => {
    if (refreshSignal === seenRefresh.current) return;
    seenRefresh.current = refreshSignal;
    if (visible) latest.current.load(true);
  }, [refreshSignal, visible]);

  useEffect(() => {
    if (!poll || !visible || !verified) return;
    const inView = () => document.visibilityState === 'visible';
    const timer = window.setInterval(() => {
      // A load still running (a long log pages for a while) is left to finish rather than
      // being dropped and started again.
      if (inView() && !latest.current.isLoading()) latest.current.load(true);
    }, POLL_MS);
    const onVisibility = () => {
      if (inView()) latest.current.load(true);
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      window.clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [poll, visible, verified]);
}
