// Today's figures and the notification feed for the footer and the bell, and what the user does
// with the feed (read, dismiss, follow an item's action). The feed's read and dismissed keys are
// kept per attorney in local storage.

import { createContext, useCallback, useContext, useMemo, useState } from 'react';
import type { ReactNode } from 'react';
import { useConsole } from '../console/context';
import { callsNotice, type CallsNotice } from '../console/rules';
import type { ScreenKey } from '../frame/screens';
import { useCallStatus } from '../session/callState';
import { useSession } from '../session/SessionProvider';
import { notificationStateKey, readKey, writeKey } from '../shared/storage';
import {
  EMPTY_FEED,
  buildBanners,
  buildFeed,
  dismissKey,
  markRead,
  readMemory,
  type Banner,
  type DailyStats,
  type NotificationAction,
  type NotificationItem,
  type NotificationMemory,
} from './model';
import { useDailyStats } from './useDailyStats';

export interface NotificationsValue {
  stats: DailyStats;
  items: readonly NotificationItem[];
  banners: readonly Banner[];
  unread: number;
  markAllRead(): void;
  markRead(key: string): void;
  dismiss(key: string): void;
  run(action: NotificationAction): void;
  /** Works today out again (after a list failed to load). */
  retry(): void;
}

const NotificationsContext = createContext<NotificationsValue | null>(null);

export function useNotifications(): NotificationsValue {
  const value = useContext(NotificationsContext);
  if (!value) throw new Error('useNotifications is used outside NotificationsProvider');
  return value;
}

const loadMemory = (attorneyId: string): NotificationMemory =>
  readMemory(readKey(notificationStateKey(attorneyId)));

/** The attorney's read and dismissed keys: loaded when the attorney changes, stored on each change. */
function useMemory(attorneyId: string) {
  const [held, setHeld] = useState(() => ({ owner: attorneyId, memory: loadMemory(attorneyId) }));
  if (held.owner !== attorneyId) setHeld({ owner: attorneyId, memory: loadMemory(attorneyId) });
  const update = useCallback(
    (change: (memory: NotificationMemory) => NotificationMemory) => {
      const next = change(held.memory);
      if (next === held.memory) return;
      writeKey(notificationStateKey(attorneyId), JSON.stringify(next));
      setHeld({ owner: attorneyId, memory: next });
    },
    [attorneyId, held],
  );
  return [held.memory, update] as const;
}

export interface NotificationsInputs {
  /** Signed in and verified: nothing is worked out or shown otherwise. */
  active: boolean;
  attorneyId: string;
  noJurisdiction: boolean;
  callsNotice: CallsNotice | null;
  online: boolean | null;
  missedCount: number;
  refreshSignal: number;
  openScreen(screen: ScreenKey): void;
  goOnline(): void;
}

export function NotificationsProvider({
  children,
  ...inputs
}: NotificationsInputs & { children: ReactNode }) {
  const { active, attorneyId, noJurisdiction, online, openScreen, goOnline } = inputs;
  const { day, retry } = useDailyStats(inputs);
  const [memory, updateMemory] = useMemory(attorneyId);
  const feed = useMemo(
    () => (active ? buildFeed(day.sources, memory) : EMPTY_FEED),
    [active, day.sources, memory],
  );
  const notice = inputs.callsNotice;
  const banners = useMemo(
    () => (active ? buildBanners({ noJurisdiction, callsNotice: notice, online }) : []),
    [active, noJurisdiction, notice, online],
  );

  const value = useMemo<NotificationsValue>(
    () => ({
      stats: day.stats,
      items: feed.items,
      banners,
      unread: feed.unread,
      markAllRead: () =>
        updateMemory((m) =>
          markRead(
            m,
            feed.items.map((item) => item.key),
          ),
        ),
      markRead: (key) => updateMemory((m) => markRead(m, [key])),
      dismiss: (key) => updateMemory((m) => dismissKey(m, key)),
      run: (action) => (action.kind === 'open' ? openScreen(action.screen) : goOnline()),
      retry,
    }),
    [day.stats, feed, banners, updateMemory, openScreen, goOnline, retry],
  );
  return <NotificationsContext.Provider value={value}>{children}</NotificationsContext.Provider>;
}

/** The provider fed from the session, the console and the frame. */
export function FrameNotifications({
  noJurisdiction,
  refreshSignal,
  openScreen,
  children,
}: {
  noJurisdiction: boolean;
  refreshSignal: number;
  openScreen(screen: ScreenKey): void;
  children: ReactNode;
}) {
  const { signedIn, verified, attorneyId, callsStatus } = useSession();
  const { online } = useCallStatus();
  const { recentMissed, goOnline } = useConsole();
  const notice = useMemo(() => callsNotice(callsStatus), [callsStatus]);
  const startOnline = useCallback(() => void goOnline(), [goOnline]);
  return (
    <NotificationsProvider
      active={signedIn && verified}
      attorneyId={attorneyId}
      noJurisdiction={noJurisdiction}
      callsNotice={notice}
      online={online}
      missedCount={recentMissed.length}
      refreshSignal={refreshSignal}
      openScreen={openScreen}
      goOnline={startOnline}
    >
      {children}
    </NotificationsProvider>
  );
}
