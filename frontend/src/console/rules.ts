// The console's pure rules: which offers ring and in what order, how a member is named and placed,
// the inactivity alert's wording, how an accept failure reads, and which tone files may play.

import { isPlayableMediaUrl } from '../shared/links';
import type { Assignment, CallContext } from '../calls/records';
import { asRecord, str, type CallsStatus } from '../session/types';
import { NONE } from '../shared/format';

export const RINGING_STATUSES: ReadonlySet<string> = new Set([
  'QUEUED',
  'RINGING',
  'ASSIGNED',
  'OFFERED',
  'PENDING',
]);

export const isRingingCapable = (a: Assignment): boolean =>
  RINGING_STATUSES.has(a.status.toUpperCase());

/** When the member called, else when the offer was made; NaN when neither parses. */
function ringTime(a: Assignment): number {
  return Date.parse(a.calledAt || a.offeredAt);
}

/**
 * The offers that could ring: ringing-capable, not over, not the selected call; the oldest member
 * call first, offers without a readable time last, equal times in the poll's order.
 */
export function ringingList(
  assignments: readonly Assignment[],
  selected: Assignment | null,
): Assignment[] {
  const entries = assignments
    .filter((a) => isRingingCapable(a) && a.endedAt === '' && a.id !== selected?.id)
    .map((a, index) => ({ a, index, time: ringTime(a) }));
  entries.sort((x, y) => {
    const xKnown = Number.isFinite(x.time);
    const yKnown = Number.isFinite(y.time);
    if (xKnown && yKnown && x.time !== y.time) return x.time - y.time;
    if (xKnown !== yKnown) return xKnown ? -1 : 1;
    return x.index - y.index;
  });
  return entries.map((e) => e.a);
}

/**
 * The call that rings now: only online and free (no call selected, no call-back open), the first
 * offer not yet handled.
 */
export function nextCallOf(
  ringing: readonly Assignment[],
  state: {
    online: boolean;
    selected: Assignment | null;
    handled: ReadonlySet<string>;
    callbackOpen?: boolean;
  },
): Assignment | null {
  if (!state.online || state.selected || state.callbackOpen) return null;
  return ringing.find((a) => !state.handled.has(a.id)) ?? null;
}

// One set of rules for every live-call screen; the call layout imports them from here too.
export { countryName, flagOf, incidentTypeShown, memberName, placeOf } from '../calls/display';
export type { NameSpot, Place } from '../calls/display';

/** The name a hung-up notice gives: the offer's display name, or "The member". */
export const hungUpText = (name: string): string =>
  `${name.trim() || 'The member'} hung up before you answered.`;

/** The phone on the pop-up: the context's, else the offer's. */
export const popupPhone = (a: Assignment, context: CallContext | null | undefined): string =>
  context?.memberPhone.trim() || a.memberPhone.trim() || NONE;

/** The phone in the queue card: the offer's, the context's, the dialled number. */
export const queuePhone = (a: Assignment, context: CallContext | null | undefined): string =>
  a.memberPhone.trim() || context?.memberPhone.trim() || a.toNumber.trim() || NONE;

export type AcceptFailure = 'answered' | 'ended' | 'other';

/** What an accept failure means, matched without regard to case. */
export function acceptFailure(text: string): AcceptFailure {
  const t = text.toLowerCase();
  if (t.includes('call_already_answered') || t.includes('already answered')) return 'answered';
  if (t.includes('call_ended') || t.includes('hung up before') || t.includes('already ended')) {
    return 'ended';
  }
  return 'other';
}

/** The notice for a call that ended before it was answered. */
export function endedBeforeAnswerText(failure: string, memberDisplayName: string): string {
  return failure.toLowerCase().includes('hung up')
    ? hungUpText(memberDisplayName)
    : 'This call has already ended.';
}

export const DEFAULT_IDLE_SECONDS = 900;
export const DEFAULT_ALERT_SECONDS = 300;
export const DEFAULT_ALERT_TEXT =
  'You’ve been idle for a while — move the mouse or press a key to stay online, or you’ll be signed out in {AlertDurationTime}.';

export interface InactivitySettings {
  durationSeconds: number;
  alertMessage: string;
  alertDurationSeconds: number;
}

const count = (value: unknown): number =>
  typeof value === 'number' && Number.isFinite(value) ? value : 0;

export function readInactivitySettings(value: unknown): InactivitySettings | null {
  const r = asRecord(value);
  if (!r) return null;
  return {
    durationSeconds: count(r.inactivityDurationSeconds),
    alertMessage: str(r.alertMessage).trim(),
    alertDurationSeconds: count(r.alertDurationSeconds),
  };
}

export interface Tones {
  incomingCall: string;
  logoutWarning: string;
}

export function readTones(value: unknown): Tones {
  const r = asRecord(value) ?? {};
  return {
    incomingCall: str(r.incomingCallToneUrl).trim(),
    logoutWarning: str(r.logoutWarningToneUrl).trim(),
  };
}

export const idleSeconds = (s: InactivitySettings | null): number =>
  s && s.durationSeconds > 0 ? s.durationSeconds : DEFAULT_IDLE_SECONDS;

export const alertSeconds = (s: InactivitySettings | null): number =>
  s && s.alertDurationSeconds > 0 ? s.alertDurationSeconds : DEFAULT_ALERT_SECONDS;

/** "90 seconds", "1 second", "2 minutes": minutes only for whole minutes from one minute up. */
export function durationText(seconds: number): string {
  if (seconds < 60 || seconds % 60 !== 0) {
    return `${seconds} ${seconds === 1 ? 'second' : 'seconds'}`;
  }
  const minutes = seconds / 60;
  return `${minutes} ${minutes === 1 ? 'minute' : 'minutes'}`;
}

export function inactivityAlertText(s: InactivitySettings | null): string {
  const template = s?.alertMessage || DEFAULT_ALERT_TEXT;
  return template.split('{AlertDurationTime}').join(durationText(alertSeconds(s)));
}

/** Tone files play only from https, or from plain http on this machine. */
export const isPlayableToneUrl = isPlayableMediaUrl;

export const SUPPORT_REASON = 'support';

export const isSupportOnly = (status: CallsStatus | null): boolean =>
  status?.reason === SUPPORT_REASON;

export interface ReadyText {
  title: string;
  text: string;
}

const NO_JURISDICTION_TEXT =
  "You haven't been assigned a jurisdiction yet, so no calls are sent to you. Ask your admin to assign you one.";

/** Why this sign-in cannot take calls, as the console and the notifications show it. */
export interface CallsNotice {
  severity: 'critical' | 'info';
  title: string;
  body: string;
}

/** The calls-status notice: only while calls are forbidden and the status says why. */
export function callsNotice(status: CallsStatus | null): CallsNotice | null {
  if (!status || status.canTakeCalls || !status.message) return null;
  return isSupportOnly(status)
    ? { severity: 'info', title: 'Calls are off for this sign-in', body: status.message }
    : { severity: 'critical', title: "You can't take calls yet", body: status.message };
}

/** The ready card's title and text, by the first case that applies. */
export function readyCard(
  status: CallsStatus | null,
  noJurisdiction: boolean,
  online: boolean,
): ReadyText {
  const notice = callsNotice(status);
  if (notice) return { title: notice.title, text: notice.body };
  if (noJurisdiction) {
    return {
      title: online ? "You're online, but no calls can reach you" : "You're offline",
      text: NO_JURISDICTION_TEXT,
    };
  }
  return online
    ? {
        title: "You're online",
        text: 'Waiting for incoming calls. When you accept one, live video and the incident form open here.',
      }
    : {
        title: "You're offline",
        text: 'Toggle Online (top-right) to join the queue and start receiving member calls.',
      };
}

/** The switch's label. */
export const switchLabel = (status: CallsStatus | null, online: boolean): string =>
  isSupportOnly(status) ? 'No calls' : online ? 'Online' : 'Offline';
