// The filters above each call log: the member search, the incident-date range and, on the
// cancelled-call log, the wait bounds. They apply in the front end to the loaded rows.

/** A local calendar day. */
export interface Day {
  year: number;
  /** 1–12. */
  month: number;
  /** 1–31. */
  day: number;
}

export interface DateRange {
  start: Day | null;
  end: Day | null;
}

export interface LogFilterState {
  query: string;
  /** Whole-word match instead of partial. */
  whole: boolean;
  range: DateRange;
  /** Wait bounds in seconds (cancelled-call log only); null when empty. */
  waitMin: number | null;
  waitMax: number | null;
}

export const NO_FILTERS: LogFilterState = {
  query: '',
  whole: false,
  range: { start: null, end: null },
  waitMin: null,
  waitMax: null,
};

/** How the filters read a row of one log. */
export interface FilterFields<Row> {
  firstName(row: Row): string;
  lastName(row: Row): string;
  email(row: Row): string;
  /** The row's incident date (ms since the epoch), or null. */
  date(row: Row): number | null;
  /** The row's wait in whole seconds, or null (cancelled-call log only). */
  wait?(row: Row): number | null;
}
