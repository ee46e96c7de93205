// The call the attorney has accepted and not yet filed, kept so that a reload or a restart of the
// program during a call brings the call, and with it its open report, back. It names a member, so
// it is kept only sealed by the back end (`ProtectSecret`); the clear text never reaches storage.

import type { Assignment } from '../calls/records';
import { readAssignment } from '../calls/records';
import { call } from '../shared/backend';
import { logEvent } from '../shared/log';
import { readKey, removeKey, writeKey } from '../shared/storage';
import { asRecord } from '../session/types';

export interface OpenCall {
  assignment: Assignment;
  /** The call was over when last kept: only its report is left. */
  ended: boolean;
}

export const openCallKey = (attorneyId: string): string => `qrv_open_call:${attorneyId}`;

// Each write or removal takes the next number; a seal that finishes after a newer one writes
// nothing.
let latest = 0;

export async function keepOpenCall(attorneyId: string, open: OpenCall): Promise<void> {
  const mine = ++latest;
  const record = {
    ended: open.ended,
    assignment: {
      id: open.assignment.id,
      callId: open.assignment.callId,
      status: open.assignment.status,
      assignedAt: open.assignment.offeredAt,
      call: {
        id: open.assignment.callId,
        fromUserId: open.assignment.memberUserId,
        toE164: open.assignment.toNumber,
        jurisdictionId: open.assignment.jurisdictionId,
        videoRoomId: open.assignment.roomId,
        startedAt: open.assignment.calledAt,
        endedAt: open.assignment.endedAt,
        fromUser: {
          displayName: open.assignment.memberName,
          phoneE164: open.assignment.memberPhone,
          email: open.assignment.memberEmail,
        },
      },
    },
  };
  try {
    const sealed = await call<unknown>('ProtectSecret', JSON.stringify(record));
    if (mine !== latest) return;
    if (typeof sealed !== 'string' || !sealed) throw new Error('the sealed call was empty');
    writeKey(openCallKey(attorneyId), sealed);
  } catch (err) {
    if (mine !== latest) return;
    // An older sealed call would bring back a call that is no longer the open one.
    removeKey(openCallKey(attorneyId));
    logEvent('WARN', 'call.keep-failed', {
      error: err instanceof Error ? err.message : String(err),
    });
  }
}

export function forgetOpenCall(attorneyId: string): void {
  latest++;
  removeKey(openCallKey(attorneyId));
}

/** The kept open call of this attorney, or null when there is none or it cannot be read. */
export async function readOpenCall(attorneyId: string): Promise<OpenCall | null> {
  const sealed = readKey(openCallKey(attorneyId));
  if (!sealed) return null;
  try {
    const text = await call<unknown>('UnprotectSecret', sealed);
    const record = asRecord(typeof text === 'string' ? JSON.parse(text) : null);
    const assignment = readAssignment(record?.assignment);
    if (!record || !assignment) return null;
    return { assignment, ended: record.ended === true };
  } catch {
    return null;
  }
}
