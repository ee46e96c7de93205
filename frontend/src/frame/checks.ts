import { createContext, useContext, useEffect, useRef, useState } from 'react';
import { call } from '../shared/backend';
import { usePoll } from '../shared/usePoll';
import { asRecord } from '../session/types';

export const JURISDICTION_EVERY_MS = 120_000;
export const FOCUS_REFRESH_GAP_MS = 30_000;
export const NARROW_WIDTH = 1200;

/**
 * Whether the attorney has no jurisdiction: asked at once, every two minutes and on focus while
 * verified. Only an answer that is known changes it; false while not verified.
 */
export function useNoJurisdiction(verified: boolean): boolean {
  const [none, setNone] = useState(false);
  // Leaving the verified state forgets the last answer.
  if (!verified && none) setNone(false);
  usePoll(
    (isCurrent) => {
      call<unknown>('MyJurisdictionStatus').then(
        (answer) => {
          const r = asRecord(answer);
          if (isCurrent() && r?.known === true) setNone(r.assigned !== true);
        },
        () => undefined,
      );
    },
    JURISDICTION_EVERY_MS,
    verified,
  );
  return verified && none;
}

/** The frame's one answer of `useNoJurisdiction`, for the screens that show it too. */
export const NoJurisdictionContext = createContext(false);

export const useNoJurisdictionKnown = (): boolean => useContext(NoJurisdictionContext);

/** On window focus, at most once every 30 seconds, drops the back end's cached logs. */
export function useFocusRefresh(signedIn: boolean): void {
  const last = useRef<number | null>(null);
  useEffect(() => {
    if (!signedIn) return;
    const onFocus = () => {
      const now = Date.now();
      if (last.current !== null && now - last.current < FOCUS_REFRESH_GAP_MS) return;
      last.current = now;
      call('RefreshMyCalls').catch(() => undefined);
      call('RefreshGlobalIncidentLog').catch(() => undefined);
    };
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [signedIn]);
}

/** Collapses the navigation whenever the window is narrower than 1200 pixels. */
export function useNarrowCollapse(collapse: () => void): void {
  const collapseRef = useRef(collapse);
  useEffect(() => {
    collapseRef.current = collapse;
  });
  useEffect(() => {
    const check = () => {
      if (window.innerWidth < NARROW_WIDTH) collapseRef.current();
    };
    check();
    window.addEventListener('resize', check);
    return () => window.removeEventListener('resize', check);
  }, []);
}
