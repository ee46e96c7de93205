import { callColours } from '../theme/palette';
import { Button, Tooltip } from '@mantine/core';
import {
  IconChevronDown,
  IconChevronUp,
  IconArrowBackUp,
  IconMicrophone,
  IconMicrophoneOff,
  IconPhoneOff,
  IconVideo,
  IconVideoOff,
} from '@tabler/icons-react';
import { Suspense, lazy, useCallback, useEffect, useRef, useState } from 'react';
import type {
  KeyboardEvent as ReactKeyboardEvent,
  PointerEvent as ReactPointerEvent,
  ReactNode,
  RefObject,
} from 'react';
import { useCallbackWorkflowIfAny } from '../callback/context';
import { callbackMemberName } from '../callback/rules';
import { VoiceBody } from '../callback/VoiceBody';
import { memberName } from '../calls/display';
import { useConsole } from '../console/context';
import type { ScreenKey } from '../frame/screens';
import { useNavigation } from '../session/navigation';
import { useSession } from '../session/SessionProvider';
import { formatTimer } from '../shared/format';
import { useCallAnchor } from './anchor';
import { EndCallDialog } from './EndCallDialog';
import { anchoredAt, clampMoved, fallbackCorner, viewport, type Point } from './placement';
import { useNow } from './useNow';
import classes from './FloatingCallWindow.module.css';

const VideoPanel = lazy(() => import('../video/VideoPanel'));

/** A re-measure after layout settles (fonts, the form card, a collapsing side bar). */
const SETTLE_MS = 250;
const KEY_STEP = 16;
const KEY_STEP_LARGE = 64;

/**
 * The live call over every screen: header with the member and timer, then the video and its
 * controls, or a call-back's hang-up. Rendered once by the frame; it shows itself while a call is
 * live. The header drags it; the grip moves it with the arrow keys.
 */
export function FloatingCallWindow() {
  const consoleValue = useConsole();
  const { live, selected, credentials, endCall, contexts, callStartedAt } = consoleValue;
  const { profile } = useSession();
  const callback = useCallbackWorkflowIfAny();
  const [endRequested, setEndRequested] = useState(false);
  // Where the user last dragged it; kept across calls for the rest of the run.
  const [dragged, setDragged] = useState<Point | null>(null);

  const name = memberName(selected, selected ? contexts[selected.callId] : null, 'strip');

  // The request is dropped with the call, not left to pop up over the next one.
  const endWanted = endRequested && (selected !== null || credentials !== null);
  if (endRequested && !endWanted) setEndRequested(false);

  // A call-back's call shows while its timer runs (a video call, when both, keeps the window).
  const callbackRow = callback?.open ?? null;
  const callbackHome = callback?.origin ?? null;
  const callbackStartedAt = callback?.timerStartedAt ?? null;
  const audio =
    !live && callbackRow && callbackHome && callbackStartedAt !== null
      ? { row: callbackRow, home: callbackHome, startedAt: callbackStartedAt }
      : null;

  return (
    <>
      {audio && (
        <CallWindow
          key={`callback:${audio.row.callId}:${audio.startedAt}`}
          label="Ongoing audio call"
          name={callbackMemberName(audio.row, contexts[audio.row.callId])}
          startedAt={audio.startedAt}
          home={audio.home}
          dragged={dragged}
          onDragged={setDragged}
        >
          <VoiceBody running onHangUp={() => callback?.hangUp()} />
        </CallWindow>
      )}
      {live && (
        <CallWindow
          // A new call starts expanded.
          key={`${selected?.id ?? ''}:${callStartedAt ?? ''}`}
          label="Ongoing video call"
          name={name}
          startedAt={callStartedAt}
          home="dashboard"
          dragged={dragged}
          onDragged={setDragged}
        >
          <VideoBody
            name={name}
            profileLanguage={profile?.primaryLanguageTag ?? ''}
            onEnd={() => setEndRequested(true)}
          />
        </CallWindow>
      )}
      <EndCallDialog
        opened={endWanted}
        onKeep={() => setEndRequested(false)}
        onEnd={() => {
          setEndRequested(false);
          endCall('attorney_pressed_end');
        }}
      />
    </>
  );
}

/** The floating frame: placement, dragging, the header and a body that depends on the call. */
function CallWindow({
  label,
  name,
  startedAt,
  home,
  dragged,
  onDragged,
  children,
}: {
  label: string;
  name: string;
  /** When the call started (ms since the epoch), for the timer. */
  startedAt: number | null;
  /** The call's own screen, which "Go to the call screen" shows. */
  home: ScreenKey;
  dragged: Point | null;
  onDragged(p: Point): void;
  children: ReactNode;
}) {
  const nav = useNavigation();
  const [collapsed, setCollapsed] = useState(false);
  const now = useNow(true);
  const self = useRef<HTMLElement>(null);
  const anchored = useAnchoredPlace(dragged === null, self);

  const elapsed = startedAt === null ? 0 : (now - startedAt) / 1000;
  const onCallScreen = nav.screen === home && !nav.profileOpen;
  // A window made smaller since the drag still shows the header.
  const place = dragged ? clampMoved(dragged, viewport()) : anchored;

  const currentCorner = (): Point => {
    const rect = self.current?.getBoundingClientRect();
    if (place) return place;
    if (rect && rect.width > 0) return { x: rect.left, y: rect.top };
    return fallbackCorner(viewport());
  };

  const drag = useHeaderDrag(currentCorner, onDragged);
  const onGripKey = (event: ReactKeyboardEvent) => {
    const step = event.shiftKey ? KEY_STEP_LARGE : KEY_STEP;
    const moves: Record<string, [number, number]> = {
      ArrowLeft: [-step, 0],
      ArrowRight: [step, 0],
      ArrowUp: [0, -step],
      ArrowDown: [0, step],
    };
    const move = moves[event.key];
    if (!move) return;
    event.preventDefault();
    const from = currentCorner();
    onDragged(clampMoved({ x: from.x + move[0], y: from.y + move[1] }, viewport()));
  };

  const style = place ? { left: place.x, top: place.y } : undefined;
  return (
    <section
      ref={self}
      className={`${classes.window} ${place ? '' : classes.corner}`}
      style={style}
      aria-label={label}
      data-testid="call-window"
      data-collapsed={collapsed}
    >
      <header className={classes.header} {...drag}>
        <Tooltip label="Drag to move; arrow keys move it too">
          <button
            type="button"
            className={classes.grip}
            aria-label="Move the call window"
            onKeyDown={onGripKey}
            data-grip
          >
            ⠿
          </button>
        </Tooltip>
        <span className={classes.liveDot} aria-hidden="true" />
        <Tooltip label={name}>
          <span className={classes.name}>{name}</span>
        </Tooltip>
        <span className={classes.timer} aria-label="Call time">
          {formatTimer(elapsed)}
        </span>
        {!onCallScreen && (
          <Tooltip label="Go to the call screen">
            <button
              type="button"
              className={classes.headerButton}
              aria-label="Go to the call screen"
              onClick={() => nav.setScreen(home)}
            >
              <IconArrowBackUp size={16} aria-hidden="true" />
            </button>
          </Tooltip>
        )}
        <Tooltip label={collapsed ? 'Expand' : 'Collapse'}>
          <button
            type="button"
            className={classes.headerButton}
            aria-label={collapsed ? 'Expand' : 'Collapse'}
            aria-expanded={!collapsed}
            onClick={() => setCollapsed((v) => !v)}
          >
            {collapsed ? (
              <IconChevronUp size={16} aria-hidden="true" />
            ) : (
              <IconChevronDown size={16} aria-hidden="true" />
            )}
          </button>
        </Tooltip>
      </header>
      {/* Hidden, not removed, while collapsed: removing the panel would leave the call. */}
      <div className={classes.body} hidden={collapsed}>
        {children}
      </div>
    </section>
  );
}

/** The video call's body: the panel and its three controls. */
function VideoBody({
  name,
  profileLanguage,
  onEnd,
}: {
  name: string;
  profileLanguage: string;
  onEnd(): void;
}) {
  const c = useConsole();
  const { endCall, memberJoinedNotice } = c;
  const onDisconnected = useCallback(() => endCall('media_disconnected'), [endCall]);
  return (
    <>
      <div className={classes.video}>
        <Suspense fallback={<div className={classes.videoWait}>Connecting to {name}…</div>}>
          <VideoPanel
            credentials={c.credentials}
            cameraOn={c.cameraOn}
            microphoneOn={c.microphoneOn}
            captionLanguage={profileLanguage || 'en'}
            onDisconnected={onDisconnected}
            onMemberJoined={memberJoinedNotice}
          />
        </Suspense>
      </div>
      <div className={classes.controls}>
        <MediaToggle
          on={c.cameraOn}
          labels={['Cam On', 'Cam Off']}
          tips={['Turn camera off', 'Turn camera on']}
          icons={[
            <IconVideo key="on" size={16} aria-hidden="true" />,
            <IconVideoOff key="off" size={16} aria-hidden="true" />,
          ]}
          onToggle={() => c.setCameraOn(!c.cameraOn)}
        />
        <MediaToggle
          on={c.microphoneOn}
          labels={['Mic On', 'Mic Off']}
          tips={['Mute microphone', 'Unmute microphone']}
          icons={[
            <IconMicrophone key="on" size={16} aria-hidden="true" />,
            <IconMicrophoneOff key="off" size={16} aria-hidden="true" />,
          ]}
          onToggle={() => c.setMicrophoneOn(!c.microphoneOn)}
        />
        <Tooltip label="End the call">
          <Button
            size="compact-sm"
            color={callColours.end}
            className={classes.end}
            leftSection={<IconPhoneOff size={16} aria-hidden="true" />}
            onClick={onEnd}
          >
            End
          </Button>
        </Tooltip>
      </div>
    </>
  );
}

/**
 * The place over the call layout's left column while `enabled` (the user has not dragged the
 * window), or null for the default corner. Follows the column and the window as they resize, and
 * measures again shortly after anything else changes.
 */
function useAnchoredPlace(enabled: boolean, self: RefObject<HTMLElement | null>): Point | null {
  const column = useCallAnchor();
  const [place, setPlace] = useState<Point | null>(null);
  const measure = useCallback(() => {
    if (!column || !column.isConnected) {
      setPlace(null);
      return;
    }
    const rect = column.getBoundingClientRect();
    const height = self.current?.offsetHeight ?? 0;
    const next = anchoredAt({ x: rect.left, y: rect.top }, viewport(), height);
    setPlace((prev) => (prev && prev.x === next.x && prev.y === next.y ? prev : next));
  }, [column, self]);

  useEffect(() => {
    if (!enabled) return;
    // Measured once the layout of this render is done.
    const frame = window.requestAnimationFrame(measure);
    window.addEventListener('resize', measure);
    // The column scrolls with the page it is on.
    document.addEventListener('scroll', measure, { capture: true, passive: true });
    const observer = column ? new ResizeObserver(measure) : null;
    if (column) observer?.observe(column);
    return () => {
      window.cancelAnimationFrame(frame);
      window.removeEventListener('resize', measure);
      document.removeEventListener('scroll', measure, { capture: true });
      observer?.disconnect();
    };
  }, [enabled, measure, column]);

  // After every render (the window re-renders each second with its timer), once more when the
  // layout has settled: the column moves without resizing when the page around it changes.
  useEffect(() => {
    if (!enabled) return;
    const settle = window.setTimeout(measure, SETTLE_MS);
    return () => window.clearTimeout(settle);
  });

  return enabled && column ? place : null;
}

/** Pointer handlers for the header: a drag that follows the pointer, kept on screen. */
function useHeaderDrag(start: () => Point, onMove: (p: Point) => void) {
  const grab = useRef<{ pointerId: number; dx: number; dy: number } | null>(null);
  const savedSelect = useRef('');
  // A call that ends mid-drag must not leave the page unselectable.
  useEffect(
    () => () => {
      if (grab.current) document.body.style.userSelect = savedSelect.current;
    },
    [],
  );

  const finish = (event: ReactPointerEvent<HTMLElement>) => {
    if (!grab.current || grab.current.pointerId !== event.pointerId) return;
    grab.current = null;
    document.body.style.userSelect = savedSelect.current;
    if (event.currentTarget.hasPointerCapture?.(event.pointerId)) {
      event.currentTarget.releasePointerCapture(event.pointerId);
    }
  };

  return {
    onPointerDown(event: ReactPointerEvent<HTMLElement>) {
      if (event.button !== 0) return;
      // The header's buttons keep their clicks; the grip is a handle like the header itself.
      const target = event.target instanceof Element ? event.target : null;
      const control = target?.closest('button, a, input');
      if (control && !control.hasAttribute('data-grip')) return;
      const from = start();
      grab.current = {
        pointerId: event.pointerId,
        dx: event.clientX - from.x,
        dy: event.clientY - from.y,
      };
      event.currentTarget.setPointerCapture?.(event.pointerId);
      savedSelect.current = document.body.style.userSelect;
      document.body.style.userSelect = 'none';
      event.preventDefault();
    },
    onPointerMove(event: ReactPointerEvent<HTMLElement>) {
      const g = grab.current;
      if (!g || g.pointerId !== event.pointerId) return;
      onMove(clampMoved({ x: event.clientX - g.dx, y: event.clientY - g.dy }, viewport()));
    },
    onPointerUp: finish,
    onPointerCancel: finish,
  };
}

/** The camera or microphone switch: its label, tooltip and icon follow whether it is on. */
function MediaToggle({
  on,
  labels,
  tips,
  icons,
  onToggle,
}: {
  on: boolean;
  /** [when on, when off] */
  labels: [string, string];
  tips: [string, string];
  icons: [ReactNode, ReactNode];
  onToggle(): void;
}) {
  const pick = <T,>(pair: [T, T]): T => (on ? pair[0] : pair[1]);
  return (
    <Tooltip label={pick(tips)}>
      <Button
        size="compact-sm"
        variant={on ? 'filled' : 'default'}
        className={on ? classes.toggleOn : classes.toggleOff}
        aria-pressed={on}
        leftSection={pick(icons)}
        onClick={onToggle}
      >
        {pick(labels)}
      </Button>
    </Tooltip>
  );
}
