import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
} from 'react';
import type { ReactNode } from 'react';
import { call, on } from '../shared/backend';
import { errorText } from '../shared/errors';
import { logEvent } from '../shared/log';
import { classifyAndReport } from '../shared/report';
import {
  INITIAL_UPDATE_STATE,
  isBusy,
  toUpdateStatus,
  updateReducer,
  type UpdateState,
} from './model';

/** How long " · up to date" shows after a check the user asked for found nothing newer. */
export const UP_TO_DATE_MS = 2600;

export interface Updates extends UpdateState {
  /** The short " · up to date" flash after a check the user asked for. */
  upToDate: boolean;
  /** A check asked for by the user. */
  check(): void;
  /** Downloads and installs the available update; progress and outcome arrive as events. */
  install(): void;
}

/** Exported so tests can give components an update state of their own. */
export const UpdateContext = createContext<Updates | null>(null);

export function useUpdates(): Updates {
  const value = useContext(UpdateContext);
  if (!value) throw new Error('useUpdates is used outside UpdateProvider');
  return value;
}

function messageOf(payload: unknown): string {
  if (typeof payload === 'object' && payload !== null) {
    const message = (payload as { message?: unknown }).message;
    if (typeof message === 'string') return message;
  }
  return '';
}

/**
 * The software update's state for the whole frame: a quiet check when it mounts, the checks the
 * user asks for, the install, and the back end's update events.
 */
export function UpdateProvider({ children }: { children: ReactNode }) {
  const [state, dispatch] = useReducer(updateReducer, INITIAL_UPDATE_STATE);
  const [upToDate, setUpToDate] = useState(false);
  const phase = useRef(state.phase);
  const alive = useRef(true);
  // Only the newest check's answer counts: a slow quiet check must not undo a newer one.
  const checkSeq = useRef(0);
  const flashTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    phase.current = state.phase;
  }, [state.phase]);

  const stopFlash = useCallback(() => {
    clearTimeout(flashTimer.current);
    flashTimer.current = undefined;
    setUpToDate(false);
  }, []);

  /** Asks the feed; state changes only once the answer is in, and only for the newest check. */
  const askFeed = useCallback((asked: boolean): Promise<void> => {
    const seq = ++checkSeq.current;
    const current = () => alive.current && seq === checkSeq.current;
    return call<unknown>('CheckForUpdate')
      .then((answer) => {
        if (!current()) return;
        const status = toUpdateStatus(answer);
        if (!status) throw new Error('the update check answered with something unreadable');
        dispatch({ type: 'checked', status });
        if (asked && !status.available) {
          setUpToDate(true);
          flashTimer.current = setTimeout(() => {
            flashTimer.current = undefined;
            setUpToDate(false);
          }, UP_TO_DATE_MS);
        }
      })
      .catch((err: unknown) => {
        if (!current()) return;
        logEvent('WARN', 'update:check-failed', { asked, raw: errorText(err).slice(0, 500) });
        if (asked) dispatch({ type: 'checkFailed' });
      });
  }, []);

  const check = useCallback(() => {
    // Nothing to check while a run is under way, nor twice at once.
    const now = phase.current;
    if (now === 'checking' || now === 'done' || isBusy(now)) return;
    phase.current = 'checking';
    stopFlash();
    dispatch({ type: 'checkStarted' });
    void askFeed(true);
  }, [askFeed, stopFlash]);

  const install = useCallback(() => {
    if (phase.current !== 'available' && phase.current !== 'error') return;
    phase.current = 'downloading';
    dispatch({ type: 'installStarted' });
    call('StartUpdate').catch((err: unknown) => {
      if (!alive.current) return;
      const { message } = classifyAndReport(err, { what: 'the update', where: 'updater.apply' });
      dispatch({ type: 'failed', message });
    });
  }, []);

  useEffect(() => {
    alive.current = true;
    const removers = [
      on('update:available', (payload) => {
        const status = toUpdateStatus(payload);
        if (status) dispatch({ type: 'availableEvent', status });
      }),
      on('update:progress', (payload) => dispatch({ type: 'progressEvent', payload })),
      on('update:done', () => dispatch({ type: 'doneEvent' })),
      on('update:error', (payload) => {
        const { message } = classifyAndReport(messageOf(payload), {
          what: 'checking for updates',
          where: 'updater.check',
        });
        dispatch({ type: 'failed', message });
      }),
    ];
    void askFeed(false);
    return () => {
      alive.current = false;
      for (const remove of removers) remove();
      clearTimeout(flashTimer.current);
    };
  }, [askFeed]);

  const value = useMemo<Updates>(
    () => ({ ...state, upToDate, check, install }),
    [state, upToDate, check, install],
  );
  return <UpdateContext.Provider value={value}>{children}</UpdateContext.Provider>;
}
