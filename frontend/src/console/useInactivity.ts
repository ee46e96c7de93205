// The idle sign-out: after a quiet spell the warning sounds and a warning toast counts down; any
// activity in the window cancels it; when the countdown runs out the attorney is signed out.

import { useEffect, useRef } from 'react';
import type { ShowToast } from '../toast/ToastProvider';
import { alertSeconds, idleSeconds, inactivityAlertText, type InactivitySettings } from './rules';

const ACTIVITY_EVENTS = ['mousemove', 'mousedown', 'keydown', 'wheel', 'touchstart'] as const;
/** Activity restarts the idle timer at most this often. */
const RESTART_GAP_MS = 1000;

export interface InactivityHooks {
  toast: ShowToast;
  playWarning(): void;
  stopWarning(): void;
  /** The countdown ran out. */
  expire(): void;
}

export function useInactivity(
  armed: boolean,
  settings: InactivitySettings | null,
  hooks: InactivityHooks,
): void {
  const hooksRef = useRef(hooks);
  useEffect(() => {
    hooksRef.current = hooks;
  });

  useEffect(() => {
    if (!armed) return;
    const idleMs = idleSeconds(settings) * 1000;
    const alertMs = alertSeconds(settings) * 1000;
    let idleTimer = 0;
    let signOutTimer = 0;
    let alerting = false;
    let lastRestart = 0;

    const startIdle = () => {
      window.clearTimeout(idleTimer);
      lastRestart = Date.now();
      idleTimer = window.setTimeout(() => {
        alerting = true;
        hooksRef.current.playWarning();
        hooksRef.current.toast(inactivityAlertText(settings), 'warning', alertMs);
        signOutTimer = window.setTimeout(() => {
          alerting = false;
          hooksRef.current.stopWarning();
          hooksRef.current.expire();
        }, alertMs);
      }, idleMs);
    };

    const onActivity = () => {
      if (alerting) {
        alerting = false;
        window.clearTimeout(signOutTimer);
        hooksRef.current.stopWarning();
        // A new empty toast with no time to live replaces the warning.
        hooksRef.current.toast('', 'info', 0);
        startIdle();
        return;
      }
      if (Date.now() - lastRestart >= RESTART_GAP_MS) startIdle();
    };

    startIdle();
    for (const name of ACTIVITY_EVENTS) {
      window.addEventListener(name, onActivity, { passive: true, capture: true });
    }
    return () => {
      window.clearTimeout(idleTimer);
      window.clearTimeout(signOutTimer);
      if (alerting) {
        hooksRef.current.stopWarning();
        hooksRef.current.toast('', 'info', 0);
      }
      for (const name of ACTIVITY_EVENTS) {
        window.removeEventListener(name, onActivity, { capture: true });
      }
    };
  }, [armed, settings]);
}
