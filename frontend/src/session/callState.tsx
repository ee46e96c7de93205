// What the live call console tells the rest of the front end: whether a call is live or its
// report open (which holds back a lock), whether the attorney is online in the queue, and the
// alarm text when call polling keeps failing. Kept apart from the session so that a change here
// re-renders only what reads it.

import { createContext, useCallback, useContext, useMemo, useRef, useState } from 'react';
import type { ReactNode } from 'react';

export interface CallState {
  /** A video call with credentials, or a call-back whose timer runs. */
  live: boolean;
  /** The case of a call is open for its report. */
  reportOpen: boolean;
}

export interface CallStatus {
  callState: CallState;
  /** Online in the queue; null until the console has said. */
  online: boolean | null;
  callsAlarm: string;
}

export interface CallActions {
  setCallState(state: CallState): void;
  setOnline(online: boolean | null): void;
  setCallsAlarm(text: string): void;
  /** Whether the user is busy right now (a live call, or its report open), read without rendering. */
  isBusy(): boolean;
  isLive(): boolean;
  reset(): void;
}

const IDLE: CallState = { live: false, reportOpen: false };

const CallStatusContext = createContext<CallStatus | null>(null);
const CallActionsContext = createContext<CallActions | null>(null);

export function useCallStatus(): CallStatus {
  const value = useContext(CallStatusContext);
  if (!value) throw new Error('useCallStatus is used outside CallStateProvider');
  return value;
}

export function useCallActions(): CallActions {
  const value = useContext(CallActionsContext);
  if (!value) throw new Error('useCallActions is used outside CallStateProvider');
  return value;
}

export function CallStateProvider({ children }: { children: ReactNode }) {
  const [callState, setCallStateValue] = useState<CallState>(IDLE);
  const [online, setOnline] = useState<boolean | null>(null);
  const [callsAlarm, setCallsAlarm] = useState('');
  // What event handlers read between renders; written together with the state.
  const current = useRef(callState);

  const setCallState = useCallback((next: CallState) => {
    current.current = next;
    setCallStateValue((prev) =>
      prev.live === next.live && prev.reportOpen === next.reportOpen ? prev : next,
    );
  }, []);

  const actions = useMemo<CallActions>(
    () => ({
      setCallState,
      setOnline,
      setCallsAlarm,
      isBusy: () => current.current.live || current.current.reportOpen,
      isLive: () => current.current.live,
      reset: () => {
        current.current = IDLE;
        setCallStateValue(IDLE);
        setOnline(null);
        setCallsAlarm('');
      },
    }),
    [setCallState],
  );
  const status = useMemo(
    () => ({ callState, online, callsAlarm }),
    [callState, online, callsAlarm],
  );

  return (
    <CallActionsContext.Provider value={actions}>
      <CallStatusContext.Provider value={status}>{children}</CallStatusContext.Provider>
    </CallActionsContext.Provider>
  );
}
