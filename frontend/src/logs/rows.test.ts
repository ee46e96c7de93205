import { describe, expect, it } from 'vitest';
import { readCallHistoryRow, type CallHistoryRow } from '../documentation/callHistoryRow';
import { formatTime } from '../shared/format';
import {
  ANSWERED_CALL_FILTERS,
  CALLBACK_HISTORY_COLUMNS,
  CANCEL_CALL_COLUMNS,
  GLOBAL_INCIDENT_COLUMNS,
  MY_CALLS_COLUMNS,
} from './columns';
import type { LogColumn } from './grid/types';
import { callbackSource, readCancelCallRow, type CancelCallRow } from './rows';

// Times are built in local time, so the dates and times shown are the same in any time zone.
const at = (h: number, m: number, s = 0, day = 7) => new Date(2025, 2, day, h, m, s).toISOString();
const HUGE = 'x'.repeat(100_000);

function cancelRow(over: Record<string, unknown> = {}): CancelCallRow {
  const row = readCancelCallRow({
    assignmentId: 'call-1',
    callId: 'call-1',
    startedAt: at(9, 0),
    releasedAt: at(9, 1, 5),
    memberFirstName: 'Ann',
    memberLastName: 'Lee',
    memberEmail: 'ann@example.org',
    memberPhone: '+15550100',
    shared: true,
    ...over,
  });
  if (!row) throw new Error('not a row');
  return row;
}

function historyRow(over: Record<string, unknown> = {}): CallHistoryRow {
  const row = readCallHistoryRow({
    assignmentId: 'a-1',
    callId: 'call-1',
    startedAt: at(9, 0),
    answeredAt: at(9, 0, 30),
    endedAt: at(9, 5, 35),
    memberFirstName: 'Ann',
    memberLastName: 'Lee',
    memberEmail: 'ann@example.org',
    ...over,
  });
  if (!row) throw new Error('not a row');
  return row;
}

/** What a row shows in each column, by header. */
function shown<Row>(columns: readonly LogColumn<Row>[], row: Row): Record<string, string> {
  return Object.fromEntries(columns.map((c) => [c.header, c.text(row)]));
}
function sorted<Row>(columns: readonly LogColumn<Row>[], row: Row, header: string) {
  const column = columns.find((c) => c.header === header);
  if (!column) throw new Error(`no column ${header}`);
  return column.sortValue(row);
}

describe('reading a cancelled call', () => {
  it('turns missing, mistyped and odd fields into empty values instead of failing', () => {
    expect(readCancelCallRow(null)).toBeNull();
    expect(readCancelCallRow([1, 2])).toBeNull();
    expect(readCancelCallRow({})).toMatchObject({
      assignmentId: '',
      startedAt: '',
      shared: false,
      rungAttorneys: 0,
      callbackCount: 0,
      callbackStatus: '',
    });
    expect(
      readCancelCallRow({
        shared: 'yes',
        rungAttorneys: -2,
        callbackCount: Number.NaN,
        callbackStatus: 7,
        memberFirstName: { first: 'Ann' },
      }),
    ).toMatchObject({
      shared: false,
      rungAttorneys: 0,
      callbackCount: 0,
      callbackStatus: '',
      memberFirstName: '',
    });
    expect(readCancelCallRow({ rungAttorneys: 2.7 })?.rungAttorneys).toBe(2);
  });
});

describe('Canceled Calls columns', () => {
  const time = (h: number, m: number) => formatTime(new Date(2025, 2, 7, h, m));

  it.each([
    ['no call-back yet', {}, 'Pending', 'Pending'],
    [
      'one answered call-back: no attempt count',
      {
        callbackCount: 1,
        callbackStatus: 'answered',
        callbackBy: 'Bo Park',
        callbackAt: at(14, 5),
      },
      `Answered · by Bo Park · 03/07 ${time(14, 5)}`,
      'Answered',
    ],
    [
      'two attempts',
      {
        callbackCount: 2,
        callbackStatus: 'no_answer',
        callbackBy: 'Bo Park',
        callbackAt: at(14, 5),
      },
      `No answer · by Bo Park · 03/07 ${time(14, 5)} · 2 attempts`,
      'No answer',
    ],
    [
      'counted call-backs without a newest one',
      { callbackCount: 2 },
      'Called back · 2 attempts',
      'Called back',
    ],
    [
      'an outcome no one has seen before, an unreadable time',
      { callbackCount: 1, callbackStatus: 'voice-mail_left', callbackAt: 'soon' },
      'Voice mail left',
      'Voice mail left',
    ],
    ['a row of the own log', { shared: false, callbackCount: 3, callbackStatus: 'busy' }, '—', '—'],
  ])('call-back cell: %s', (_, over, text, filterText) => {
    const row = cancelRow(over);
    const column = CANCEL_CALL_COLUMNS.find((c) => c.id === 'callback');
    expect(column?.text(row)).toBe(text);
    expect(column?.filterText?.(row)).toBe(filterText);
  });

  it.each([
    ['65 seconds', { releasedAt: at(9, 1, 5) }, '1m 5s', 65],
    ['under a minute', { releasedAt: at(9, 0, 45) }, '45s', 45],
    ['past an hour, still in minutes', { releasedAt: at(10, 1, 40) }, '61m 40s', 3700],
    ['released before it started', { releasedAt: at(8, 59) }, '—', null],
    ['no release', { releasedAt: '' }, '—', null],
    ['an unreadable start', { startedAt: 'yesterday-ish' }, '—', null],
  ])('wait: %s', (_, over, text, seconds) => {
    const row = cancelRow(over);
    expect(shown(CANCEL_CALL_COLUMNS, row)['Wait Duration']).toBe(text);
    expect(sorted(CANCEL_CALL_COLUMNS, row, 'Wait Duration')).toBe(seconds);
  });

  it.each([
    ['none rung', { rungAttorneys: 0 }, 'None', 0],
    ['three rung', { rungAttorneys: 3 }, '3', 3],
    ['the own log does not know', { shared: false, rungAttorneys: 0 }, '—', null],
  ])('LFRs rung: %s', (_, over, text, sortValue) => {
    const row = cancelRow(over);
    expect(shown(CANCEL_CALL_COLUMNS, row)['LFRs Rung']).toBe(text);
    expect(sorted(CANCEL_CALL_COLUMNS, row, 'LFRs Rung')).toBe(sortValue);
  });

  it('shows dates, times and the member, and explains the rung count', () => {
    expect(shown(CANCEL_CALL_COLUMNS, cancelRow())).toMatchObject({
      'Date of Incident': '03/07/2025',
      'Member Name': 'Ann Lee',
      'Member Email': 'ann@example.org',
      'Incident Type': '—',
      'Start Time': time(9, 0),
      'End Time': time(9, 1),
    });
    expect(sorted(CANCEL_CALL_COLUMNS, cancelRow(), 'Date of Incident')).toBe(
      new Date(2025, 2, 7, 9, 0).getTime(),
    );
    expect(
      shown(CANCEL_CALL_COLUMNS, cancelRow({ memberFirstName: '', memberLastName: '' })),
    ).toMatchObject({ 'Member Name': 'ann@example.org' });
    expect(CANCEL_CALL_COLUMNS.find((c) => c.id === 'rung')?.headerTooltip).toMatch(
      /^How many LFRs the call rang\. None: no LFR was online/,
    );
  });

  it('hands a call-back the member facts, with the number trimmed', () => {
    expect(callbackSource(cancelRow({ memberPhone: ' +15550100 ', caseId: 'case-9' }))).toEqual({
      callId: 'call-1',
      caseId: 'case-9',
      memberFirstName: 'Ann',
      memberLastName: 'Lee',
      memberEmail: 'ann@example.org',
      memberPhone: '+15550100',
      incidentTypeCode: '',
    });
  });
});

describe('My Calls columns', () => {
  const time = (h: number, m: number, day = 7) => formatTime(new Date(2025, 2, day, h, m));

  it.each([
    [
      'a whole call',
      {},
      { 'Date of Incident': '03/07/2025', 'Start Time': time(9, 0), 'Total Time': '5m 5s' },
      305,
    ],
    [
      'no start: dated by the answer',
      { startedAt: '', answeredAt: at(9, 0, 30, 8) },
      { 'Date of Incident': '03/08/2025', 'Start Time': time(9, 0, 8) },
      null,
    ],
    [
      'no answer: timed from the start',
      { answeredAt: '', endedAt: at(10, 2, 3) },
      { 'Start Time': time(9, 0), 'Total Time': '1h 2m 3s' },
      3723,
    ],
    [
      'an unreadable answer time counts as none',
      { answeredAt: 'n/a', endedAt: at(9, 0, 45) },
      { 'Start Time': time(9, 0), 'Total Time': '45s' },
      45,
    ],
    [
      'still running, or ended before it began',
      { endedAt: at(8, 0) },
      { 'End Time': time(8, 0), 'Total Time': '—' },
      null,
    ],
    [
      'nothing at all',
      { startedAt: '', answeredAt: '', endedAt: '' },
      { 'Date of Incident': '—', 'Start Time': '—', 'End Time': '—', 'Total Time': '—' },
      null,
    ],
  ])('%s', (_, over, texts, seconds) => {
    const row = historyRow(over);
    expect(shown(MY_CALLS_COLUMNS, row)).toMatchObject(texts);
    if ('Total Time' in texts) expect(sorted(MY_CALLS_COLUMNS, row, 'Total Time')).toBe(seconds);
  });

  it('dates a call for the filters the way its column does', () => {
    const row = historyRow({ startedAt: '', answeredAt: at(9, 0, 30, 8) });
    expect(ANSWERED_CALL_FILTERS.date(row)).toBe(new Date(2025, 2, 8, 9, 0, 30).getTime());
    expect(ANSWERED_CALL_FILTERS.date(historyRow({ startedAt: '', answeredAt: '' }))).toBeNull();
  });
});

describe('My Callback History and Global Incidents columns', () => {
  it.each([
    ['no_answer', 'No answer'],
    ['IN_PROGRESS', 'In progress'],
    ['left-a_message', 'Left a message'],
    ['', '—'],
  ])('call status %j reads %j', (status, label) => {
    expect(shown(CALLBACK_HISTORY_COLUMNS, historyRow({ status }))['Call Status']).toBe(label);
  });

  it('shows "—" for missing ids and names', () => {
    expect(shown(CALLBACK_HISTORY_COLUMNS, historyRow({ callId: '' }))['Call ID']).toBe('—');
    expect(shown(GLOBAL_INCIDENT_COLUMNS, historyRow())).toMatchObject({
      'Consultant Name': '—',
      'Channel Name': '—',
    });
    expect(
      shown(
        GLOBAL_INCIDENT_COLUMNS,
        historyRow({ consultantName: 'Cy Dorn', channelName: 'room-42' }),
      ),
    ).toMatchObject({ 'Consultant Name': 'Cy Dorn', 'Channel Name': 'room-42' });
  });
});

describe('rows with odd content', () => {
  it('handles 100 kB names and a row of nothing in every log without failing', () => {
    const huge = { memberFirstName: HUGE, memberLastName: HUGE, memberEmail: HUGE };
    const everyCell = <Row>(columns: readonly LogColumn<Row>[], row: Row | null) => {
      if (!row) throw new Error('not a row');
      for (const column of columns) {
        expect(() => [
          column.text(row),
          column.sortValue(row),
          column.filterText?.(row),
        ]).not.toThrow();
      }
    };
    everyCell(MY_CALLS_COLUMNS, historyRow(huge));
    everyCell(CALLBACK_HISTORY_COLUMNS, historyRow(huge));
    everyCell(GLOBAL_INCIDENT_COLUMNS, historyRow({ ...huge, consultantName: HUGE }));
    everyCell(CANCEL_CALL_COLUMNS, cancelRow({ ...huge, callbackBy: HUGE, callbackCount: 1 }));
    everyCell(MY_CALLS_COLUMNS, readCallHistoryRow({}));
    everyCell(CANCEL_CALL_COLUMNS, readCancelCallRow({}));
    expect(shown(MY_CALLS_COLUMNS, historyRow(huge))['Member Name']).toHaveLength(200_001);
  });
});
