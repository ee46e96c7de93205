// The rows of the "Members waiting" bar: the shared queue's answer merged with the calls that ring
// this attorney, so that a failed queue read still shows what rings here.

import type { Assignment, WaitingCall } from '../calls/records';

export const WAITING_HINTS = {
  others: 'Other members are waiting for an LFR. Tell Ops if backup is needed.',
  unavailable: 'Showing only calls ringing you — the full queue is unavailable right now.',
  none: 'No other members are waiting.',
} as const;

export interface WaitingRow {
  callId: string;
  position: number;
  name: string;
  phone: string;
  incidentType: string;
  /** When the wait began (ms since the epoch), or null when unknown. */
  since: number | null;
  status: string;
  /** This attorney's ringing offer of the call: what "Decline" and "Switch" act on. */
  assignment: Assignment | null;
  ringsMe: boolean;
}

const RINGING_CAPABLE = new Set(['QUEUED', 'RINGING', 'ASSIGNED', 'OFFERED', 'PENDING']);

const lfr = (n: number): string => `${n} LFR${n === 1 ? '' : 's'}`;

export function waitingStatus(ringsMe: boolean, ringingAttorneys: number): string {
  const ringing = Math.max(0, Math.floor(ringingAttorneys));
  if (ringsMe) {
    const others = ringing - 1;
    return others > 0
      ? `Ringing you and ${others} other ${others === 1 ? 'LFR' : 'LFRs'}`
      : 'Ringing you';
  }
  return ringing === 0 ? 'Waiting for an available LFR' : `Ringing ${lfr(ringing)}`;
}

const timeOf = (text: string): number | null => {
  if (!text.trim()) return null;
  const t = Date.parse(text);
  return Number.isNaN(t) ? null : t;
};

/** "waiting 3:07"; "" when the start is unknown. */
export function waitingText(since: number | null, now: number): string {
  if (since === null) return '';
  const total = Math.max(0, Math.floor((now - since) / 1000));
  return `waiting ${Math.floor(total / 60)}:${String(total % 60).padStart(2, '0')}`;
}

/**
 * `queue` is the last answer of the shared queue, or null when it is unknown (failed or not yet
 * answered); `ringing` the calls ringing this attorney; `mine` every offer to this attorney, to
 * find the offer behind a queue row that says it rings here.
 */
export function waitingRows(
  queue: readonly WaitingCall[] | null,
  ringing: readonly Assignment[],
  mine: readonly Assignment[],
  currentCallId: string,
): WaitingRow[] {
  const rows: Omit<WaitingRow, 'position'>[] = [];
  const seen = new Set<string>();
  for (const record of queue ?? []) {
    seen.add(record.callId);
    if (record.callId === currentCallId) continue;
    const ringingOffer = ringing.find((a) => a.callId === record.callId) ?? null;
    const ringsMe = record.ringingMe || ringingOffer !== null;
    const offer =
      ringingOffer ??
      (record.ringingMe
        ? (mine.find(
            (a) => a.callId === record.callId && !a.endedAt && RINGING_CAPABLE.has(a.status),
          ) ?? null)
        : null);
    rows.push({
      callId: record.callId,
      name: record.memberName.trim() || ringingOffer?.memberName.trim() || 'A member',
      phone:
        record.memberPhone.trim() ||
        ringingOffer?.memberPhone.trim() ||
        ringingOffer?.toNumber.trim() ||
        '',
      incidentType: record.incidentTypeCode.trim(),
      since: timeOf(record.startedAt) ?? timeOf(ringingOffer?.offeredAt ?? ''),
      status: waitingStatus(ringsMe, record.ringingAttorneys),
      assignment: ringsMe ? offer : null,
      ringsMe,
    });
  }
  for (const offer of ringing) {
    if (seen.has(offer.callId) || offer.callId === currentCallId) continue;
    seen.add(offer.callId);
    rows.push({
      callId: offer.callId,
      name: offer.memberName.trim() || 'A member',
      phone: offer.memberPhone.trim() || offer.toNumber.trim(),
      incidentType: '',
      since: timeOf(offer.offeredAt),
      status: 'Ringing you',
      assignment: offer,
      ringsMe: true,
    });
  }
  return rows.map((row, i) => ({ ...row, position: i + 1 }));
}

export function waitingHint(rowCount: number, queueFailed: boolean): string {
  // A failed read is told even when ringing calls fill rows: the list is then partial.
  if (queueFailed) return WAITING_HINTS.unavailable;
  return rowCount > 0 ? WAITING_HINTS.others : WAITING_HINTS.none;
}
