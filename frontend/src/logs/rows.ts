// The rows of the four call logs and what their columns show. Everything here reads a row that
// came over the wire, so nothing may throw on a missing field, an unreadable time or a status no
// one has seen before: it shows "—" instead.

import { asRecord, str } from '../session/types';
import type { CallHistoryRow } from '../documentation/callHistoryRow';
import type { CallbackSource } from '../callback/context';
import {
  formatCallDuration,
  formatDate,
  formatMemberName,
  formatTime,
  NONE,
} from '../shared/format';

/** A member call that no attorney answered, as the cancelled-call log lists it. */
export interface CancelCallRow {
  assignmentId: string;
  callId: string;
  caseId: string;
  status: string;
  startedAt: string;
  releasedAt: string;
  memberFirstName: string;
  memberLastName: string;
  memberEmail: string;
  memberPhone: string;
  incidentTypeId: string;
  incidentTypeCode: string;
  /** From the list every attorney covering the country shares (with rings and call-backs). */
  shared: boolean;
  rungAttorneys: number;
  callbackCount: number;
  /** Outcome of the newest call-back, or "". */
  callbackStatus: string;
  callbackBy: string;
  callbackAt: string;
}

/** A whole, non-negative count; anything else is 0. */
const count = (value: unknown): number =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0;

export function readCancelCallRow(value: unknown): CancelCallRow | null {
  const r = asRecord(value);
  if (!r) return null;
  return {
    assignmentId: str(r.assignmentId),
    callId: str(r.callId),
    caseId: str(r.caseId),
    status: str(r.status),
    startedAt: str(r.startedAt),
    releasedAt: str(r.releasedAt),
    memberFirstName: str(r.memberFirstName),
    memberLastName: str(r.memberLastName),
    memberEmail: str(r.memberEmail),
    memberPhone: str(r.memberPhone),
    incidentTypeId: str(r.incidentTypeId),
    incidentTypeCode: str(r.incidentTypeCode),
    shared: r.shared === true,
    rungAttorneys: count(r.rungAttorneys),
    callbackCount: count(r.callbackCount),
    callbackStatus: str(r.callbackStatus),
    callbackBy: str(r.callbackBy),
    callbackAt: str(r.callbackAt),
  };
}

// ---- times ---------------------------------------------------------------------------------

/** Milliseconds since the epoch, or null for an empty or unreadable time. */
export function timeMs(value: string): number | null {
  if (value === '') return null;
  const ms = Date.parse(value);
  return Number.isNaN(ms) ? null : ms;
}

/** The first of the given times that can be read ("the start, else the answer"). */
export function firstTime(...values: string[]): string {
  return values.find((v) => timeMs(v) !== null) ?? '';
}

export const dateText = (value: string): string => formatDate(timeMs(value));
export const timeText = (value: string): string => formatTime(timeMs(value));

/** Whole seconds from `from` to `to`; null when either is missing or `to` is earlier. */
export function secondsBetween(from: string, to: string): number | null {
  const a = timeMs(from);
  const b = timeMs(to);
  if (a === null || b === null || b < a) return null;
  return Math.floor((b - a) / 1000);
}

/** How long a call lasted, from its answer (else its start) to its end, in seconds. */
export function callSeconds(row: Pick<CallHistoryRow, 'answeredAt' | 'startedAt' | 'endedAt'>) {
  return secondsBetween(firstTime(row.answeredAt, row.startedAt), row.endedAt);
}

export function callDurationText(
  row: Pick<CallHistoryRow, 'answeredAt' | 'startedAt' | 'endedAt'>,
): string {
  return formatCallDuration(timeMs(row.answeredAt), timeMs(row.startedAt), timeMs(row.endedAt));
}

/** How long the member waited before the call was given up, in whole seconds. */
export const waitSeconds = (row: CancelCallRow): number | null =>
  secondsBetween(row.startedAt, row.releasedAt);

/** "1m 5s" from a minute on (also past an hour: "61m 40s"), else "45s". */
export function waitText(seconds: number | null): string {
  if (seconds === null) return NONE;
  const m = Math.floor(seconds / 60);
  const s = seconds % 60;
  return m > 0 ? `${m}m ${s}s` : `${s}s`;
}

// ---- members -------------------------------------------------------------------------------

interface MemberFields {
  memberFirstName: string;
  memberLastName: string;
  memberEmail: string;
}

export const memberName = (row: MemberFields): string =>
  formatMemberName({
    firstName: row.memberFirstName,
    lastName: row.memberLastName,
    email: row.memberEmail,
  });

export const orNone = (value: string): string => (value.trim() === '' ? NONE : value);

/** The number to call the member back on, or "" when none is on file. */
export const memberPhone = (row: { memberPhone: string }): string => row.memberPhone.trim();

/** What a call-back started from a log row needs to know about it. */
export function callbackSource(
  row: MemberFields & {
    callId: string;
    caseId: string;
    memberPhone: string;
    incidentTypeCode: string;
  },
): CallbackSource {
  return {
    callId: row.callId,
    caseId: row.caseId,
    memberFirstName: row.memberFirstName,
    memberLastName: row.memberLastName,
    memberEmail: row.memberEmail,
    memberPhone: memberPhone(row),
    incidentTypeCode: row.incidentTypeCode,
  };
}

// ---- call-backs of a cancelled call --------------------------------------------------------

export const PENDING = 'Pending';
export const CALLED_BACK = 'Called back';

export interface CallbackCell {
  /** "Pending", the newest call-back's outcome, or "Called back"; null for rows of the own log. */
  label: string | null;
  /** "by Ann Lee · 03/07 14:05 · 2 attempts", or "". */
  detail: string;
  pending: boolean;
}

const two = (n: number) => String(n).padStart(2, '0');

/**
 * The call-back state of a cancelled call: only the shared log knows about call-backs. `label`
 * turns an outcome value into its label (the grid's own rule, so the cell and its chip agree).
 */
export function callbackCell(row: CancelCallRow, label: (status: string) => string): CallbackCell {
  if (!row.shared) return { label: null, detail: '', pending: false };
  const pending = row.callbackCount === 0 && row.callbackStatus.trim() === '';
  const parts: string[] = [];
  if (row.callbackBy.trim() !== '') parts.push(`by ${row.callbackBy.trim()}`);
  const at = timeMs(row.callbackAt);
  if (at !== null) {
    const d = new Date(at);
    parts.push(`${two(d.getMonth() + 1)}/${two(d.getDate())} ${formatTime(at)}`);
  }
  if (row.callbackCount > 1) parts.push(`${row.callbackCount} attempts`);
  const shown = pending ? PENDING : label(row.callbackStatus.trim()) || CALLED_BACK;
  return { label: shown, detail: parts.join(' · '), pending };
}

/** The cell's text for sorting, copying and export: the label and the detail. */
export function callbackCellText(cell: CallbackCell): string {
  if (cell.label === null) return NONE;
  return cell.detail === '' ? cell.label : `${cell.label} · ${cell.detail}`;
}

/** "LFRs Rung": how many attorneys the call rang, "None" for none; unknown off the shared log. */
export const rungText = (row: CancelCallRow): string =>
  !row.shared ? NONE : row.rungAttorneys === 0 ? 'None' : String(row.rungAttorneys);

export const readCancelCallRows = (page: unknown[]): CancelCallRow[] =>
  page.map(readCancelCallRow).filter((row): row is CancelCallRow => row !== null);
