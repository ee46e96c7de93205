// Where each call log comes from: its cache entry, its back-end methods and page size, and the
// words its failures are reported with.

import { readCallHistoryRows, type CallHistoryRow } from '../documentation/callHistoryRow';
import { readCancelCallRows, type CancelCallRow } from './rows';
import type { LogSource } from './useLogLoader';

export const MY_CALLS_SOURCE: LogSource<CallHistoryRow> = {
  cacheKey: 'myCalls:history:v1',
  method: 'MyCallHistory',
  refreshMethod: 'RefreshMyCalls',
  limit: 500,
  filtered: true,
  read: readCallHistoryRows,
  idOf: (row) => row.assignmentId,
  what: 'your calls',
  where: 'myCalls.load',
};

export const CANCEL_CALLS_SOURCE: LogSource<CancelCallRow> = {
  cacheKey: 'cancelCalls:history:v2',
  method: 'MyCancelCallHistory',
  refreshMethod: 'RefreshCancelCalls',
  limit: 2000,
  filtered: false,
  read: readCancelCallRows,
  idOf: (row) => row.assignmentId,
  what: 'the cancelled-call log',
  where: 'cancelCallLogs.load',
};

export const CALLBACK_HISTORY_SOURCE: LogSource<CallHistoryRow> = {
  cacheKey: 'callbackHistory:history:v1',
  method: 'MyCallbackHistory',
  refreshMethod: 'RefreshCallbackHistory',
  limit: 500,
  filtered: false,
  read: readCallHistoryRows,
  idOf: (row) => row.assignmentId,
  what: 'your callback history',
  where: 'callbackHistory.load',
};

export const GLOBAL_INCIDENT_SOURCE: LogSource<CallHistoryRow> = {
  cacheKey: 'globalIncidentLog:v1',
  method: 'GlobalIncidentLog',
  refreshMethod: 'RefreshGlobalIncidentLog',
  limit: 500,
  filtered: true,
  read: readCallHistoryRows,
  idOf: (row) => row.callId,
  what: 'the incident log',
  where: 'globalIncidentLog.load',
};
