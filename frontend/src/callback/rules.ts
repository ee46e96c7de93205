// The call-back workflow's pure rules: how the back end's answer reads, what each refusal and
// outcome says, and how the member of a call-back is named on its screens.

import type { CallContext } from '../calls/records';
import { asRecord, str } from '../session/types';
import type { ClassifiedError } from '../shared/errors';
import { NONE } from '../shared/format';
import type { CallbackSource } from './context';

export const TEXTS = {
  noNumber: 'No member number on file for this call.',
  offline: 'You are offline. Toggle Online (top-right) to call a member back.',
  oneAtATime:
    "You're still on a callback. Submit its report or go back to the table before starting another.",
  blocked: "This member is blocked from service, so they can't be called back.",
  stopped: 'Callback stopped. No call was placed.',
  memberEnded: 'The member ended the call.',
  callEnded: 'Call ended.',
  callFailedPrefix: 'Call failed: ',
  notRecordedPrefix: 'No call was placed. ',
  notRecordedDefault:
    "No call was placed. This callback couldn't be recorded. Click the phone icon to try again.",
} as const;

/** How long each toast stays, in ms. */
export const TOAST_MS = {
  noNumber: 4500,
  offline: 6000,
  lineUnavailable: 9000,
  oneAtATime: 7000,
  calling: 8000,
  blocked: 8000,
  notRecorded: 8000,
  dialFailed: 7000,
  stopped: 5000,
  callFailed: 7000,
} as const;

export const callingText = (phone: string): string => `Calling ${phone}…`;

/** The back end's answer to recording a call-back. */
export interface CallbackRef {
  /** Trimmed; "" when the answer named none. */
  id: string;
  callbackCallId: string;
  caseId: string;
  blocked: boolean;
}

export function readCallbackRef(value: unknown): CallbackRef {
  const r = asRecord(value) ?? {};
  return {
    id: str(r.id).trim(),
    callbackCallId: str(r.callbackCallId).trim(),
    caseId: str(r.caseId).trim(),
    blocked: r.blocked === true,
  };
}

/** Validation sentences the back end gives for a call-back it will not record. */
const VALIDATION_TEXTS: Readonly<Record<string, string | null>> = {
  'this call has no member to call back': 'This call has no member to call back.',
  'original call not found': "Quorvel couldn't find the call to call back.",
  // Says nothing the user can act on: the default sentence is clearer.
  'could not check access': null,
};

/**
 * The toast for a call-back that could not be recorded. Refusals written for people are passed
 * on after "No call was placed. "; anything else gets the default sentence. A reference is added
 * when the failure has one and the text does not carry it already.
 */
export function notRecordedText(error: ClassifiedError | null): string {
  if (!error) return TEXTS.notRecordedDefault;
  let text: string = TEXTS.notRecordedDefault;
  if (error.kind === 'permission' || error.kind === 'auth' || error.kind === 'reported') {
    text = TEXTS.notRecordedPrefix + error.message;
  } else if (error.kind === 'validation') {
    const key = error.message.trim().replace(/\.$/, '').toLowerCase();
    const known = VALIDATION_TEXTS[key];
    if (known === undefined) text = TEXTS.notRecordedPrefix + error.message;
    else if (known !== null) text = TEXTS.notRecordedPrefix + known;
  }
  const ref = error.reference;
  return ref && !text.includes(ref) ? `${text} (ref ${ref})` : text;
}

/** The member's name: the context's names, else the row's, else the email, else "Member". */
export function callbackMemberName(
  row: CallbackSource | null,
  context: CallContext | null | undefined,
): string {
  const fromContext = [context?.memberFirstName.trim(), context?.memberLastName.trim()]
    .filter(Boolean)
    .join(' ');
  if (fromContext) return fromContext;
  const fromRow = [row?.memberFirstName.trim(), row?.memberLastName.trim()]
    .filter(Boolean)
    .join(' ');
  return fromRow || callbackEmail(row, context, '') || 'Member';
}

export function callbackEmail(
  row: CallbackSource | null,
  context: CallContext | null | undefined,
  fallback: string = NONE,
): string {
  return context?.memberEmail.trim() || row?.memberEmail.trim() || fallback;
}

/** The phone: the row's (the number dialled), else the context's. */
export function callbackPhone(
  row: CallbackSource | null,
  context: CallContext | null | undefined,
): string {
  return row?.memberPhone.trim() || context?.memberPhone.trim() || NONE;
}

/** The confirmed type, else the row's, else the member's own choice, else "Uncategorized". */
export function callbackIncidentType(
  row: CallbackSource | null,
  context: CallContext | null | undefined,
): string {
  return (
    context?.incidentTypeCode.trim() ||
    row?.incidentTypeCode.trim() ||
    context?.memberIncidentTypeCode.trim() ||
    'Uncategorized'
  );
}

export type CallbackCallStatus = 'on-call' | 'member-ended' | 'ended';

export function callbackCallStatus(
  timerStartedAt: number | null,
  endedBy: 'member' | 'attorney' | null,
): CallbackCallStatus {
  if (timerStartedAt !== null) return 'on-call';
  return endedBy === 'member' ? 'member-ended' : 'ended';
}

export const STATUS_TEXT: Record<CallbackCallStatus, string> = {
  'on-call': 'On call',
  'member-ended': 'Member hung up',
  ended: 'Call ended',
};

export const WORKSPACE_TEXT = {
  memberEnded: 'The member ended the call — finish and submit the incident form below.',
  ended: 'Call ended — finish and submit the incident form below.',
} as const;

export const BACK_LABEL: Record<'cancelLogs' | 'globalIncidentLog', string> = {
  cancelLogs: '← Back to Canceled Calls',
  globalIncidentLog: '← Back to Global Incidents',
};
