// A row of the call logs as the back end hands it over, read defensively: a missing or
// wrong-typed member becomes its empty value, so one odd row cannot break the page.

import { asRecord, str } from '../session/types';

export interface CallHistoryRecording {
  id: string;
  /** Where the recording plays from, or "". */
  url: string;
  s3Key: string;
  format: string;
  durationSec: number;
  createdAt: string;
}

export interface CallHistoryRow {
  assignmentId: string;
  callId: string;
  caseId: string;
  status: string;
  startedAt: string;
  answeredAt: string;
  endedAt: string;
  memberFirstName: string;
  memberLastName: string;
  memberEmail: string;
  memberPhone: string;
  city: string;
  state: string;
  memberLat: number | null;
  memberLng: number | null;
  incidentTypeId: string;
  incidentTypeCode: string;
  consultantName: string;
  channelName: string;
  recordings: CallHistoryRecording[];
}

const num = (value: unknown): number | null =>
  typeof value === 'number' && Number.isFinite(value) ? value : null;

function readRecording(value: unknown): CallHistoryRecording | null {
  const r = asRecord(value);
  if (!r) return null;
  return {
    id: str(r.id),
    url: str(r.url),
    s3Key: str(r.s3Key),
    format: str(r.format),
    durationSec: Math.max(0, Math.trunc(num(r.durationSec) ?? 0)),
    createdAt: str(r.createdAt),
  };
}

export function readCallHistoryRow(value: unknown): CallHistoryRow | null {
  const r = asRecord(value);
  if (!r) return null;
  const recordings = Array.isArray(r.recordings) ? r.recordings : [];
  return {
    assignmentId: str(r.assignmentId),
    callId: str(r.callId),
    caseId: str(r.caseId),
    status: str(r.status),
    startedAt: str(r.startedAt),
    answeredAt: str(r.answeredAt),
    endedAt: str(r.endedAt),
    memberFirstName: str(r.memberFirstName),
    memberLastName: str(r.memberLastName),
    memberEmail: str(r.memberEmail),
    memberPhone: str(r.memberPhone),
    city: str(r.city),
    state: str(r.state),
    memberLat: num(r.memberLat),
    memberLng: num(r.memberLng),
    incidentTypeId: str(r.incidentTypeId),
    incidentTypeCode: str(r.incidentTypeCode),
    consultantName: str(r.consultantName),
    channelName: str(r.channelName),
    recordings: recordings.map(readRecording).filter((x): x is CallHistoryRecording => x !== null),
  };
}

export const readCallHistoryRows = (value: unknown): CallHistoryRow[] =>
  (Array.isArray(value) ? value : [])
    .map(readCallHistoryRow)
    .filter((x): x is CallHistoryRow => x !== null);
