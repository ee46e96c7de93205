import { describe, expect, it } from 'vitest';
import { applyLogFilters, presetRange } from './apply';
import { NO_FILTERS, type FilterFields, type LogFilterState } from './types';

interface Row {
  id: string;
  first: string;
  last: string;
  email: string;
  at: number | null;
  wait?: number | null;
}

const fields: FilterFields<Row> = {
  firstName: (r) => r.first,
  lastName: (r) => r.last,
  email: (r) => r.email,
  date: (r) => r.at,
  wait: (r) => r.wait ?? null,
};

const person = (id: string, first: string, last: string, email: string): Row => ({
  id,
  first,
  last,
  email,
  at: null,
});

const ids = (rows: readonly Row[]) => rows.map((r) => r.id);
const filter = (rows: Row[], state: Partial<LogFilterState>, f = fields) =>
  ids(applyLogFilters(rows, { ...NO_FILTERS, ...state }, f));

describe('member search', () => {
  const people = [
    person('ana', 'Ana', 'Ruiz', 'ana.ruiz@example.com'),
    person('anabel', 'Anabel', 'Ruiz', 'anabel@example.com'),
    person('bob', 'Bob', 'Stone', 'BOB@Mail.test'),
    person('carla', '  Carla ', ' Diaz ', 'carla@example.com'),
  ];
  const all = ids(people);

  it.each([
    // partial: the trimmed, lower-cased query inside a first name, last name or email
    ['ana', false, ['ana', 'anabel']],
    ['  RUIZ ', false, ['ana', 'anabel']],
    ['@mail.', false, ['bob']],
    ['ana ruiz', false, []],
    ['', false, all],
    ['   ', false, all],
    // whole: a name or the email equal to the query, or first and last joined by a space
    ['ana ruiz', true, ['ana']],
    ['Ana', true, ['ana']],
    ['ruiz', true, ['ana', 'anabel']],
    ['  ANA   Ruiz ', true, ['ana']],
    ['bob@mail.test', true, ['bob']],
    ['carla diaz', true, ['carla']],
    ['an', true, []],
    ['anabel ruiz', true, ['anabel']],
    ['', true, all],
  ] as const)('%j (whole: %s) finds %j', (query, whole, expected) => {
    expect(filter(people, { query, whole })).toEqual(expected);
  });
});

describe('incident-date range', () => {
  // Built from local calendar fields, so the cases hold in any time zone.
  const at = (d: number, h = 0, m = 0, s = 0, ms = 0) =>
    new Date(2025, 4, d, h, m, s, ms).getTime();
  const rows: Row[] = [
    { ...person('before', 'A', 'A', 'a@x'), at: at(14, 23, 59, 59, 999) },
    { ...person('midnight', 'B', 'B', 'b@x'), at: at(15) },
    { ...person('noon', 'C', 'C', 'c@x'), at: at(15, 12) },
    { ...person('last', 'D', 'D', 'd@x'), at: at(15, 23, 59, 59, 999) },
    { ...person('after', 'E', 'E', 'e@x'), at: at(16) },
    { ...person('undated', 'F', 'F', 'f@x'), at: null },
  ];

  it('"Today" keeps the rows from 00:00:00 to 23:59:59 local time of today', () => {
    const range = presetRange('today', new Date(2025, 4, 15, 9, 30));
    expect(filter(rows, { range })).toEqual(['midnight', 'noon', 'last']);
  });

  it('applies either bound alone and drops undated rows once one is set', () => {
    const day = { year: 2025, month: 5, day: 15 };
    expect(filter(rows, { range: { start: day, end: null } })).toEqual([
      'midnight',
      'noon',
      'last',
      'after',
    ]);
    expect(filter(rows, { range: { start: null, end: day } })).toEqual([
      'before',
      'midnight',
      'noon',
      'last',
    ]);
    expect(filter(rows, {})).toContain('undated');
  });

  it('combines with the search', () => {
    const range = presetRange('today', new Date(2025, 4, 15, 9, 30));
    expect(filter(rows, { range, query: 'c' })).toEqual(['noon']);
  });
});

describe('wait bounds', () => {
  const rows: Row[] = [0, 30, 59, 60, 61, 3600, null].map((wait) => ({
    ...person(String(wait), 'M', 'N', 'm@x'),
    wait,
  }));

  it.each([
    [null, null, ['0', '30', '59', '60', '61', '3600', 'null']],
    [30, null, ['30', '59', '60', '61', '3600']],
    [null, 60, ['0', '30', '59', '60']],
    [59, 61, ['59', '60', '61']],
    [0, 0, ['0']],
    // a bound that is not a number is no bound
    [Number.NaN, 60, ['0', '30', '59', '60']],
    [61, 59, []],
  ] as const)('min %s, max %s keeps %j', (waitMin, waitMax, expected) => {
    expect(filter(rows, { waitMin, waitMax })).toEqual(expected);
  });

  it('does not apply to a log without waits', () => {
    const { wait: _, ...noWait } = fields;
    expect(filter(rows, { waitMin: 10 }, noWait)).toHaveLength(rows.length);
  });
});
