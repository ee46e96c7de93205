// What the live call console shares with the call layout, the floating call window and the
// incident form: its state and the actions on it. The provider (ConsoleProvider) owns the state;
// everything else reads it through `useConsole`.

import { createContext, useContext } from 'react';
import type { Assignment, CallContext, VideoCredentials } from '../calls/records';

export type EndTrigger = 'attorney_pressed_end' | 'media_disconnected' | 'member_left_before_join';

/** The report that is open beside a call. */
export interface OpenReport {
  caseId: string;
  /** The call the report is about. */
  callId: string;
  /** A new key builds a fresh form. */
  formKey: string;
  /** Fill the form with the answers already stored for this call. */
  resume: boolean;
}

/** What the console is told of an open call-back: its call, and whether that call runs. */
export interface CallbackPresence {
  callId: string;
  /** The call-back's timer runs: its call counts as live. */
  timing: boolean;
}

export interface ConsoleState {
  online: boolean;
  /** The latest answer of the assignment poll. */
  assignments: readonly Assignment[];
  /** Ringing-capable, not ended, not selected; oldest member call first. */
  ringing: readonly Assignment[];
  /** The call that rings now, or null. */
  nextCall: Assignment | null;
  /** Assignment ids accepted, declined or dismissed in this run; they never ring again. */
  handled: ReadonlySet<string>;
  /** The accepted call, kept until its report is filed. */
  selected: Assignment | null;
  credentials: VideoCredentials | null;
  /** When the video credentials arrived (ms since the epoch), or null. */
  callStartedAt: number | null;
  memberJoined: boolean;
  cameraOn: boolean;
  microphoneOn: boolean;
  /** The call context per call id, fetched once each. */
  contexts: Readonly<Record<string, CallContext>>;
  report: OpenReport | null;
  /** The selected call is over (ended here or by the member); its report can be filed. */
  callEnded: boolean;
  /** A video call with credentials is up. */
  live: boolean;
  /** The latest answer of the missed-call poll: this attorney's missed offers of the last day. */
  recentMissed: readonly Assignment[];
  /** A call-back is open: nothing rings, and the Dashboard shows its card. */
  callbackOpen: boolean;
}

export interface ConsoleActions {
  goOnline(): Promise<void>;
  goOffline(): Promise<void>;
  accept(assignment: Assignment): Promise<void>;
  decline(assignment: Assignment): Promise<void>;
  /** "✕" on the pop-up: never rings again, stays in the queue card. */
  dismiss(assignment: Assignment): void;
  /** Ends the current call without asking and accepts this one. */
  switchTo(assignment: Assignment): Promise<void>;
  endCall(trigger: EndTrigger): void;
  setCameraOn(on: boolean): void;
  setMicrophoneOn(on: boolean): void;
  /** The video panel saw the member's stream. */
  memberJoinedNotice(): void;
  /** The incident form was filed for the open report with `count` stored answers. */
  reportFiled(count: number): void;
  /** The call-back workflow tells whether a call-back is open and whether its call runs. */
  setCallbackPresence(presence: CallbackPresence | null): void;
  /** Asks for the call's context again (a filed report may have changed its case). */
  refetchContext(callId: string): void;
}

export type ConsoleValue = ConsoleState & ConsoleActions;

/** Exported so tests can give components a console of their own. */
export const ConsoleContext = createContext<ConsoleValue | null>(null);

export function useConsole(): ConsoleValue {
  const value = useContext(ConsoleContext);
  if (!value) throw new Error('useConsole is used outside ConsoleProvider');
  return value;
}
