// What the call-back workflow shares with the log screens, the Dashboard, the floating call window
// and the call-back screen. The provider (CallbackProvider) owns the state; everything else reads
// it through `useCallback`.

import { createContext, useContext } from 'react';
import type { OpenReport } from '../console/context';

/** The screen a call-back was started from, and where its call-back screen shows. */
export type CallbackOrigin = 'cancelLogs' | 'globalIncidentLog';

/** The facts of the row a call-back was started from (a cancelled call or a global incident). */
export interface CallbackSource {
  callId: string;
  caseId: string;
  memberFirstName: string;
  memberLastName: string;
  memberEmail: string;
  memberPhone: string;
  incidentTypeCode: string;
}

export interface CallbackState {
  /** The row of the open call-back, or null. */
  open: CallbackSource | null;
  origin: CallbackOrigin | null;
  /** When the call-back began (ms since the epoch) while its call runs; null once it ended. */
  timerStartedAt: number | null;
  endedBy: 'member' | 'attorney' | null;
  /** The call-back's report, once recorded with a case. */
  report: OpenReport | null;
  /** The back end has recorded the open call-back (its report, if any, is known). */
  recorded: boolean;
}

export interface CallbackActions {
  /** The phone button of a log row; refuses with a toast when a call-back cannot start. */
  start(row: CallbackSource, from: CallbackOrigin): void;
  /** The floating window's "Hang up". */
  hangUp(): void;
  /** The call-back screen's back button (and sign-out): finalises, hangs up and clears. */
  reset(): void;
  /** The report was submitted. */
  finish(): void;
}

export type CallbackValue = CallbackState & CallbackActions;

/** Exported so tests can give components a workflow of their own. */
export const CallbackContext = createContext<CallbackValue | null>(null);

/** The workflow, or null where none is mounted (screens that also run without call-backs). */
export function useCallbackWorkflowIfAny(): CallbackValue | null {
  return useContext(CallbackContext);
}

export function useCallbackWorkflow(): CallbackValue {
  const value = useContext(CallbackContext);
  if (!value) throw new Error('useCallbackWorkflow is used outside CallbackProvider');
  return value;
}
