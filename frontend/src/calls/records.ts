// The call records the back end hands the live-call screens, read defensively: a missing or
// wrong-typed member becomes its empty value, never an exception, so one odd record cannot break
// the console.

import { asRecord, str } from '../session/types';

const num = (value: unknown): number | null =>
  typeof value === 'number' && Number.isFinite(value) ? value : null;
const bool = (value: unknown): boolean => value === true;
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const strings = (value: unknown): string[] =>
  list(value).filter((x): x is string => typeof x === 'string');

/** An offer of a member call to this attorney, as the console keeps it. */
export interface Assignment {
  id: string;
  callId: string;
  /** Upper-cased. */
  status: string;
  memberUserId: string;
  memberName: string;
  memberPhone: string;
  memberEmail: string;
  /** The number the member dialled; a last resort for the phone shown. */
  toNumber: string;
  jurisdictionId: string;
  roomId: string;
  offeredAt: string;
  /** When the member called, or "". */
  calledAt: string;
  /** Non-empty once the member's call is over. */
  endedAt: string;
}

export function readAssignment(value: unknown): Assignment | null {
  const r = asRecord(value);
  if (!r || !str(r.id)) return null;
  const callRecord = asRecord(r.call) ?? {};
  const user = asRecord(callRecord.fromUser) ?? {};
  return {
    id: str(r.id),
    callId: str(r.callId) || str(callRecord.id),
    status: str(r.status).toUpperCase(),
    memberUserId: str(callRecord.fromUserId),
    memberName: str(user.displayName),
    memberPhone: str(user.phoneE164),
    memberEmail: str(user.email),
    toNumber: str(callRecord.toE164),
    jurisdictionId: str(callRecord.jurisdictionId),
    roomId: str(callRecord.videoRoomId),
    offeredAt: str(r.assignedAt),
    calledAt: str(callRecord.startedAt),
    endedAt: str(callRecord.endedAt),
  };
}

export const readAssignments = (value: unknown): Assignment[] =>
  list(value)
    .map(readAssignment)
    .filter((a): a is Assignment => a !== null);

/** Who a call's member is and where the call comes from. */
export interface CallContext {
  callId: string;
  caseId: string;
  caseTitle: string;
  caseStatus: string;
  incidentTypeId: string;
  incidentTypeCode: string;
  memberIncidentTypeCode: string;
  memberFirstName: string;
  memberLastName: string;
  memberEmail: string;
  memberPhone: string;
  callCountryIso2: string;
  city: string;
  state: string;
}

export function readCallContext(value: unknown): CallContext | null {
  const r = asRecord(value);
  if (!r) return null;
  return {
    callId: str(r.callId),
    caseId: str(r.caseId),
    caseTitle: str(r.caseTitle),
    caseStatus: str(r.caseStatus),
    incidentTypeId: str(r.incidentTypeId),
    incidentTypeCode: str(r.incidentTypeCode),
    memberIncidentTypeCode: str(r.memberIncidentTypeCode),
    memberFirstName: str(r.memberFirstName),
    memberLastName: str(r.memberLastName),
    memberEmail: str(r.memberEmail),
    memberPhone: str(r.memberPhone),
    callCountryIso2: str(r.callCountryIso2),
    city: str(r.city),
    state: str(r.state),
  };
}

/** A member call waiting in the shared queue. */
export interface WaitingCall {
  callId: string;
  position: number | null;
  startedAt: string;
  memberName: string;
  memberPhone: string;
  incidentTypeCode: string;
  ringingAttorneys: number;
  ringingMe: boolean;
}

export const readWaitingCalls = (value: unknown): WaitingCall[] =>
  list(value).flatMap((item) => {
    const r = asRecord(item);
    if (!r || !str(r.callId)) return [];
    return [
      {
        callId: str(r.callId),
        position: num(r.position),
        startedAt: str(r.startedAt),
        memberName: str(r.memberName),
        memberPhone: str(r.memberPhone),
        incidentTypeCode: str(r.incidentTypeCode),
        ringingAttorneys: num(r.ringingAttorneys) ?? 0,
        ringingMe: bool(r.ringingMe),
      },
    ];
  });

export interface MemberDocument {
  id: string;
  docType: string;
  title: string;
  documentType: string;
  documentTypeSort: number | null;
  fieldSort: number | null;
  filename: string;
  contentType: string;
  sizeBytes: number | null;
  status: string;
  createdAt: string;
  url: string;
}

export const readMemberDocuments = (value: unknown): MemberDocument[] =>
  list(value).flatMap((item) => {
    const r = asRecord(item);
    if (!r) return [];
    return [
      {
        id: str(r.id),
        docType: str(r.docType),
        title: str(r.title),
        documentType: str(r.documentType),
        documentTypeSort: num(r.documentTypeSort),
        fieldSort: num(r.fieldSort),
        filename: str(r.filename),
        contentType: str(r.contentType),
        sizeBytes: num(r.sizeBytes),
        status: str(r.status),
        createdAt: str(r.createdAt),
        url: str(r.url),
      },
    ];
  });

export interface MemberDocumentField {
  name: string;
  title: string;
  type: string;
  value: string;
  updatedAt: string;
  documentType: string;
  documentTypeSort: number | null;
  fieldSort: number | null;
}

export const readMemberDocumentFields = (value: unknown): MemberDocumentField[] =>
  list(value).flatMap((item) => {
    const r = asRecord(item);
    if (!r) return [];
    return [
      {
        name: str(r.name),
        title: str(r.title),
        type: str(r.type),
        value: str(r.value),
        updatedAt: str(r.updatedAt),
        documentType: str(r.documentType),
        documentTypeSort: num(r.documentTypeSort),
        fieldSort: num(r.fieldSort),
      },
    ];
  });

/** What joins the video room of a call. */
export interface VideoCredentials {
  apiKey: string;
  sessionId: string;
  token: string;
}

export function readVideoCredentials(value: unknown): VideoCredentials | null {
  const r = asRecord(value);
  if (!r || !str(r.sessionId) || !str(r.token)) return null;
  return { apiKey: str(r.apiKey), sessionId: str(r.sessionId), token: str(r.token) };
}

export interface IncidentFormOption {
  id: string;
  optionKey: string;
  optionValue: string;
  displayOrder: number;
  /** False only when the record says false. */
  isActive: boolean;
}

export interface IncidentFormField {
  id: string;
  name: string;
  label: string;
  placeholder: string;
  description: string;
  isRequired: boolean;
  sortOrder: number;
  /** The type's code lower-cased, "" without a type. */
  typeCode: string;
  hasOptions: boolean;
  options: IncidentFormOption[];
}

export const readIncidentFormFields = (value: unknown): IncidentFormField[] =>
  list(value).flatMap((item) => {
    const r = asRecord(item);
    if (!r || !str(r.id)) return [];
    const type = asRecord(r.fieldType) ?? {};
    return [
      {
        id: str(r.id),
        name: str(r.name),
        label: str(r.label),
        placeholder: str(r.placeholder),
        description: str(r.description),
        isRequired: bool(r.isRequired),
        sortOrder: num(r.sortOrder) ?? 0,
        typeCode: str(type.code).toLowerCase(),
        hasOptions: bool(type.hasOptions),
        options: list(r.options).flatMap((o) => {
          const option = asRecord(o);
          if (!option || !str(option.id)) return [];
          return [
            {
              id: str(option.id),
              optionKey: str(option.optionKey),
              optionValue: str(option.optionValue),
              displayOrder: num(option.displayOrder) ?? 0,
              isActive: option.isActive !== false,
            },
          ];
        }),
      },
    ];
  });

/** One stored answer of a case's incident form. */
export interface IncidentFormResponse {
  fieldID: string;
  callID: string;
  valueText: string;
  selectedOptionIDs: string[];
}

export const readIncidentFormResponses = (value: unknown): IncidentFormResponse[] =>
  list(value).flatMap((item) => {
    const r = asRecord(item);
    if (!r || !str(r.fieldID)) return [];
    return [
      {
        fieldID: str(r.fieldID),
        callID: str(r.callID),
        valueText: str(r.valueText),
        selectedOptionIDs: strings(r.selectedOptionIDs),
      },
    ];
  });
