// The video room behind the call panel: joining, keeping the room through network drops,
// waiting for a member who dropped out, the camera's fallback to audio, and captions. The room's
// handlers outlive renders, so the room's own bookkeeping lives in refs; what the panel shows
// lives in state.

import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from 'react';
import type { VideoCredentials } from '../calls/records';
import { call } from '../shared/backend';
import { errorText, makeReference, withReference } from '../shared/errors';
import { logEvent } from '../shared/log';
import { classifyAndReport, report } from '../shared/report';
import {
  AUDIO_ONLY_BUSY,
  AUDIO_ONLY_OTHER,
  MediaAcquireError,
  captionLanguageOf,
  clipCaption,
  failureDetails,
  mediaFailureKind,
} from './media';
import {
  openRoom,
  type Room,
  type RoomHandlers,
  type RoomPublisher,
  type RoomStream,
  type RoomSubscriber,
} from './room';

export const MEMBER_GRACE_MS = 35_000;
export const REJOIN_WINDOW_MS = 30_000;
export const REJOIN_DELAY_MS = 3_000;
export const CAPTION_MS = 6_000;

export const RECONNECTING = 'Reconnecting…';
export const MEMBER_RECONNECTING = 'Member reconnecting…';
export const LOST_CONNECTION = 'Lost connection to the call';
export const MEMBER_ENDED = 'The member ended the call';
export const MEMBER_LOST = 'The member lost connection';

export type VideoStatus = 'idle' | 'connecting' | 'connected' | 'error';

export interface VideoRoomOptions {
  credentials: VideoCredentials | null;
  cameraOn: boolean;
  microphoneOn: boolean;
  captionLanguage: string;
  onDisconnected(): void;
  onMemberJoined(): void;
  memberBox: RefObject<HTMLDivElement | null>;
  ownBox: RefObject<HTMLDivElement | null>;
}

export interface VideoRoomView {
  status: VideoStatus;
  error: string;
  memberPresent: boolean;
  label: string | null;
  caption: string | null;
  audioOnlyNotice: string;
  retryAllowed: boolean;
  retry(): void;
}

/** The text of the status badge. */
export function statusText(
  view: Pick<VideoRoomView, 'status' | 'label' | 'memberPresent' | 'error'>,
) {
  if (view.label !== null) return view.label;
  switch (view.status) {
    case 'connected':
      return view.memberPresent ? 'Connected' : 'Waiting for member…';
    case 'connecting':
      return 'Connecting…';
    case 'error':
      return view.error || 'Error';
    default:
      return 'Idle';
  }
}

/** One run of joining; superseded runs are told by `cancelled` and drop their results. */
interface Join {
  cancelled: boolean;
  credentials: VideoCredentials;
  room: Room | null;
  publisher: RoomPublisher | null;
  subscriber: RoomSubscriber | null;
  subscribed: RoomStream | null;
  /** Member streams the room announced, by id, besides the one shown. */
  streams: Map<string, RoomStream>;
  ownStreamId: string;
  translationId: string;
}

const ENDING_REASONS = new Set(['clientDisconnected', 'forceDisconnected']);

function secureCaptureFailure(): Error | null {
  if (!window.isSecureContext) {
    return new Error('camera and microphone capture needs a secure page, and this one is not');
  }
  if (typeof navigator.mediaDevices?.getUserMedia !== 'function') {
    return new Error('this browser offers no camera and microphone capture');
  }
  return null;
}

function emptyBox(box: HTMLElement | null): void {
  box?.replaceChildren();
}

/** The adapter's element fills its box; the panel's tests and end-to-end tests find it by id. */
function fitElement(element: HTMLElement | null, testId: string, cover: boolean): void {
  if (!element) return;
  if (cover) {
    Object.assign(element.style, {
      position: 'absolute',
      top: '0',
      left: '0',
      width: '100%',
      height: '100%',
      margin: '0',
    });
  }
  const video = element instanceof HTMLVideoElement ? element : element.querySelector('video');
  video?.setAttribute('data-testid', testId);
}

export function useVideoRoom(options: VideoRoomOptions): VideoRoomView {
  const [status, setStatus] = useState<VideoStatus>('idle');
  const [error, setError] = useState('');
  const [memberPresent, setMemberPresent] = useState(false);
  const [label, setLabel] = useState<string | null>(null);
  const [caption, setCaption] = useState<string | null>(null);
  const [audioOnlyNotice, setAudioOnlyNotice] = useState('');
  const [retryAllowed, setRetryAllowed] = useState(false);
  const [attempt, setAttempt] = useState(0);

  // The latest props, for handlers that outlive the render that made them.
  const props = useRef(options);
  useEffect(() => {
    props.current = options;
  });

  const current = useRef<Join | null>(null);
  const rejoining = useRef(false);
  const rejoinDeadline = useRef<number | null>(null);
  const lastCredentials = useRef<VideoCredentials | null>(null);
  const graceTimer = useRef<number | undefined>(undefined);
  const rejoinTimer = useRef<number | undefined>(undefined);
  const captionTimer = useRef<number | undefined>(undefined);
  /** Raised with every caption, so a slow translation cannot replace a newer caption. */
  const captionSeq = useRef(0);

  const clearCaption = useCallback(() => {
    window.clearTimeout(captionTimer.current);
    captionTimer.current = undefined;
    captionSeq.current += 1;
    setCaption(null);
  }, []);

  /** Lets go of everything the join holds. Events of its room are ignored from now on. */
  const release = useCallback(
    (join: Join) => {
      join.cancelled = true;
      if (current.current === join) current.current = null;
      window.clearTimeout(graceTimer.current);
      graceTimer.current = undefined;
      clearCaption();
      if (join.translationId !== '') {
        call('UnregisterTranslation', join.translationId).catch(() => undefined);
        join.translationId = '';
      }
      join.ownStreamId = '';
      const { room, publisher, subscriber } = join;
      const quietly = (step: () => void) => {
        try {
          step();
        } catch {
          // Each step stands on its own; a room that is half gone is still let go of.
        }
      };
      if (room && subscriber) quietly(() => room.unsubscribe(subscriber));
      if (room && publisher) quietly(() => room.unpublish(publisher));
      if (publisher) quietly(() => publisher.destroy());
      if (room) quietly(() => room.disconnect());
      join.room = null;
      join.publisher = null;
      join.subscriber = null;
      join.subscribed = null;
      join.streams.clear();
      emptyBox(props.current.memberBox.current);
      emptyBox(props.current.ownBox.current);
      setMemberPresent(false);
    },
    [clearCaption],
  );

  /** Ends the room, showing `message` when given and telling the console when asked to. */
  const tearDown = useCallback(
    (join: Join, message: string | null, notify: boolean) => {
      release(join);
      if (notify) setLabel(null);
      if (message !== null) {
        setError(message);
        setStatus('error');
      } else {
        setStatus('idle');
      }
      if (notify) props.current.onDisconnected();
    },
    [release],
  );

  /** Schedules a fresh join of the same room; false when the rejoin window has passed. */
  const scheduleRejoin = useCallback(
    (join: Join, reason: string): boolean => {
      const now = Date.now();
      rejoinDeadline.current ??= now + REJOIN_WINDOW_MS;
      const msLeft = rejoinDeadline.current - now;
      if (msLeft <= 0) return false;
      rejoining.current = true;
      setLabel(RECONNECTING);
      logEvent('WARN', 'video.rejoin.scheduled', { reason, msLeft });
      tearDown(join, null, false);
      window.clearTimeout(rejoinTimer.current);
      rejoinTimer.current = window.setTimeout(() => setAttempt((n) => n + 1), REJOIN_DELAY_MS);
      return true;
    },
    [tearDown],
  );

  const showCaption = useCallback(async (join: Join, raw: string, lang: string) => {
    const mine = captionLanguageOf(props.current.captionLanguage);
    const seq = ++captionSeq.current;
    const text = clipCaption(raw);
    let shown = text;
    if (lang !== mine) {
      try {
        const translated = await call<unknown>('TranslateText', text, lang, mine);
        if (typeof translated === 'string' && translated.trim() !== '') {
          shown = clipCaption(translated);
        }
      } catch {
        // The caption stays in the language it came in.
      }
    }
    if (join.cancelled || seq !== captionSeq.current) return;
    setCaption(shown);
    window.clearTimeout(captionTimer.current);
    captionTimer.current = window.setTimeout(() => {
      captionTimer.current = undefined;
      setCaption(null);
    }, CAPTION_MS);
  }, []);

  const subscribeMember = useCallback((join: Join, stream: RoomStream) => {
    const room = join.room;
    const box = props.current.memberBox.current;
    if (!room || !box) return;
    const failed = (err: unknown) => {
      if (join.cancelled) return;
      const classified = classifyAndReport(err, { what: 'the video call', where: 'video.session' });
      setError(classified.message);
      setStatus('error');
    };
    try {
      const subscriber = room.subscribe(stream, box, (err) => {
        if (err) failed(err);
      });
      join.subscriber = subscriber;
      join.subscribed = stream;
      fitElement(subscriber.element, 'member-video', true);
    } catch (err) {
      failed(err);
      return;
    }
    setMemberPresent(true);
    props.current.onMemberJoined();
  }, []);

  const handlersFor = useCallback(
    (join: Join): RoomHandlers => {
      const live = () => !join.cancelled;
      const sessionId = join.credentials.sessionId;
      return {
        sessionReconnecting() {
          if (!live()) return;
          logEvent('WARN', 'video.session.reconnecting', { sessionId });
          setLabel(RECONNECTING);
        },
        sessionReconnected() {
          if (!live()) return;
          logEvent('INFO', 'video.session.reconnected', { sessionId });
          setLabel(null);
        },
        sessionDisconnected(given) {
          if (!live()) return;
          const reason = given || 'unknown';
          const byUs = reason === 'clientDisconnected';
          logEvent(byUs ? 'INFO' : 'WARN', 'video.session.disconnected', { reason, sessionId });
          if (!byUs && scheduleRejoin(join, reason)) return;
          logEvent('WARN', 'video.rejoin.gave_up', { reason });
          tearDown(join, given ? `Disconnected: ${given}` : 'Disconnected', true);
        },
        asrSignal(data) {
          if (!live()) return;
          let value: unknown;
          try {
            value = JSON.parse(data);
          } catch {
            return;
          }
          if (typeof value !== 'object' || value === null) return;
          const { text, streamId, lang } = value as Record<string, unknown>;
          if (typeof text !== 'string' || text.trim() === '') return;
          if (typeof streamId === 'string' && streamId !== '' && streamId === join.ownStreamId) {
            return;
          }
          const language =
            typeof lang === 'string' && lang.trim() !== '' ? lang.trim().toLowerCase() : 'en';
          void showCaption(join, text, language);
        },
        streamCreated(stream) {
          if (!live()) return;
          window.clearTimeout(graceTimer.current);
          graceTimer.current = undefined;
          setLabel(null);
          logEvent('INFO', 'video.stream.created', { streamId: stream.streamId });
          if (join.subscribed) {
            join.streams.set(stream.streamId, stream);
            return;
          }
          subscribeMember(join, stream);
        },
        streamDestroyed(stream, reason) {
          if (!live()) return;
          if (join.subscribed?.streamId !== stream.streamId) {
            // A stream that was never shown (an older connection of the member's) going away
            // changes nothing on screen.
            join.streams.delete(stream.streamId);
            return;
          }
          const room = join.room;
          const subscriber = join.subscriber;
          try {
            if (room && subscriber) room.unsubscribe(subscriber);
          } catch {
            // The stream is gone either way.
          }
          join.subscriber = null;
          join.subscribed = null;
          emptyBox(props.current.memberBox.current);
          setMemberPresent(false);
          const waiting = join.streams.values().next();
          if (!waiting.done) {
            // The member is already back on another connection: show that one.
            join.streams.delete(waiting.value.streamId);
            subscribeMember(join, waiting.value);
            return;
          }
          const ending = ENDING_REASONS.has(reason);
          logEvent('WARN', 'video.stream.destroyed', { reason, ending });
          if (ending) {
            tearDown(join, MEMBER_ENDED, true);
            return;
          }
          setLabel(MEMBER_RECONNECTING);
          window.clearTimeout(graceTimer.current);
          graceTimer.current = window.setTimeout(() => {
            graceTimer.current = undefined;
            if (!live()) return;
            logEvent('WARN', 'video.member.rejoin.timeout', { reason, graceMs: MEMBER_GRACE_MS });
            tearDown(join, MEMBER_LOST, true);
          }, MEMBER_GRACE_MS);
        },
      };
    },
    [scheduleRejoin, showCaption, subscribeMember, tearDown],
  );

  /** The camera and microphone; the microphone alone when the camera cannot start. */
  const startPublisher = useCallback(async (join: Join, room: Room): Promise<RoomPublisher> => {
    const box = props.current.ownBox.current;
    if (!box) throw new Error('the video panel has no place for the camera');
    const { cameraOn, microphoneOn } = props.current;
    try {
      return await room.initPublisher(box, {
        publishVideo: cameraOn,
        publishAudio: microphoneOn,
        mirror: true,
        audioOnly: false,
      });
    } catch (videoError) {
      if (join.cancelled) throw videoError;
      let publisher: RoomPublisher;
      try {
        publisher = await room.initPublisher(box, {
          publishVideo: false,
          publishAudio: props.current.microphoneOn,
          mirror: true,
          audioOnly: true,
        });
      } catch (audioError) {
        throw new MediaAcquireError(mediaFailureKind(audioError), videoError, audioError);
      }
      const kind = mediaFailureKind(videoError);
      if (!join.cancelled) {
        setAudioOnlyNotice(kind === 'busy' ? AUDIO_ONLY_BUSY : AUDIO_ONLY_OTHER);
        logEvent('WARN', 'video.publisher.audio_only', {
          kind,
          error: failureDetails(videoError),
        });
      }
      return publisher;
    }
  }, []);

  const failed = useCallback(
    (join: Join, err: unknown) => {
      const wasRejoin = rejoining.current;
      logEvent('ERROR', 'video.connect.failed', { error: errorText(err), rejoining: wasRejoin });
      if (wasRejoin) {
        if (scheduleRejoin(join, 'connect_failed')) return;
        logEvent('WARN', 'video.rejoin.gave_up', { error: errorText(err) });
        tearDown(join, LOST_CONNECTION, true);
        return;
      }
      // Nothing of a failed join stays open (the camera least of all).
      release(join);
      if (err instanceof MediaAcquireError) {
        const details = {
          kind: err.kind,
          video: failureDetails(err.videoError),
          audio: failureDetails(err.audioError),
        };
        logEvent('ERROR', 'video.media.failed', details);
        const reference = makeReference();
        const shown = withReference(err.message, reference);
        report(`${err.kind}: ${JSON.stringify(details)}`, {
          reference,
          kind: `media_${err.kind}`,
          where: 'video.publisher',
          what: 'your camera and microphone',
          shown,
        });
        setError(shown);
        setRetryAllowed(true);
        setStatus('error');
        return;
      }
      const classified = classifyAndReport(err, { what: 'the video call', where: 'video.connect' });
      setError(classified.message);
      setStatus('error');
    },
    [release, scheduleRejoin, tearDown],
  );

  const join = useCallback(
    (credentials: VideoCredentials): Join => {
      const job: Join = {
        cancelled: false,
        credentials,
        room: null,
        publisher: null,
        subscriber: null,
        subscribed: null,
        streams: new Map(),
        ownStreamId: '',
        translationId: '',
      };
      current.current = job;
      // A rejoin keeps saying that it reconnects until it has.
      if (!rejoining.current) setLabel(null);
      setRetryAllowed(false);
      setAudioOnlyNotice('');
      setError('');
      setStatus('connecting');

      const preflight = secureCaptureFailure();
      if (preflight) {
        const classified = classifyAndReport(preflight, {
          what: 'starting your camera and microphone',
          where: 'video.preflight',
        });
        setError(classified.message);
        setStatus('error');
        return job;
      }

      void (async () => {
        try {
          emptyBox(props.current.memberBox.current);
          emptyBox(props.current.ownBox.current);
          const room = await openRoom(credentials, handlersFor(job));
          if (job.cancelled) {
            room.disconnect();
            return;
          }
          job.room = room;

          const publisher = await startPublisher(job, room);
          if (job.cancelled) {
            publisher.destroy();
            return;
          }
          job.publisher = publisher;
          fitElement(publisher.element, 'own-video', true);

          await room.connect(credentials.token);
          if (job.cancelled) return;
          await room.publish(publisher);
          if (job.cancelled) return;

          job.ownStreamId = publisher.streamId;
          const language = captionLanguageOf(props.current.captionLanguage);
          try {
            const id = await call<unknown>(
              'RegisterTranslation',
              credentials.sessionId,
              job.ownStreamId,
              language,
            );
            if (typeof id === 'string' && id !== '') {
              if (job.cancelled) call('UnregisterTranslation', id).catch(() => undefined);
              else job.translationId = id;
            }
          } catch {
            // Captions are a help, not a condition of the call.
          }
          if (job.cancelled) return;

          const wasRejoin = rejoining.current;
          rejoining.current = false;
          rejoinDeadline.current = null;
          setStatus('connected');
          setLabel(null);
          logEvent('INFO', wasRejoin ? 'video.rejoined' : 'video.connected', {
            sessionId: credentials.sessionId,
          });
        } catch (err) {
          if (!job.cancelled) failed(job, err);
        }
      })();
      return job;
    },
    [failed, handlersFor, startPublisher],
  );

  // Joined again only when the credentials' values change, not for a fresh object of the same.
  const given = options.credentials;
  const present = given !== null;
  const apiKey = given?.apiKey ?? '';
  const sessionId = given?.sessionId ?? '';
  const token = given?.token ?? '';
  const credentials = useMemo(
    () => (present ? { apiKey, sessionId, token } : null),
    [present, apiKey, sessionId, token],
  );
  useEffect(() => {
    if (lastCredentials.current !== credentials) {
      // Another call (or none): a rejoin of the previous room is no longer wanted.
      lastCredentials.current = credentials;
      window.clearTimeout(rejoinTimer.current);
      rejoining.current = false;
      rejoinDeadline.current = null;
    }
    if (!credentials) return undefined;
    const job = join(credentials);
    // The console changed the call or closed the panel itself, so it is not told that the room
    // went: after a switch that would end the next call.
    return () => tearDown(job, null, false);
    // A raised attempt counter means a fresh join of the same credentials.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [credentials, attempt, join, tearDown]);

  useEffect(
    () => () => {
      window.clearTimeout(rejoinTimer.current);
      window.clearTimeout(graceTimer.current);
      window.clearTimeout(captionTimer.current);
    },
    [],
  );

  const { cameraOn, microphoneOn } = options;
  useEffect(() => {
    try {
      current.current?.publisher?.publishVideo(cameraOn);
    } catch {
      // The switch shows the wish; a camera that refuses keeps the call going.
    }
  }, [cameraOn]);
  useEffect(() => {
    try {
      current.current?.publisher?.publishAudio(microphoneOn);
    } catch {
      // As above.
    }
  }, [microphoneOn]);

  const retry = useCallback(() => {
    logEvent('INFO', 'video.media.retry', {});
    setRetryAllowed(false);
    setAttempt((n) => n + 1);
  }, []);

  return { status, error, memberPresent, label, caption, audioOnlyNotice, retryAllowed, retry };
}
