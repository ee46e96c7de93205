// Working out today for the signed-in attorney: the four lists, then the filed ids, at once, every
// minute, when a report is saved and when the caller's triggers change.

import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { readAssignments } from '../calls/records';
import { readCallHistoryRows } from '../documentation/callHistoryRow';
import { STATS_REFRESH_EVENT } from '../documentation/IncidentFormCard';
import { readCancelCallRows } from '../logs/rows';
import { call } from '../shared/backend';
import { callOptional } from '../shared/optional';
import {
  EMPTY_DAY,
  dayOf,
  readFiledIds,
  refreshedCallId,
  todayStart,
  todaysRecords,
  withCounts,
  withFormsAndSources,
  type DayState,
} from './model';

export const STATS_EVERY_MS = 60_000;

/** Whose day is shown: a new tag at every sign-in, sign-out and change of attorney. */
interface SessionTag {
  /** The attorney id while signed in and verified, else null. */
  owner: string | null;
  serial: number;
}

interface Held {
  tag: SessionTag;
  day: DayState;
}

/** A list's records, or null when asking for it failed. */
async function fetchList<T>(
  method: string,
  since: string,
  limit: number,
  read: (answer: unknown[]) => T[],
): Promise<T[] | null> {
  try {
    const answer = await call<unknown>(method, since, limit, 0);
    return read(Array.isArray(answer) ? answer : []);
  } catch {
    return null;
  }
}

/** The back end's filed ids, or null when it failed or does not offer the question. */
async function fetchFiledIds(since: string): Promise<string[] | null> {
  try {
    const answer = await callOptional<unknown>('AttorneyFiledCallIDs', since);
    return answer === undefined ? null : readFiledIds(answer);
  } catch {
    return null;
  }
}

export interface DailyStatsInputs {
  /** Signed in and verified. */
  active: boolean;
  attorneyId: string;
  /** The top bar's "Refresh". */
  refreshSignal: number;
  /** How many missed offers the console's poll last found. */
  missedCount: number;
}

export function useDailyStats({
  active,
  attorneyId,
  refreshSignal,
  missedCount,
}: DailyStatsInputs) {
  const owner = active ? attorneyId : null;
  const [tag, setTag] = useState<SessionTag>({ owner, serial: 0 });
  if (tag.owner !== owner) setTag({ owner, serial: tag.serial + 1 });

  const [held, setHeld] = useState<Held>({ tag, day: EMPTY_DAY });
  const current = useRef(tag);
  useLayoutEffect(() => {
    current.current = tag;
  }, [tag]);

  // Call ids whose report was saved here today, for the tag and day they were saved under.
  const localFiled = useRef({ tag, day: '', ids: new Set<string>() });
  const localFiledFor = useCallback((forTag: SessionTag, day: string): Set<string> => {
    if (localFiled.current.tag !== forTag || localFiled.current.day !== day) {
      localFiled.current = { tag: forTag, day, ids: new Set() };
    }
    return localFiled.current.ids;
  }, []);

  /** Applies a result unless its session is over; among overlapping runs the last to land wins. */
  const apply = useCallback((forTag: SessionTag, step: (prev: DayState) => DayState) => {
    if (current.current !== forTag) return;
    setHeld((prev) => {
      if (prev.tag.serial > forTag.serial) return prev;
      return { tag: forTag, day: step(prev.tag === forTag ? prev.day : EMPTY_DAY) };
    });
  }, []);

  const compute = useCallback(async () => {
    const forTag = current.current;
    if (forTag.owner === null) return;
    const now = new Date();
    const start = todayStart(now);
    const since = start.toISOString();
    const day = dayOf(now);
    localFiledFor(forTag, day);
    const [calls, missed, callbacks, cancelled] = await Promise.all([
      fetchList('MyCallHistory', since, 500, readCallHistoryRows),
      fetchList('MissedCalls', since, 300, readAssignments),
      fetchList('MyCallbackHistory', since, 500, readCallHistoryRows),
      fetchList('MyCancelCallHistory', since, 300, readCancelCallRows),
    ]);
    const today = todaysRecords({ calls, callbacks, missed, cancelled }, start.getTime());
    apply(forTag, (prev) => withCounts(prev, today));
    const filed = await fetchFiledIds(since);
    const local = new Set(localFiledFor(forTag, day));
    apply(forTag, (prev) => withFormsAndSources(prev, today, day, filed, local));
  }, [apply, localFiledFor]);

  useEffect(() => {
    if (tag.owner !== null) void compute();
  }, [tag, compute]);

  // The top bar's "Refresh" and a new count of missed offers each ask again.
  const seen = useRef({ refreshSignal, missedCount });
  useEffect(() => {
    const before = seen.current;
    seen.current = { refreshSignal, missedCount };
    if (before.refreshSignal === refreshSignal && before.missedCount === missedCount) return;
    if (tag.owner !== null) void compute();
  }, [refreshSignal, missedCount, tag, compute]);

  useEffect(() => {
    if (tag.owner === null) return;
    const timer = window.setInterval(() => void compute(), STATS_EVERY_MS);
    const onSaved = (event: Event) => {
      const callId = refreshedCallId((event as CustomEvent<unknown>).detail);
      if (callId !== '') localFiledFor(tag, dayOf(new Date())).add(callId);
      void compute();
    };
    window.addEventListener(STATS_REFRESH_EVENT, onSaved);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener(STATS_REFRESH_EVENT, onSaved);
    };
  }, [tag, compute, localFiledFor]);

  const day = held.tag === tag ? held.day : EMPTY_DAY;
  const retry = useCallback(() => void compute(), [compute]);
  return { day, retry };
}
