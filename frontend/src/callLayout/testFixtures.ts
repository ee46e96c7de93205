// Small records for the call layout's tests.
import type {
  Assignment,
  CallContext,
  MemberDocument,
  MemberDocumentField,
  WaitingCall,
} from '../calls/records';

export function assignment(over: Partial<Assignment> = {}): Assignment {
  return {
    id: 'a-1',
    callId: 'call-1',
    status: 'RINGING',
    memberUserId: 'u-1',
    memberName: 'Maria Lopez',
    memberPhone: '+15550001111',
    memberEmail: 'maria@example.test',
    toNumber: '+15559990000',
    jurisdictionId: '',
    roomId: 'room-1',
    offeredAt: '2026-01-01T10:00:00Z',
    calledAt: '2026-01-01T10:00:00Z',
    endedAt: '',
    ...over,
  };
}

export function context(over: Partial<CallContext> = {}): CallContext {
  return {
    callId: 'call-1',
    caseId: '',
    caseTitle: '',
    caseStatus: '',
    incidentTypeId: '',
    incidentTypeCode: '',
    memberIncidentTypeCode: '',
    memberFirstName: '',
    memberLastName: '',
    memberEmail: '',
    memberPhone: '',
    callCountryIso2: '',
    city: '',
    state: '',
    ...over,
  };
}

export function waitingCall(over: Partial<WaitingCall> = {}): WaitingCall {
  return {
    callId: 'w-1',
    position: 1,
    startedAt: '',
    memberName: 'Ahmed Khan',
    memberPhone: '+15552223333',
    incidentTypeCode: 'TRAFFIC_STOP',
    ringingAttorneys: 0,
    ringingMe: false,
    ...over,
  };
}

export function doc(over: Partial<MemberDocument> = {}): MemberDocument {
  return {
    id: 'd-1',
    docType: '',
    title: '',
    documentType: '',
    documentTypeSort: null,
    fieldSort: null,
    filename: 'file.png',
    contentType: 'image/png',
    sizeBytes: 1000,
    status: '',
    createdAt: '',
    url: 'https://files.example.test/file.png',
    ...over,
  };
}

export function field(over: Partial<MemberDocumentField> = {}): MemberDocumentField {
  return {
    name: 'license_number',
    title: '',
    type: 'text',
    value: 'D123',
    updatedAt: '',
    documentType: '',
    documentTypeSort: null,
    fieldSort: null,
    ...over,
  };
}
