// The live call console's state and actions: the online switch and presence, the polls that bring
// the calls, the ring, accepting, declining, switching and ending calls, the report's life, and
// the idle sign-out. Screens read it through `useConsole`.

import { Button, Modal, Text } from '@mantine/core';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import {
  readAssignments,
  readCallContext,
  readVideoCredentials,
  type Assignment,
  type CallContext,
  type VideoCredentials,
} from '../calls/records';
import { forgetOpenCall, keepOpenCall, readOpenCall } from './openCall';
import { flushDraft } from '../documentation/draftStore';
import { useCallActions } from '../session/callState';
import { useNavigation } from '../session/navigation';
import { useSession } from '../session/SessionProvider';
import { asRecord } from '../session/types';
import { call } from '../shared/backend';
import { errorText } from '../shared/errors';
import { logEvent } from '../shared/log';
import { callOptional } from '../shared/optional';
import { classifyAndReport } from '../shared/report';
import { KEYS, presenceIdKey, readKey, removeKey, writeKey } from '../shared/storage';
import { testMarker } from '../shared/testMarker';
import { usePoll } from '../shared/usePoll';
import { isUuid } from '../shared/validate';
import {
  ConsoleContext,
  type CallbackPresence,
  type ConsoleValue,
  type EndTrigger,
  type OpenReport,
} from './context';
import {
  acceptFailure,
  endedBeforeAnswerText,
  hungUpText,
  isSupportOnly,
  memberName,
  nextCallOf,
  readInactivitySettings,
  readTones,
  ringingList,
  type InactivitySettings,
  type Tones,
} from './rules';
import { createSounds, type Sounds } from './sounds';
import { useInactivity } from './useInactivity';

export const ASSIGNMENTS_EVERY_MS = 2000;
export const MISSED_EVERY_MS = 6000;
export const HEARTBEAT_MS = 30_000;
const FAILURES_FOR_ALARM = 3;
const DAY_MS = 24 * 60 * 60 * 1000;

export const OFFLINE_REFUSED = "You're on a live call — end the call before going offline.";
export const NO_ATTORNEY_ACCOUNT =
  "You can't go online: this session has no attorney account. Sign out and sign in again.";
export const ALARM_PREFIX = 'Not receiving calls — the call list failed to refresh: ';
export const ANSWERED_ELSEWHERE = 'Another consultant answered this call.';
export const NO_ROOM = 'This call was accepted, but it has no video room to join.';
export const DEVICES_REMINDER =
  'Please ensure your microphone and camera are enabled and working properly.';

export function ConsoleProvider({ children }: { children: ReactNode }) {
  const session = useSession();
  const { signedIn, verified, attorneyId, queueId, setQueueId, callsStatus, locked, toast } =
    session;
  const callActions = useCallActions();
  const { setScreen } = useNavigation();

  const [online, setOnlineState] = useState(false);
  const [assignments, setAssignments] = useState<readonly Assignment[]>([]);
  const [recentMissed, setRecentMissed] = useState<readonly Assignment[]>([]);
  const [handled, setHandled] = useState<ReadonlySet<string>>(() => new Set());
  const [selected, setSelected] = useState<Assignment | null>(null);
  const [credentials, setCredentials] = useState<VideoCredentials | null>(null);
  const [callStartedAt, setCallStartedAt] = useState<number | null>(null);
  const [memberJoined, setMemberJoined] = useState(false);
  const [cameraOn, setCameraOn] = useState(true);
  const [microphoneOn, setMicrophoneOn] = useState(true);
  const [contexts, setContexts] = useState<Readonly<Record<string, CallContext>>>({});
  const [callEnded, setCallEnded] = useState(false);
  const [tones, setTones] = useState<Tones>({ incomingCall: '', logoutWarning: '' });
  const [inactivity, setInactivity] = useState<InactivitySettings | null>(null);
  const [reminderOpen, setReminderOpen] = useState(false);
  /** An accept is on its way: nothing else rings meanwhile. */
  const [accepting, setAccepting] = useState(false);
  const [callbackPresence, setCallbackPresenceState] = useState<CallbackPresence | null>(null);

  const live = selected !== null && credentials !== null;
  const callbackOpen = callbackPresence !== null;
  /** A video call is up or a call-back's call runs: the window may not close, nor go offline. */
  const anyCallLive = live || (callbackPresence?.timing ?? false);

  // The report is open while the selected call's case is known; it goes when the call is filed.
  const selectedCaseId = selected ? (contexts[selected.callId]?.caseId ?? '') : '';
  const report = useMemo<OpenReport | null>(
    () =>
      selected && isUuid(selectedCaseId)
        ? {
            caseId: selectedCaseId,
            callId: selected.callId,
            formKey: selected.id,
            resume: selected.callId !== '',
          }
        : null,
    [selected, selectedCaseId],
  );

  // What async work reads between renders; written as the state changes.
  const sessionKey = signedIn ? attorneyId : '';
  const latest = useRef({
    sessionKey,
    selected,
    credentials,
    callStartedAt,
    memberJoined,
    contexts,
    report,
    live,
    anyCallLive,
    online,
    tones,
  });
  useEffect(() => {
    latest.current = {
      sessionKey,
      selected,
      credentials,
      callStartedAt,
      memberJoined,
      contexts,
      report,
      live,
      anyCallLive,
      online,
      tones,
    };
  });
  const lastEndedCallId = useRef<string | null>(null);
  /** Each accept bumps it; an older accept's answers are dropped. */
  const acceptSeq = useRef(0);
  const heartbeat = useRef(0);
  const sessionAt = useRef(sessionKey);
  useEffect(() => {
    sessionAt.current = sessionKey;
  }, [sessionKey]);

  const soundsRef = useRef<Sounds | null>(null);
  const sounds = useCallback((): Sounds => {
    soundsRef.current ??= createSounds();
    return soundsRef.current;
  }, []);
  useEffect(() => () => soundsRef.current?.dispose(), []);

  const stopHeartbeat = useCallback(() => {
    window.clearInterval(heartbeat.current);
    heartbeat.current = 0;
  }, []);
  useEffect(() => stopHeartbeat, [stopHeartbeat]);

  // ---- presence and the online switch ----

  const presence = useCallback(
    async (status: 'online' | 'offline') => {
      removeKey(KEYS.presenceId);
      const key = presenceIdKey(attorneyId);
      const answer = await call<unknown>('UpsertAttorneyPresence', readKey(key) ?? '', status);
      if (typeof answer === 'string' && answer !== '') writeKey(key, answer);
    },
    [attorneyId],
  );

  const goOnline = useCallback(async () => {
    sounds().resume();
    if (isSupportOnly(callsStatus)) {
      toast(callsStatus?.message ?? '', 'info', 6000);
      return;
    }
    if (!isUuid(attorneyId)) {
      toast(NO_ATTORNEY_ACCOUNT, 'error', 7000);
      return;
    }
    const at = sessionAt.current;
    try {
      await presence('online');
    } catch (err) {
      if (sessionAt.current !== at) return;
      setOnlineState(false);
      stopHeartbeat();
      const shown = classifyAndReport(err, { what: 'going online', where: 'presence.online' });
      toast(shown.message, 'error', 7000);
      return;
    }
    if (sessionAt.current !== at) return;
    stopHeartbeat();
    heartbeat.current = window.setInterval(() => {
      presence('online').catch((err: unknown) => console.warn('presence heartbeat failed', err));
    }, HEARTBEAT_MS);
    setOnlineState(true);
    testMarker('ONLINE');
    setReminderOpen(true);
    const queue = queueId.trim();
    if (isUuid(queue)) {
      call('JoinAttorneyQueue', queue, 'attorney', 1).catch(() => {
        if (sessionAt.current === at) setQueueId('');
      });
    }
  }, [attorneyId, callsStatus, presence, queueId, setQueueId, sounds, stopHeartbeat, toast]);

  const goOffline = useCallback(async () => {
    if (latest.current.anyCallLive) {
      toast(OFFLINE_REFUSED, 'error', 5000);
      return;
    }
    stopHeartbeat();
    setOnlineState(false);
    const at = sessionAt.current;
    try {
      await presence('offline');
    } catch (err) {
      if (sessionAt.current !== at) return;
      const shown = classifyAndReport(err, { what: 'going offline', where: 'presence.offline' });
      toast(shown.message, 'error', 7000);
    }
  }, [presence, stopHeartbeat, toast]);

  // Once per sign-in, as soon as the session can take calls, go online by itself.
  const autoOnlineFor = useRef<string | null>(null);
  useEffect(() => {
    if (!verified || callsStatus === null || online) return;
    if (autoOnlineFor.current === sessionKey) return;
    autoOnlineFor.current = sessionKey;
    if (isSupportOnly(callsStatus)) return;
    void goOnline();
  }, [verified, callsStatus, online, sessionKey, goOnline]);

  // ---- polling ----

  const polling = signedIn && isUuid(attorneyId) && !locked;
  const pollFailures = useRef(0);
  const alarmRaised = useRef(false);

  usePoll(
    (isCurrent) => {
      call<unknown>('PollAssignments', '').then(
        (answer) => {
          if (!isCurrent()) return;
          pollFailures.current = 0;
          if (alarmRaised.current) {
            alarmRaised.current = false;
            callActions.setCallsAlarm('');
          }
          setAssignments(readAssignments(answer));
        },
        (err: unknown) => {
          if (!isCurrent()) return;
          pollFailures.current += 1;
          if (pollFailures.current !== FAILURES_FOR_ALARM) return;
          const shown = classifyAndReport(err, {
            what: 'the call queue',
            where: 'poll.calls',
            operation: 'read',
          });
          alarmRaised.current = true;
          callActions.setCallsAlarm(ALARM_PREFIX + shown.message);
        },
      );
    },
    ASSIGNMENTS_EVERY_MS,
    polling,
  );

  usePoll(
    (isCurrent) => {
      const since = new Date(Date.now() - DAY_MS).toISOString();
      call<unknown>('MissedCalls', since, 20, 0).then(
        (answer) => {
          if (isCurrent()) setRecentMissed(readAssignments(answer));
        },
        () => undefined,
      );
    },
    MISSED_EVERY_MS,
    polling,
  );

  // Each call's context once; a failure is asked again after the next poll.
  const contextsAsked = useRef(new Set<string>());
  useEffect(() => {
    if (!polling) return;
    const ids = new Set(assignments.map((a) => a.callId));
    if (selected) ids.add(selected.callId);
    if (callbackPresence) ids.add(callbackPresence.callId);
    const at = sessionAt.current;
    for (const callId of ids) {
      if (!callId || contexts[callId] || contextsAsked.current.has(callId)) continue;
      contextsAsked.current.add(callId);
      call<unknown>('GetCallContext', callId).then(
        (answer) => {
          contextsAsked.current.delete(callId);
          const context = readCallContext(answer);
          if (!context || sessionAt.current !== at) return;
          setContexts((prev) => (prev[callId] ? prev : { ...prev, [callId]: context }));
        },
        () => contextsAsked.current.delete(callId),
      );
    }
  }, [polling, assignments, selected, callbackPresence, contexts]);

  const refetchContext = useCallback((callId: string) => {
    if (!callId) return;
    const at = sessionAt.current;
    call<unknown>('GetCallContext', callId).then(
      (answer) => {
        const context = readCallContext(answer);
        if (!context || sessionAt.current !== at) return;
        setContexts((prev) => ({ ...prev, [callId]: context }));
      },
      () => undefined,
    );
  }, []);

  const setCallbackPresence = useCallback((next: CallbackPresence | null) => {
    setCallbackPresenceState((prev) =>
      prev === next || (prev && next && prev.callId === next.callId && prev.timing === next.timing)
        ? prev
        : next,
    );
  }, []);

  // ---- the ring ----

  const ringing = useMemo(() => ringingList(assignments, selected), [assignments, selected]);
  const nextCall = useMemo(
    () =>
      nextCallOf(ringing, {
        online: online && !locked && !accepting,
        selected,
        handled,
        callbackOpen,
      }),
    [ringing, online, locked, accepting, selected, handled, callbackOpen],
  );
  const nextCallId = nextCall?.id ?? null;
  const nextCallName = nextCall ? memberName(nextCall, contexts[nextCall.callId], 'queue') : '';
  const nextNameRef = useRef(nextCallName);
  useEffect(() => {
    nextNameRef.current = nextCallName;
  }, [nextCallName]);

  useEffect(() => {
    if (!nextCallId) return;
    sounds().startRing(latest.current.tones.incomingCall);
    if (document.hidden || !document.hasFocus()) {
      callOptional('NotifyIncomingCall', nextNameRef.current).catch(() => undefined);
    }
    return () => sounds().stopRing();
  }, [nextCallId, sounds]);

  // ---- accepting, declining, switching ----

  const clearCall = useCallback(() => {
    setSelected(null);
    setCredentials(null);
    setCallStartedAt(null);
  }, []);

  const markHandled = useCallback((id: string) => {
    setHandled((prev) => (prev.has(id) ? prev : new Set(prev).add(id)));
  }, []);

  const accept = useCallback(
    async (assignment: Assignment) => {
      markHandled(assignment.id);
      setScreen('dashboard');
      acceptSeq.current += 1;
      const seq = acceptSeq.current;
      const at = sessionAt.current;
      const current = () => acceptSeq.current === seq && sessionAt.current === at;
      setAccepting(true);
      try {
        await call('UpdateAssignmentStatus', assignment.id, 'ACCEPTED');
        if (!current()) return;
        setSelected(assignment);
        setMemberJoined(false);
        setCameraOn(true);
        setMicrophoneOn(true);
        setCallEnded(false);
        lastEndedCallId.current = null;
        if (!assignment.roomId) {
          toast(NO_ROOM, 'error', 7000);
          return;
        }
        const answer = await call<unknown>(
          'GetVideoRoomCredentials',
          assignment.roomId,
          'publisher',
          3600,
        );
        const creds = readVideoCredentials(answer);
        if (!creds) throw new Error("the app's back end sent a reply that could not be read");
        if (!current()) return;
        setCredentials(creds);
        setCallStartedAt(Date.now());
      } catch (err) {
        if (!current()) return;
        const text = errorText(err);
        const failure = acceptFailure(text);
        if (failure === 'answered') {
          clearCall();
          toast(ANSWERED_ELSEWHERE, 'info', 6000);
        } else if (failure === 'ended') {
          clearCall();
          toast(endedBeforeAnswerText(text, assignment.memberName), 'info', 8000);
        } else {
          const shown = classifyAndReport(err, {
            what: 'starting the video call',
            where: 'call.startVideo',
          });
          toast(shown.message, 'error', 7000);
        }
      } finally {
        if (acceptSeq.current === seq) setAccepting(false);
      }
    },
    [clearCall, markHandled, setScreen, toast],
  );

  const decline = useCallback(
    async (assignment: Assignment) => {
      markHandled(assignment.id);
      if (latest.current.selected?.id === assignment.id) clearCall();
      await call('UpdateAssignmentStatus', assignment.id, 'REJECTED').catch(() => undefined);
    },
    [clearCall, markHandled],
  );

  const dismiss = useCallback(
    (assignment: Assignment) => markHandled(assignment.id),
    [markHandled],
  );

  // ---- ending a call ----

  const writeEndLog = useCallback(
    (callId: string, trigger: EndTrigger, startedAt: number | null) => {
      const elapsedSec = startedAt === null ? null : Math.floor((Date.now() - startedAt) / 1000);
      const level = trigger === 'attorney_pressed_end' ? 'INFO' : 'WARN';
      call<unknown>('MediaCaptureStats')
        .catch(() => null)
        .then((stats) => {
          const r = asRecord(stats) ?? {};
          const captureRequests = typeof r.captureRequests === 'number' ? r.captureRequests : null;
          const captureHandler = r.captureHandler ?? null;
          logEvent(level, 'call.end', {
            callId,
            trigger,
            elapsedSec,
            captureRequests,
            captureHandler,
          });
        })
        .catch(() => undefined);
    },
    [],
  );

  const endCall = useCallback(
    (trigger: EndTrigger) => {
      const {
        selected: call0,
        callStartedAt: startedAt,
        contexts: known,
        report: open,
      } = latest.current;
      if (!call0) {
        setCredentials(null);
        setCallStartedAt(null);
        return;
      }
      writeEndLog(call0.callId, trigger, startedAt);
      if (lastEndedCallId.current === call0.callId) {
        setCredentials(null);
        return;
      }
      lastEndedCallId.current = call0.callId;
      setCredentials(null);
      setCallStartedAt(null);
      setCallEnded(true);
      latest.current = { ...latest.current, credentials: null, live: false };
      if (trigger !== 'member_left_before_join') {
        call('EndCall', call0.callId, new Date().toISOString()).catch((err: unknown) =>
          console.warn('EndCall failed', err),
        );
      }
      // A call without a case has no report to file: it lets go at once so the next call rings.
      const caseId = known[call0.callId]?.caseId ?? '';
      if (!open && !isUuid(caseId)) {
        setSelected(null);
        setCallEnded(false);
        latest.current = { ...latest.current, selected: null };
      }
    },
    [writeEndLog],
  );

  const switchTo = useCallback(
    async (assignment: Assignment) => {
      if (latest.current.selected?.id === assignment.id) return;
      // The open form's draft is sealed before its call goes; it seals itself and logs a failure.
      void flushDraft();
      if (latest.current.selected) endCall('attorney_pressed_end');
      setCallEnded(false);
      await accept(assignment);
    },
    [accept, endCall],
  );

  // The member hung up while the video still waited for them.
  useEffect(() => {
    if (!selected || !credentials || memberJoined) return;
    const polled = assignments.find((a) => a.id === selected.id);
    if (!polled?.endedAt) return;
    const context = contexts[selected.callId];
    const name = memberName(selected, context, 'strip');
    endCall('member_left_before_join');
    toast(hungUpText(name === 'Member' ? '' : name), 'info', 8000);
  }, [assignments, selected, credentials, memberJoined, contexts, endCall, toast]);

  const reportFiled = useCallback(
    (_count: number) => {
      const { selected: filed, credentials: creds } = latest.current;
      if ((filed || creds) && lastEndedCallId.current !== filed?.callId) {
        endCall('attorney_pressed_end');
      }
      clearCall();
      lastEndedCallId.current = null;
      setCallEnded(false);
      setMemberJoined(false);
      setScreen('dashboard');
    },
    [clearCall, endCall, setScreen],
  );

  const memberJoinedNotice = useCallback(() => {
    setMemberJoined(true);
    testMarker('MEMBER-VIDEO');
  }, []);

  // ---- the open call survives a reload or a restart ----

  const [restoredFor, setRestoredFor] = useState('');
  useEffect(() => {
    if (!verified || !isUuid(attorneyId) || restoredFor === sessionKey) return;
    const at = sessionKey;
    let cancelled = false;
    void readOpenCall(attorneyId).then(async (open) => {
      if (cancelled || sessionAt.current !== at) return;
      setRestoredFor(at);
      if (!open || latest.current.selected) return;
      const restored = open.assignment;
      markHandled(restored.id);
      setSelected(restored);
      // The member was answered before: their stream coming late is no hang-up.
      setMemberJoined(true);
      setCameraOn(true);
      setMicrophoneOn(true);
      setCallEnded(open.ended);
      lastEndedCallId.current = open.ended ? restored.callId : null;
      logEvent('INFO', 'call.restored', { callId: restored.callId, ended: open.ended });
      if (open.ended || !restored.roomId) return;
      const stillThis = () =>
        sessionAt.current === at && latest.current.selected?.id === restored.id;
      try {
        const creds = readVideoCredentials(
          await call<unknown>('GetVideoRoomCredentials', restored.roomId, 'publisher', 3600),
        );
        if (!creds || !stillThis()) return;
        setCredentials(creds);
        setCallStartedAt(Date.now());
      } catch {
        // The call is over by now: its report is what is left.
        if (!stillThis()) return;
        setCallEnded(true);
        lastEndedCallId.current = restored.callId;
      }
    });
    return () => {
      cancelled = true;
    };
  }, [verified, attorneyId, sessionKey, restoredFor, markHandled]);

  // Kept sealed while a call is selected, forgotten once it is filed or let go. Nothing is written
  // before the kept call was read back, or the reading would find it gone.
  useEffect(() => {
    if (restoredFor !== sessionKey || !isUuid(attorneyId)) return;
    if (selected) void keepOpenCall(attorneyId, { assignment: selected, ended: callEnded });
    else forgetOpenCall(attorneyId);
  }, [restoredFor, sessionKey, attorneyId, selected, callEnded]);

  // ---- what the rest of the front end is told ----

  useEffect(() => {
    callActions.setCallState({ live: anyCallLive, reportOpen: report !== null || callbackOpen });
  }, [callActions, anyCallLive, report, callbackOpen]);
  useEffect(() => {
    callActions.setOnline(online);
  }, [callActions, online]);
  useEffect(() => () => callActions.setOnline(null), [callActions]);

  const wasLive = useRef(false);
  useEffect(() => {
    if (wasLive.current === anyCallLive) return;
    wasLive.current = anyCallLive;
    call('SetCallActive', anyCallLive).catch(() => undefined);
  }, [anyCallLive]);
  // A forced sign-out can take the console away mid-call; the window must not stay unclosable.
  useEffect(
    () => () => {
      if (wasLive.current) call('SetCallActive', false).catch(() => undefined);
    },
    [],
  );

  // ---- organisation settings, once per verified session ----

  const settingsFor = useRef<string | null>(null);
  useEffect(() => {
    if (!verified || settingsFor.current === sessionKey) return;
    settingsFor.current = sessionKey;
    const at = sessionKey;
    call<unknown>('GetConsultantPanelTones').then(
      (answer) => {
        if (sessionAt.current === at) setTones(readTones(answer));
      },
      () => undefined,
    );
    call<unknown>('GetConsultantInactivitySettings').then(
      (answer) => {
        if (sessionAt.current === at) setInactivity(readInactivitySettings(answer));
      },
      () => undefined,
    );
  }, [verified, sessionKey]);

  // ---- idle sign-out ----

  const { signOut } = session;
  useInactivity(online && !selected && !credentials && !callbackOpen, inactivity, {
    toast,
    playWarning: () => sounds().playWarning(latest.current.tones.logoutWarning),
    stopWarning: () => sounds().stopWarning(),
    expire: () => {
      call('NotifyConsultantSessionExpiry')
        .catch(() => undefined)
        .finally(() => signOut());
    },
  });

  // ---- a sign-out (or another attorney) starts from nothing ----

  const [resetFor, setResetFor] = useState(sessionKey);
  if (resetFor !== sessionKey) {
    setResetFor(sessionKey);
    setOnlineState(false);
    setAssignments([]);
    setRecentMissed([]);
    setHandled(new Set());
    setSelected(null);
    setCredentials(null);
    setCallStartedAt(null);
    setMemberJoined(false);
    setContexts({});
    setCallEnded(false);
    setTones({ incomingCall: '', logoutWarning: '' });
    setInactivity(null);
    setReminderOpen(false);
    setAccepting(false);
    setCallbackPresenceState(null);
  }
  useEffect(() => {
    if (sessionKey) return;
    stopHeartbeat();
    lastEndedCallId.current = null;
    contextsAsked.current.clear();
    pollFailures.current = 0;
    alarmRaised.current = false;
    autoOnlineFor.current = null;
    settingsFor.current = null;
  }, [sessionKey, stopHeartbeat]);

  const value = useMemo<ConsoleValue>(
    () => ({
      online,
      assignments,
      ringing,
      nextCall,
      handled,
      selected,
      credentials,
      callStartedAt,
      memberJoined,
      cameraOn,
      microphoneOn,
      contexts,
      report,
      callEnded,
      live,
      recentMissed,
      callbackOpen,
      goOnline,
      goOffline,
      accept,
      decline,
      dismiss,
      switchTo,
      endCall,
      setCameraOn,
      setMicrophoneOn,
      memberJoinedNotice,
      reportFiled,
      setCallbackPresence,
      refetchContext,
    }),
    [
      online,
      assignments,
      ringing,
      nextCall,
      handled,
      selected,
      credentials,
      callStartedAt,
      memberJoined,
      cameraOn,
      microphoneOn,
      contexts,
      report,
      callEnded,
      live,
      recentMissed,
      callbackOpen,
      goOnline,
      goOffline,
      accept,
      decline,
      dismiss,
      switchTo,
      endCall,
      memberJoinedNotice,
      reportFiled,
      setCallbackPresence,
      refetchContext,
    ],
  );

  return (
    <ConsoleContext.Provider value={value}>
      {children}
      <Modal
        opened={reminderOpen}
        onClose={() => setReminderOpen(false)}
        title="Warning?"
        centered
        data-testid="devices-reminder"
      >
        <Text size="sm">{DEVICES_REMINDER}</Text>
        <Button mt="md" fullWidth onClick={() => setReminderOpen(false)}>
          OK
        </Button>
      </Modal>
    </ConsoleContext.Provider>
  );
}
