// Today's call figures and the notification feed, worked out from the day's call records. Nothing
// here touches the back end, the clock or storage: the provider hands in what they gave.

import dayjs from 'dayjs';
import type { Assignment } from '../calls/records';
import type { CallsNotice } from '../console/rules';
import type { CallHistoryRow } from '../documentation/callHistoryRow';
import type { ScreenKey } from '../frame/screens';
import { firstTime, timeMs, type CancelCallRow } from '../logs/rows';
import { fullName } from '../shared/format';
import { asRecord, str } from '../session/types';

// ---- today ----------------------------------------------------------------------------------

/** Local midnight of the day `now` falls on. */
export const todayStart = (now: Date): Date => dayjs(now).startOf('day').toDate();

/** The local calendar day, to notice that midnight has passed. */
export const dayOf = (now: Date): string => dayjs(now).format('YYYY-MM-DD');

/** The time that places each kind of record on a day. */
export const callTime = (row: CallHistoryRow): string => firstTime(row.answeredAt, row.startedAt);
export const callbackTime = (row: CallHistoryRow): string =>
  firstTime(row.startedAt, row.answeredAt);
export const missedTime = (offer: Assignment): string => offer.offeredAt;
export const cancelledTime = (row: CancelCallRow): string =>
  firstTime(row.releasedAt, row.startedAt);

/** The time reads and is not before today's start. */
export function isToday(time: string, startMs: number): boolean {
  const ms = timeMs(time);
  return ms !== null && ms >= startMs;
}

/** A list as it was fetched: its records, or null when it failed to load. */
export type Fetched<T> = readonly T[] | null;

export interface DayLists {
  calls: Fetched<CallHistoryRow>;
  callbacks: Fetched<CallHistoryRow>;
  missed: Fetched<Assignment>;
  cancelled: Fetched<CancelCallRow>;
}

/** Each list cut to today's records; a failed list stays failed. */
export function todaysRecords(lists: DayLists, startMs: number): DayLists {
  const keep = <T>(list: Fetched<T>, time: (record: T) => string): Fetched<T> =>
    list === null ? null : list.filter((record) => isToday(time(record), startMs));
  return {
    calls: keep(lists.calls, callTime),
    callbacks: keep(lists.callbacks, callbackTime),
    missed: keep(lists.missed, missedTime),
    cancelled: keep(lists.cancelled, cancelledTime),
  };
}

/** A member who left before pickup and has not been called back yet. */
const awaitsCallback = (row: CancelCallRow): boolean => row.callbackCount <= 0;

// ---- the figures ----------------------------------------------------------------------------

export interface FormCounts {
  /** Null when a list the count needs failed to load. */
  filled: number | null;
  pending: number | null;
}

/** A null figure is unknown: a list it depends on failed to load. */
export interface DailyStats {
  pickedUp: number | null;
  missed: number | null;
  video: number | null;
  voice: number | null;
  /** Null until the form counts have been worked out once. */
  forms: FormCounts | null;
}

export const INITIAL_STATS: DailyStats = {
  pickedUp: 0,
  missed: 0,
  video: 0,
  voice: 0,
  forms: null,
};

const size = (list: Fetched<unknown>): number | null => (list === null ? null : list.length);

export function dayCounts(today: DayLists): Omit<DailyStats, 'forms'> {
  const { calls, callbacks } = today;
  return {
    pickedUp: calls === null || callbacks === null ? null : calls.length + callbacks.length,
    missed: size(today.missed),
    video: size(calls),
    voice: size(callbacks),
  };
}

/**
 * The calls a report is filed for: today's answered calls and call-backs, by distinct call id.
 * Missed offers are left out: this attorney never took them, so has nothing to document.
 */
function documentedCallIds(today: DayLists): string[] | null {
  if (today.calls === null || today.callbacks === null) return null;
  const ids = new Set<string>();
  for (const row of [...today.calls, ...today.callbacks])
    if (row.callId !== '') ids.add(row.callId);
  return [...ids];
}

export function formCounts(today: DayLists, filed: ReadonlySet<string>): FormCounts {
  const ids = documentedCallIds(today);
  if (ids === null) return { filled: null, pending: null };
  const filledCount = ids.filter((id) => filed.has(id)).length;
  return { filled: filledCount, pending: ids.length - filledCount };
}

/** Some figure is unknown because its list failed, so a retry is worth offering. */
export function hasUnknownFigure(stats: DailyStats): boolean {
  const { pickedUp, missed, video, voice, forms } = stats;
  return (
    [pickedUp, missed, video, voice].includes(null) ||
    (forms !== null && (forms.filled === null || forms.pending === null))
  );
}

/** The call ids the back end lists as filed; anything else in the answer is ignored. */
export const readFiledIds = (answer: unknown): string[] =>
  (Array.isArray(answer) ? answer : []).filter(
    (id): id is string => typeof id === 'string' && id !== '',
  );

/**
 * The ids a `qrv:stats-refresh` event names: its detail is the call id itself or an object with a
 * `callId`; an empty one names none.
 */
export function refreshedCallId(detail: unknown): string {
  return typeof detail === 'string' ? detail : str(asRecord(detail)?.callId);
}

// ---- the notification sources ---------------------------------------------------------------

export interface PendingForm {
  callId: string;
  memberName: string;
  time: string;
  origin: 'call' | 'callback';
}

export interface MissedConsult {
  callId: string;
  memberName: string;
  time: string;
}

export interface CancelledCall {
  callId: string;
  memberName: string;
  memberPhone: string;
  time: string;
}

export interface CallbackEntry {
  /** The call-back's id, else its call id. */
  id: string;
  memberName: string;
  memberPhone: string;
  time: string;
  status: string;
}

export interface Sources {
  pendingForms: readonly PendingForm[];
  missedConsults: readonly MissedConsult[];
  cancelledCalls: readonly CancelledCall[];
  callbacks: readonly CallbackEntry[];
}

export const NO_SOURCES: Sources = {
  pendingForms: [],
  missedConsults: [],
  cancelledCalls: [],
  callbacks: [],
};

export const memberNameOf = (row: { memberFirstName: string; memberLastName: string }): string =>
  fullName(row.memberFirstName, row.memberLastName);

function pendingFormsOf(today: DayLists, filed: ReadonlySet<string>): PendingForm[] | null {
  if (today.calls === null || today.callbacks === null) return null;
  const unfiled = (rows: readonly CallHistoryRow[], origin: PendingForm['origin']) =>
    rows
      .filter((row) => row.callId !== '' && !filed.has(row.callId))
      .map((row) => ({
        callId: row.callId,
        memberName: memberNameOf(row),
        time: callTime(row),
        origin,
      }));
  return [...unfiled(today.calls, 'call'), ...unfiled(today.callbacks, 'callback')];
}

/**
 * Missed offers carry the member's display name only when the back end selected it; the
 * cancelled-call log of the same call usually knows the name.
 */
function missedConsultsOf(today: DayLists): MissedConsult[] | null {
  if (today.missed === null) return null;
  const names = new Map<string, string>();
  for (const row of today.cancelled ?? []) {
    const name = memberNameOf(row);
    if (row.callId !== '' && name !== '' && !names.has(row.callId)) names.set(row.callId, name);
  }
  return today.missed.map((offer) => ({
    callId: offer.callId,
    memberName: offer.memberName.trim() || (names.get(offer.callId) ?? ''),
    time: missedTime(offer),
  }));
}

function cancelledCallsOf(today: DayLists): CancelledCall[] | null {
  if (today.cancelled === null) return null;
  return today.cancelled.filter(awaitsCallback).map((row) => ({
    callId: row.callId,
    memberName: memberNameOf(row),
    memberPhone: row.memberPhone,
    time: cancelledTime(row),
  }));
}

function callbackEntriesOf(today: DayLists): CallbackEntry[] | null {
  if (today.callbacks === null) return null;
  return today.callbacks.map((row) => ({
    id: row.assignmentId || row.callId,
    memberName: memberNameOf(row),
    memberPhone: row.memberPhone,
    time: row.startedAt,
    status: row.status,
  }));
}

// ---- one computation ------------------------------------------------------------------------

/** What one attorney's day has come to so far. */
export interface DayState {
  /** The day the sources were worked out for ("" before the first time). */
  day: string;
  stats: DailyStats;
  sources: Sources;
}

export const EMPTY_DAY: DayState = { day: '', stats: INITIAL_STATS, sources: NO_SOURCES };

/** The counts, as soon as the lists are in; the form counts wait for the filed ids. */
export const withCounts = (prev: DayState, today: DayLists): DayState => ({
  ...prev,
  stats: { ...dayCounts(today), forms: prev.stats.forms },
});

/**
 * Everything, once the filed ids are known (`filedAnswer`) or failed to come (null). Without them
 * the form counts are estimated from the ids saved here today, and the pending reports stay as they
 * were, less the ones saved since. A list that failed keeps its source from earlier the same day
 * rather than emptying it: failing to load is not the same as having nothing.
 */
export function withFormsAndSources(
  prev: DayState,
  today: DayLists,
  day: string,
  filedAnswer: readonly string[] | null,
  localFiled: ReadonlySet<string>,
): DayState {
  const earlier = prev.day === day ? prev.sources : NO_SOURCES;
  const filed = new Set([...(filedAnswer ?? []), ...localFiled].filter((id) => id !== ''));
  const stillPending = earlier.pendingForms.filter((entry) => !filed.has(entry.callId));
  const fresh = filedAnswer === null ? null : pendingFormsOf(today, filed);
  return {
    day,
    stats: { ...dayCounts(today), forms: formCounts(today, filed) },
    sources: {
      pendingForms: fresh ?? stillPending,
      missedConsults: missedConsultsOf(today) ?? earlier.missedConsults,
      cancelledCalls: cancelledCallsOf(today) ?? earlier.cancelledCalls,
      callbacks: callbackEntriesOf(today) ?? earlier.callbacks,
    },
  };
}

// ---- the feed -------------------------------------------------------------------------------

export type Severity = 'critical' | 'warning' | 'info';

export type NotificationAction = { kind: 'open'; screen: ScreenKey } | { kind: 'goOnline' };

export interface NotificationItem {
  key: string;
  kind: string;
  severity: Severity;
  title: string;
  body: string;
  time: string;
  action: NotificationAction;
  actionLabel: string;
  read: boolean;
}

export interface Banner {
  key: string;
  kind: string;
  severity: Severity;
  title: string;
  body: string;
  action?: NotificationAction;
  actionLabel?: string;
}

export interface Feed {
  items: readonly NotificationItem[];
  unread: number;
}

export const EMPTY_FEED: Feed = { items: [], unread: 0 };

export const PER_SOURCE = 5;
export const FEED_CAP = 25;

const SEVERITY_RANK: Record<Severity, number> = { critical: 0, warning: 1, info: 2 };

/** Newest first; an unreadable time counts as the oldest. */
function newerFirst(a: string, b: string): number {
  const x = timeMs(a) ?? Number.NEGATIVE_INFINITY;
  const y = timeMs(b) ?? Number.NEGATIVE_INFINITY;
  return x === y ? 0 : x > y ? -1 : 1;
}

function newest<T extends { time: string }>(entries: readonly T[]): T[] {
  return [...entries].sort((a, b) => newerFirst(a.time, b.time)).slice(0, PER_SOURCE);
}

/** The name a body speaks of: the name, else (where the record has one) the phone, else a member. */
function who(name: string, phone = ''): string {
  return name.trim() || phone.trim() || 'A member';
}

type Unread = Omit<NotificationItem, 'read'>;

function pendingItem(entry: PendingForm): Unread {
  const name = who(entry.memberName);
  const callback = entry.origin === 'callback';
  return {
    key: `report:${entry.callId}`,
    kind: 'forms.report.pending',
    severity: 'critical',
    title: 'Incident report not filed',
    body: callback
      ? `Your call-back to ${name} has no report yet.`
      : `Your consult with ${name} has no report yet.`,
    time: entry.time,
    action: { kind: 'open', screen: callback ? 'callbackHistory' : 'callHistory' },
    actionLabel: 'File the report',
  };
}

const missedItem = (entry: MissedConsult): Unread => ({
  key: `missed:${entry.callId}`,
  kind: 'consult.call.missed',
  severity: 'warning',
  title: 'Consult not answered',
  body: `${who(entry.memberName)} called and the consult was not accepted.`,
  time: entry.time,
  action: { kind: 'open', screen: 'callHistory' },
  actionLabel: 'Open My Calls',
});

const cancelledItem = (entry: CancelledCall): Unread => ({
  key: `canceled:${entry.callId}`,
  kind: 'consult.call.canceled',
  severity: 'warning',
  title: 'Member left before pickup',
  body: `${who(entry.memberName, entry.memberPhone)} ended the call before an attorney joined. They can be called back.`,
  time: entry.time,
  action: { kind: 'open', screen: 'cancelLogs' },
  actionLabel: 'Call them back',
});

const UNANSWERED = new Set(['no_answer', 'busy']);

/** Only call-backs that went unanswered and have a start time become items. */
const unanswered = (entry: CallbackEntry): boolean =>
  UNANSWERED.has(entry.status.trim().toLowerCase()) && entry.time.trim() !== '';

function callbackItem(entry: CallbackEntry): Unread {
  const name = who(entry.memberName, entry.memberPhone);
  return {
    key: `callback:${entry.id}`,
    kind: 'consult.callback.unanswered',
    severity: 'info',
    title: 'Call-back went unanswered',
    body:
      entry.status.trim().toLowerCase() === 'busy'
        ? `${name}'s line was busy. Try again later.`
        : `${name} did not pick up. Try again later.`,
    time: entry.time,
    action: { kind: 'open', screen: 'callbackHistory' },
    actionLabel: 'Open call-backs',
  };
}

function compareItems(a: NotificationItem, b: NotificationItem): number {
  const bySeverity = SEVERITY_RANK[a.severity] - SEVERITY_RANK[b.severity];
  if (bySeverity !== 0) return bySeverity;
  const byTime = newerFirst(a.time, b.time);
  if (byTime !== 0) return byTime;
  return a.key < b.key ? -1 : a.key > b.key ? 1 : 0;
}

/** The items the bell lists, in order, with the unread count among them. */
export function buildFeed(sources: Sources, memory: NotificationMemory): Feed {
  const candidates: Unread[] = [
    ...newest(sources.pendingForms).map(pendingItem),
    ...newest(sources.missedConsults).map(missedItem),
    ...newest(sources.cancelledCalls).map(cancelledItem),
    ...newest(sources.callbacks.filter(unanswered)).map(callbackItem),
  ];
  const dismissed = new Set(memory.dismissed);
  const read = new Set(memory.read);
  const seen = new Set<string>();
  const items: NotificationItem[] = [];
  for (const item of candidates) {
    if (dismissed.has(item.key) || seen.has(item.key)) continue;
    seen.add(item.key);
    items.push({ ...item, read: read.has(item.key) });
  }
  const shown = items.sort(compareItems).slice(0, FEED_CAP);
  return { items: shown, unread: shown.filter((item) => !item.read).length };
}

// ---- banners --------------------------------------------------------------------------------

export interface BannerInputs {
  noJurisdiction: boolean;
  callsNotice: CallsNotice | null;
  /** Null until the console has said. */
  online: boolean | null;
}

/** What stands in the way of calls, above the items. */
export function buildBanners({ noJurisdiction, callsNotice, online }: BannerInputs): Banner[] {
  const banners: Banner[] = [];
  if (noJurisdiction) {
    banners.push({
      key: 'coverage.none',
      kind: 'coverage.none',
      severity: 'critical',
      title: 'No jurisdiction assigned',
      body: 'No call can reach you until your admin assigns you a jurisdiction. Ask them to assign one.',
    });
  }
  if (callsNotice) {
    banners.push({ key: 'calls.off', kind: 'calls.off', ...callsNotice });
  } else if (online === false) {
    banners.push({
      key: 'presence.offline',
      kind: 'presence.offline',
      severity: 'critical',
      title: 'You are offline',
      body: 'No consult can reach you while your status is Offline.',
      action: { kind: 'goOnline' },
      actionLabel: 'Go online',
    });
  }
  return banners;
}

// ---- texts ----------------------------------------------------------------------------------

/** How long ago `time` was at `nowMs`: "just now", "5m ago", "3h ago", "yesterday", "4d ago". */
export function relativeTime(time: string, nowMs: number): string {
  const at = timeMs(time);
  if (at === null) return '';
  const seconds = (nowMs - at) / 1000;
  if (seconds < 60) return 'just now';
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.round(seconds / 3600);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.round(seconds / 86_400);
  return days === 1 ? 'yesterday' : `${days}d ago`;
}

export const bellTitle = (unread: number): string =>
  unread > 0 ? `${unread} unread notification${unread === 1 ? '' : 's'}` : 'Notifications';

export const panelSubtitle = (unread: number): string =>
  unread > 0 ? `${unread} unread · what needs you now` : 'What needs you now';

// ---- what each user has read and dismissed --------------------------------------------------

export interface NotificationMemory {
  read: readonly string[];
  dismissed: readonly string[];
}

export const EMPTY_MEMORY: NotificationMemory = { read: [], dismissed: [] };

/** Each list keeps the most recently added keys, up to this many. */
export const MEMORY_WINDOW = 500;

const keyList = (value: unknown): string[] =>
  (Array.isArray(value) ? value : [])
    .filter((key): key is string => typeof key === 'string')
    .slice(-MEMORY_WINDOW);

/** The stored memory; anything unreadable counts as empty. */
export function readMemory(text: string | null): NotificationMemory {
  if (text === null) return EMPTY_MEMORY;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return EMPTY_MEMORY;
  }
  const r = asRecord(parsed);
  return r ? { read: keyList(r.read), dismissed: keyList(r.dismissed) } : EMPTY_MEMORY;
}

/** Adds the keys not yet there at the end, dropping the oldest beyond the window. */
export function addKeys(list: readonly string[], keys: readonly string[]): readonly string[] {
  const present = new Set(list);
  const added = keys.filter((key) => {
    if (present.has(key)) return false;
    present.add(key);
    return true;
  });
  return added.length === 0 ? list : [...list, ...added].slice(-MEMORY_WINDOW);
}

export const markRead = (
  memory: NotificationMemory,
  keys: readonly string[],
): NotificationMemory => ({ ...memory, read: addKeys(memory.read, keys) });

export const dismissKey = (memory: NotificationMemory, key: string): NotificationMemory => ({
  read: addKeys(memory.read, [key]),
  dismissed: addKeys(memory.dismissed, [key]),
});
