// The columns of the four call logs: what each sorts by, shows, copies and exports, and how the
// filters above each grid read its rows.

import type { CallHistoryRow } from '../documentation/callHistoryRow';
import { NONE } from '../shared/format';
import { IncidentTypeChip, StatusChip, callbackStatusLabel } from './grid/chips';
import type { LogColumn } from './grid/types';
import type { FilterFields } from './filters/types';
import {
  callDurationText,
  callSeconds,
  callbackCell,
  callbackCellText,
  dateText,
  firstTime,
  memberName,
  orNone,
  rungText,
  timeMs,
  timeText,
  waitSeconds,
  waitText,
  type CancelCallRow,
} from './rows';
import classes from './Logs.module.css';

type Col<Row> = LogColumn<Row>;

/** A column showing a time of the row as a date or a time, sorted by the time itself. */
function timeColumn<Row>(
  id: string,
  header: string,
  pick: (row: Row) => string,
  show: (value: string) => string,
): Col<Row> {
  return { id, header, sortValue: (row) => timeMs(pick(row)), text: (row) => show(pick(row)) };
}

const dateColumn = <Row,>(pick: (row: Row) => string) =>
  timeColumn('date', 'Date of Incident', pick, dateText);
const startColumn = <Row,>(pick: (row: Row) => string) =>
  timeColumn('start', 'Start Time', pick, timeText);
const endColumn = <Row,>(pick: (row: Row) => string) =>
  timeColumn('end', 'End Time', pick, timeText);

function memberColumn<Row extends Parameters<typeof memberName>[0]>(): Col<Row> {
  return {
    id: 'member',
    header: 'Member Name',
    sortValue: (row) => {
      const name = memberName(row);
      return name === NONE ? null : name.toLowerCase();
    },
    text: memberName,
    minWidth: 180,
    maxWidth: 320,
    wrap: true,
  };
}

function emailColumn<Row extends { memberEmail: string }>(): Col<Row> {
  return {
    id: 'email',
    header: 'Member Email',
    sortValue: (row) => row.memberEmail.trim().toLowerCase() || null,
    text: (row) => orNone(row.memberEmail),
    minWidth: 320,
    maxWidth: 460,
    wrap: true,
  };
}

function incidentTypeColumn<Row extends { incidentTypeCode: string }>(header: string): Col<Row> {
  return {
    id: 'type',
    header,
    sortValue: (row) => row.incidentTypeCode.trim() || null,
    text: (row) => orNone(row.incidentTypeCode),
    render: (row) => <IncidentTypeChip value={row.incidentTypeCode} />,
    maxWidth: 280,
  };
}

const totalColumn: Col<CallHistoryRow> = {
  id: 'total',
  header: 'Total Time',
  sortValue: callSeconds,
  text: callDurationText,
};

/** "The start, else the answer": when the incident happened. */
const incidentTime = (row: CallHistoryRow) => firstTime(row.startedAt, row.answeredAt);
/** "The answer, else the start": when the conversation began. */
const talkStart = (row: CallHistoryRow) => firstTime(row.answeredAt, row.startedAt);

export const MY_CALLS_COLUMNS: readonly Col<CallHistoryRow>[] = [
  dateColumn(incidentTime),
  memberColumn(),
  incidentTypeColumn('Confirmed Incident Type'),
  startColumn(talkStart),
  endColumn((row) => row.endedAt),
  totalColumn,
];

export const CALLBACK_HISTORY_COLUMNS: readonly Col<CallHistoryRow>[] = [
  dateColumn((row) => row.startedAt),
  memberColumn(),
  emailColumn(),
  startColumn(talkStart),
  endColumn((row) => row.endedAt),
  totalColumn,
  {
    id: 'status',
    header: 'Call Status',
    sortValue: (row) => callbackStatusLabel(row.status.trim()) || null,
    text: (row) => callbackStatusLabel(row.status.trim()) || NONE,
    render: (row) => <StatusChip value={callbackStatusLabel(row.status.trim())} />,
    maxWidth: 220,
  },
  {
    id: 'callId',
    header: 'Call ID',
    sortValue: (row) => row.callId || null,
    text: (row) => orNone(row.callId),
    minWidth: 300,
    mono: true,
  },
];

export const GLOBAL_INCIDENT_COLUMNS: readonly Col<CallHistoryRow>[] = [
  dateColumn(incidentTime),
  memberColumn(),
  {
    id: 'consultant',
    header: 'Consultant Name',
    sortValue: (row) => row.consultantName.trim().toLowerCase() || null,
    text: (row) => orNone(row.consultantName),
    minWidth: 180,
    maxWidth: 320,
    wrap: true,
  },
  incidentTypeColumn('Incident Type'),
  startColumn(talkStart),
  endColumn((row) => row.endedAt),
  totalColumn,
  {
    id: 'channel',
    header: 'Channel Name',
    sortValue: (row) => row.channelName || null,
    text: (row) => orNone(row.channelName),
    minWidth: 260,
    mono: true,
  },
];

export const RUNG_TOOLTIP =
  'How many LFRs the call rang. None: no LFR was online to take it (or a 1.0 call migrated without its rings).';

function CallbackCellView({ row }: { row: CancelCallRow }) {
  const cell = callbackCell(row, callbackStatusLabel);
  if (cell.label === null) return <span className={classes.dim}>{NONE}</span>;
  return (
    <span className={classes.callbackCell} title={cell.detail || undefined}>
      {cell.pending ? (
        <span className={classes.pending}>{cell.label}</span>
      ) : (
        <StatusChip value={cell.label} />
      )}
      {cell.detail && <span className={classes.callbackDetail}>{cell.detail}</span>}
    </span>
  );
}

export const CANCEL_CALL_COLUMNS: readonly Col<CancelCallRow>[] = [
  {
    id: 'callback',
    header: 'Call-back',
    sortValue: (row) => {
      const text = callbackCellText(callbackCell(row, callbackStatusLabel));
      return text === NONE ? null : text;
    },
    text: (row) => callbackCellText(callbackCell(row, callbackStatusLabel)),
    filterText: (row) => callbackCell(row, callbackStatusLabel).label ?? NONE,
    render: (row) => <CallbackCellView row={row} />,
    minWidth: 300,
    wrap: true,
  },
  dateColumn((row) => row.startedAt),
  memberColumn(),
  emailColumn(),
  incidentTypeColumn('Incident Type'),
  startColumn((row) => row.startedAt),
  endColumn((row) => row.releasedAt),
  {
    id: 'rung',
    header: 'LFRs Rung',
    headerTooltip: RUNG_TOOLTIP,
    sortValue: (row) => (row.shared ? row.rungAttorneys : null),
    text: rungText,
  },
  {
    id: 'wait',
    header: 'Wait Duration',
    sortValue: waitSeconds,
    text: (row) => waitText(waitSeconds(row)),
  },
];

// ---- what the filters read -------------------------------------------------------------------

const names = {
  firstName: (row: { memberFirstName: string }) => row.memberFirstName,
  lastName: (row: { memberLastName: string }) => row.memberLastName,
  email: (row: { memberEmail: string }) => row.memberEmail,
};

/** My Calls and Global Incidents date a call by its start, else its answer. */
export const ANSWERED_CALL_FILTERS: FilterFields<CallHistoryRow> = {
  ...names,
  date: (row) => timeMs(incidentTime(row)),
};

export const CALLBACK_FILTERS: FilterFields<CallHistoryRow> = {
  ...names,
  date: (row) => timeMs(row.startedAt),
};

export const CANCEL_CALL_FILTERS: FilterFields<CancelCallRow> = {
  ...names,
  date: (row) => timeMs(row.startedAt),
  wait: waitSeconds,
};
