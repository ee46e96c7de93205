// The call-back workflow: an attorney phones a member back from a call log. The call-back is
// recorded with the back end first, then dialled on the voice line; its screen shows the member
// and a fresh incident form, and how it ended is reported back to the back end exactly once.
//
// Each start takes a new attempt number; a later step of that start that finds the number moved
// on (the user hung up, went back or signed out) winds itself down instead of going on.

import { useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import { useConsole, type OpenReport } from '../console/context';
import { STATS_REFRESH_EVENT } from '../documentation/IncidentFormCard';
import { useNavigation } from '../session/navigation';
import { useSession } from '../session/SessionProvider';
import { call } from '../shared/backend';
import { errorText, type ClassifiedError } from '../shared/errors';
import { logEvent } from '../shared/log';
import { classifyAndReport } from '../shared/report';
import { isUuid } from '../shared/validate';
import { VoiceLineContext, type CallEndedNotice, type VoiceLineValue } from '../voice/line';
import {
  CallbackContext,
  type CallbackOrigin,
  type CallbackSource,
  type CallbackState,
  type CallbackValue,
} from './context';
import { TEXTS, TOAST_MS, callingText, notRecordedText, readCallbackRef } from './rules';

/** After a filed report, the call-back history and the statistics are asked for again. */
export const FINISH_REFRESH_DELAY_MS = 1800;
/**
 * A call-back let go while its call was still up waits this long for the line to say how the
 * call ended (and under which call id) before it is recorded as failed without one.
 */
export const END_NOTICE_WAIT_MS = 5000;

/** One start of a call-back, as the workflow follows it. */
interface Run {
  attempt: number;
  row: CallbackSource;
  phone: string;
  /** The recorded call-back's id, "" until recorded. */
  callbackId: string;
  callSid: string;
  failed: boolean;
  /** The line was asked to dial. */
  dialled: boolean;
  /** The line has not yet said that the call is connecting. */
  connecting: boolean;
  /** The call's timer runs. */
  timing: boolean;
  /** The line has said how the call ended (or the dial failed): no notice is awaited. */
  ended: boolean;
}

/** A call-back let go while its call was up, waiting for the call's end. */
interface Waiting {
  callbackId: string;
  callSid: string;
  timer: number;
}

type Outcome =
  | { kind: 'blocked' }
  | { kind: 'not-recorded'; error: ClassifiedError | null }
  | { kind: 'dial-failed'; error: unknown }
  | { kind: 'abandoned' };

const CLOSED: CallbackState = {
  open: null,
  origin: null,
  timerStartedAt: null,
  endedBy: null,
  report: null,
  recorded: false,
};

export function CallbackProvider({ children }: { children: ReactNode }) {
  const { toast, signedIn } = useSession();
  const { online, setCallbackPresence, refetchContext } = useConsole();
  // The line is optional: without one a call-back is refused like being offline.
  const line = useContext(VoiceLineContext);
  const { setScreen } = useNavigation();
  const [view, setView] = useState<CallbackState>(CLOSED);

  // What the workflow's steps read between renders.
  const env = useRef({ line, online, toast, refetchContext, setScreen, view });
  useEffect(() => {
    env.current = { line, online, toast, refetchContext, setScreen, view };
  });

  const attempt = useRef(0);
  /** The open call-back; set from the start until it is reset or finished. */
  const run = useRef<Run | null>(null);
  /** The line is being made ready for a start. */
  const preparing = useRef(false);
  const cancelled = useRef<{ attempt: number; after: number } | null>(null);
  /** Call-backs whose outcome was sent: never sent twice. */
  const finalised = useRef(new Set<string>());
  const waiting = useRef<Waiting[]>([]);
  /** End notices still to come for calls the workflow hung up on after abandoning them. */
  const absorbing = useRef(0);
  const refreshTimers = useRef(new Set<number>());
  const mounted = useRef(true);

  const finalize = useCallback((callbackId: string, callSid: string, failed: boolean) => {
    if (!callbackId || finalised.current.has(callbackId)) return;
    finalised.current.add(callbackId);
    call('FinalizeCallback', callbackId, callSid, failed).catch((err: unknown) =>
      logEvent('WARN', 'callback.finalize', {
        callbackId,
        failed,
        error: errorText(err).slice(0, 500),
      }),
    );
  }, []);

  const finalizeFailed = useCallback(
    (r: Run) => {
      r.failed = true;
      finalize(r.callbackId, r.callSid, true);
    },
    [finalize],
  );

  /** Older call-backs still waiting for their call's end are settled with what is known. */
  const settleWaiting = useCallback(() => {
    for (const w of waiting.current) {
      window.clearTimeout(w.timer);
      finalize(w.callbackId, w.callSid, true);
    }
    waiting.current = [];
  }, [finalize]);

  /**
   * Sends the outcome of a call-back that is let go. A call that may still be up is hung up by
   * the caller; its end notice brings the call's id, so the outcome waits for it (a while).
   * A call that never connected counts as failed.
   */
  const release = useCallback(
    (r: Run) => {
      if (!r.callbackId || finalised.current.has(r.callbackId)) return;
      if (r.dialled && !r.ended && env.current.line) {
        const entry: Waiting = { callbackId: r.callbackId, callSid: r.callSid, timer: 0 };
        entry.timer = window.setTimeout(() => {
          waiting.current = waiting.current.filter((w) => w !== entry);
          finalize(entry.callbackId, entry.callSid, true);
        }, END_NOTICE_WAIT_MS);
        waiting.current.push(entry);
        return;
      }
      finalize(r.callbackId, r.callSid, r.failed || !r.callSid);
    },
    [finalize],
  );

  /** Hangs up, lets the open call-back go and closes its screen and report. */
  const clear = useCallback(() => {
    attempt.current += 1;
    const r = run.current;
    run.current = null;
    if (r) release(r);
    env.current.line?.hangUp();
    setView(CLOSED);
  }, [release]);

  const stopTimer = useCallback((r: Run, endedBy: 'member' | 'attorney' | null) => {
    r.timing = false;
    setView((v) =>
      v.open === r.row ? { ...v, timerStartedAt: null, endedBy: endedBy ?? v.endedBy } : v,
    );
  }, []);

  const conclude = useCallback(
    (r: Run, outcome: Outcome) => {
      const { toast: say } = env.current;
      switch (outcome.kind) {
        case 'blocked':
          clear();
          say(TEXTS.blocked, 'error', TOAST_MS.blocked);
          return;
        case 'not-recorded':
          clear();
          say(notRecordedText(outcome.error), 'error', TOAST_MS.notRecorded);
          return;
        case 'dial-failed': {
          const shown = classifyAndReport(outcome.error, {
            what: 'the callback',
            where: 'callback.start',
          });
          say(shown.message, 'error', TOAST_MS.dialFailed);
          stopTimer(r, 'attorney');
          return;
        }
        case 'abandoned': {
          // Only the attempt the user hung up on, with nothing started since, says so.
          const c = cancelled.current;
          if (c && c.attempt === r.attempt && attempt.current === c.after) {
            clear();
            say(TEXTS.stopped, 'info', TOAST_MS.stopped);
          }
          return;
        }
      }
    },
    [clear, stopTimer],
  );

  const proceed = useCallback(
    async (r: Run, l: VoiceLineValue) => {
      const current = () => attempt.current === r.attempt;
      let answer;
      try {
        answer = readCallbackRef(await call<unknown>('RecordCallback', r.row.callId));
      } catch (err) {
        if (!current()) return conclude(r, { kind: 'abandoned' });
        const error = classifyAndReport(err, { what: 'the callback', where: 'callback.record' });
        return conclude(r, { kind: 'not-recorded', error });
      }
      if (!current()) {
        r.callbackId = answer.id;
        finalizeFailed(r);
        return conclude(r, { kind: 'abandoned' });
      }
      if (answer.blocked) return conclude(r, { kind: 'blocked' });
      if (!answer.id) return conclude(r, { kind: 'not-recorded', error: null });

      r.callbackId = answer.id;
      const caseId = isUuid(answer.caseId) ? answer.caseId : r.row.caseId.trim();
      const report: OpenReport | null = isUuid(caseId)
        ? {
            caseId,
            callId: answer.callbackCallId || r.row.callId,
            formKey: answer.id,
            resume: answer.callbackCallId !== '',
          }
        : null;
      setView((v) => (v.open === r.row ? { ...v, report, recorded: true } : v));

      env.current.toast(callingText(r.phone), 'info', TOAST_MS.calling);
      r.dialled = true;
      r.connecting = true;
      try {
        await l.placeCall(r.phone, r.callbackId);
      } catch (err) {
        r.connecting = false;
        const told = r.ended;
        r.ended = true;
        finalizeFailed(r);
        if (!current()) return conclude(r, { kind: 'abandoned' });
        // The line's own end notice has already said how it failed.
        if (told) return;
        return conclude(r, { kind: 'dial-failed', error: err });
      }
      r.connecting = false;
      if (!current()) {
        finalizeFailed(r);
        if (!r.ended) {
          // The end of a call this start winds down itself says nothing.
          r.ended = true;
          absorbing.current += 1;
          l.hangUp();
        }
        return conclude(r, { kind: 'abandoned' });
      }
    },
    [conclude, finalizeFailed],
  );

  const begin = useCallback(
    (row: CallbackSource, from: CallbackOrigin, phone: string, l: VoiceLineValue) => {
      settleWaiting();
      absorbing.current = 0;
      attempt.current += 1;
      const r: Run = {
        attempt: attempt.current,
        row,
        phone,
        callbackId: '',
        callSid: '',
        failed: false,
        dialled: false,
        connecting: false,
        timing: true,
        ended: false,
      };
      run.current = r;
      setView({
        open: row,
        origin: from,
        timerStartedAt: Date.now(),
        endedBy: null,
        report: null,
        recorded: false,
      });
      void proceed(r, l);
    },
    [proceed, settleWaiting],
  );

  const start = useCallback(
    (row: CallbackSource, from: CallbackOrigin) => {
      const { line: l, online: on, toast: say } = env.current;
      const phone = row.memberPhone.trim();
      if (!phone) {
        say(TEXTS.noNumber, 'error', TOAST_MS.noNumber);
        return;
      }
      if (!on || !l?.available) {
        say(TEXTS.offline, 'error', TOAST_MS.offline);
        return;
      }
      // Checked and marked in the same turn, so a double click records one call-back.
      if (run.current || preparing.current) {
        say(TEXTS.oneAtATime, 'error', TOAST_MS.oneAtATime);
        return;
      }
      if (l.isReady()) {
        begin(row, from, phone, l);
        return;
      }
      preparing.current = true;
      const at = attempt.current;
      void l
        .makeReady()
        .catch(() => false)
        .then((ready) => {
          preparing.current = false;
          if (!mounted.current || attempt.current !== at) return;
          if (!ready) {
            env.current.toast(l.lineUnavailableMessage(), 'error', TOAST_MS.lineUnavailable);
            return;
          }
          begin(row, from, phone, l);
        });
    },
    [begin],
  );

  const hangUp = useCallback(() => {
    const r = run.current;
    if (!r || !r.timing) return;
    cancelled.current = { attempt: attempt.current, after: attempt.current + 1 };
    attempt.current += 1;
    env.current.line?.hangUp();
    stopTimer(r, null);
  }, [stopTimer]);

  const finish = useCallback(() => {
    const report = env.current.view.report;
    attempt.current += 1;
    const r = run.current;
    run.current = null;
    if (r) release(r);
    if (report) env.current.refetchContext(report.callId);
    const timer = window.setTimeout(() => {
      refreshTimers.current.delete(timer);
      call('RefreshCallbackHistory').catch(() => undefined);
      window.dispatchEvent(new CustomEvent(STATS_REFRESH_EVENT));
    }, FINISH_REFRESH_DELAY_MS);
    refreshTimers.current.add(timer);
    env.current.line?.hangUp();
    setView(CLOSED);
    env.current.setScreen('dashboard');
  }, [release]);

  // How the line says a call ended.
  const onCallEnded = useCallback(
    (notice: CallEndedNotice) => {
      if (absorbing.current > 0) {
        absorbing.current -= 1;
        return;
      }
      const error = notice.error?.trim() || null;
      const r = run.current;
      if (r && r.dialled && !r.ended) {
        r.ended = true;
        r.callSid = notice.callSid;
        if (error) r.failed = true;
        if (r.connecting && attempt.current !== r.attempt) {
          // Hung up before the line connected: the start itself says "Callback stopped".
          finalize(r.callbackId, notice.callSid, true);
          return;
        }
        stopTimer(r, error || !notice.memberEnded ? 'attorney' : 'member');
        const { toast: say } = env.current;
        if (error) say(TEXTS.callFailedPrefix + error, 'error', TOAST_MS.callFailed);
        else if (notice.memberEnded) say(TEXTS.memberEnded, 'info');
        else say(TEXTS.callEnded, 'info');
        finalize(r.callbackId, notice.callSid, r.failed || !notice.callSid);
        return;
      }
      // The call of a call-back already let go: its outcome was waiting for this.
      const w = waiting.current.shift();
      if (!w) return;
      window.clearTimeout(w.timer);
      finalize(w.callbackId, notice.callSid, error !== null || !notice.callSid);
    },
    [finalize, stopTimer],
  );
  // The frame goes away at sign-out: nothing may stay in progress. Declared before the line's
  // listener so that the hang-up's end notice still reaches the workflow and names the call.
  useEffect(() => {
    mounted.current = true;
    const timers = refreshTimers.current;
    return () => {
      mounted.current = false;
      attempt.current += 1;
      const r = run.current;
      run.current = null;
      if (r) release(r);
      env.current.line?.hangUp();
      settleWaiting();
      for (const t of timers) window.clearTimeout(t);
      timers.clear();
    };
  }, [release, settleWaiting]);

  const onCallEndedRef = useRef(onCallEnded);
  useEffect(() => {
    onCallEndedRef.current = onCallEnded;
  });
  useEffect(() => line?.onCallEnded((notice) => onCallEndedRef.current(notice)), [line]);

  // A sign-out lets the call-back go.
  useEffect(() => {
    if (!signedIn && (run.current || env.current.view.open)) clear();
  }, [signedIn, clear]);

  // The console keeps nothing ringing while a call-back is open, and counts its call as live.
  const openCallId = view.open ? view.open.callId : null;
  const timing = view.timerStartedAt !== null;
  useEffect(() => {
    setCallbackPresence(openCallId === null ? null : { callId: openCallId, timing });
  }, [openCallId, timing, setCallbackPresence]);
  useEffect(() => () => setCallbackPresence(null), [setCallbackPresence]);

  const value = useMemo<CallbackValue>(
    () => ({ ...view, start, hangUp, reset: clear, finish }),
    [view, start, hangUp, clear, finish],
  );
  return <CallbackContext.Provider value={value}>{children}</CallbackContext.Provider>;
}
