// The frame's own style sheets, loaded with its chunk; the overlay pieces come before the modal
// built on them.
import '@mantine/core/styles/Overlay.css';
import '@mantine/core/styles/ModalBase.css';
import '@mantine/core/styles/Modal.css';
import '@mantine/core/styles/Popover.css';
import '@mantine/core/styles/Tooltip.css';
import '@mantine/core/styles/AppShell.css';
import '@mantine/core/styles/Avatar.css';
import '@mantine/core/styles/NavLink.css';
import '@mantine/core/styles/ScrollArea.css';
import { AppShell, Text, Title } from '@mantine/core';
import { IconAlertTriangle, IconMapPinOff, IconWifiOff } from '@tabler/icons-react';
import { Suspense, lazy, useEffect, useState } from 'react';
import type { CSSProperties, ComponentType } from 'react';
import { ChatAlertToast, ChatDrawer, ChatFooterButton, ChatScreen } from '../chat/ChatChrome';
import { CallbackProvider } from '../callback/CallbackProvider';
import { ChatProvider, useChatActions } from '../chat/ChatProvider';
import { FloatingCallWindow } from '../callLayout/FloatingCallWindow';
import { ConsoleProvider } from '../console/ConsoleProvider';
import { DashboardScreen } from '../console/DashboardScreen';
import { IncomingCallPopup } from '../console/IncomingCallPopup';
import { LockScreen } from '../lock/LockScreen';
import { CallbackHistoryScreen } from '../logs/callbackHistory/CallbackHistoryScreen';
import { CancelCallsScreen } from '../logs/cancelCalls/CancelCallsScreen';
import { GlobalIncidentsScreen } from '../logs/globalIncidents/GlobalIncidentsScreen';
import { MyCallsScreen } from '../logs/myCalls/MyCallsScreen';
import { FooterStats } from '../notifications/FooterStats';
import { FrameNotifications } from '../notifications/NotificationsProvider';
import { useCallStatus } from '../session/callState';
import { useReachable } from '../session/ConnectivityProvider';
import { useNavigation } from '../session/navigation';
import { useSession } from '../session/SessionProvider';
import { VersionText } from '../signin/VersionText';
import { UpdateProvider } from '../updates/UpdateProvider';
import { VoiceLineProvider } from '../voice/VoiceLineProvider';
import {
  NoJurisdictionContext,
  useFocusRefresh,
  useNarrowCollapse,
  useNoJurisdiction,
} from './checks';
import { SCREEN_ICONS } from './icons';
import {
  PROFILE_TITLE,
  SCREENS,
  screenInfo,
  type ScreenInfo,
  type ScreenKey,
  type ScreenProps,
} from './screens';
import { SideNav } from './SideNav';
import { TopBar } from './TopBar';
import classes from './Frame.module.css';

export const OFFLINE_BANNER =
  'No internet connection — changes won’t be saved until you reconnect.';
export const NO_JURISDICTION_BANNER =
  'No jurisdiction assigned — you won’t receive calls. Ask your admin to assign you one.';

export type BannerKind = 'offline' | 'calls-alarm' | 'no-jurisdiction';

/** The one banner to show, by precedence, or null. */
export function pickBanner(state: {
  connectivity: boolean;
  callsAlarm: string;
  noJurisdiction: boolean;
}): { kind: BannerKind; text: string } | null {
  if (!state.connectivity) return { kind: 'offline', text: OFFLINE_BANNER };
  if (state.callsAlarm) return { kind: 'calls-alarm', text: state.callsAlarm };
  if (state.noJurisdiction) return { kind: 'no-jurisdiction', text: NO_JURISDICTION_BANNER };
  return null;
}

const BANNER_ICONS = {
  offline: IconWifiOff,
  'calls-alarm': IconAlertTriangle,
  'no-jurisdiction': IconMapPinOff,
} as const;

function Banner({ noJurisdiction }: { noJurisdiction: boolean }) {
  const connectivity = useReachable();
  const { callsAlarm } = useCallStatus();
  const banner = pickBanner({ connectivity, callsAlarm, noJurisdiction });
  if (!banner) return null;
  const Icon = BANNER_ICONS[banner.kind];
  return (
    <div
      className={classes.banner}
      data-kind={banner.kind}
      role="alert"
      data-testid={`banner-${banner.kind}`}
    >
      <Icon size={18} stroke={2} aria-hidden="true" className={classes.bannerIcon} />
      <span>{banner.text}</span>
    </div>
  );
}

function Clock() {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = window.setInterval(() => setNow(new Date()), 30_000);
    return () => window.clearInterval(timer);
  }, []);
  const date = now.toLocaleDateString(undefined, {
    weekday: 'short',
    month: 'short',
    day: 'numeric',
  });
  const time = now.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
  return (
    <Text size="xs" c="dimmed" title={date} data-testid="footer-clock">
      <span className={classes.clockTime}>{time}</span> · {date}
    </Text>
  );
}

/** A screen of the main area whose content is not built yet. */
function emptyScreen(info: ScreenInfo): ComponentType<ScreenProps> {
  const Icon = SCREEN_ICONS[info.key];
  const tint = {
    '--qrv-icon': info.iconColour,
    '--qrv-icon-dark': info.iconColourDark,
  } as CSSProperties;
  function EmptyScreen({ visible }: ScreenProps) {
    return (
      <section
        aria-label={info.label}
        hidden={!visible}
        className={classes.screen}
        data-testid={`screen-${info.key}`}
      >
        <div className={classes.emptyState}>
          <span className={classes.emptyIcon} style={tint}>
            <Icon size={30} stroke={1.6} aria-hidden="true" />
          </span>
          <Title order={2} className={classes.emptyTitle}>
            {info.label}
          </Title>
          <Text size="sm" c="dimmed">
            {info.subtitle}
          </Text>
        </div>
      </section>
    );
  }
  return EmptyScreen;
}

/** What fills the main area for each screen. */
const SCREEN_CONTENT: Record<ScreenKey, ComponentType<ScreenProps>> = {
  ...(Object.fromEntries(SCREENS.map((info) => [info.key, emptyScreen(info)])) as Record<
    ScreenKey,
    ComponentType<ScreenProps>
  >),
  dashboard: DashboardScreen,
  callHistory: MyCallsScreen,
  cancelLogs: CancelCallsScreen,
  callbackHistory: CallbackHistoryScreen,
  globalIncidentLog: GlobalIncidentsScreen,
  teamChat: ChatScreen,
};

const ProfileScreen = lazy(() => import('../profile/ProfileScreen'));
const HelpPanel = lazy(() => import('../guide/HelpPanel'));

function ProfileLoading() {
  return (
    <Text size="sm" c="dimmed" role="status">
      Loading…
    </Text>
  );
}

const NAV_WIDTH = { expanded: 256, collapsed: 76 } as const;
const HELP_WIDTH = 320;

/** The frame around every screen while signed in, and the lock screen that covers it. */
export function Frame() {
  const { verified } = useSession();
  return (
    <ChatProvider verified={verified}>
      <ConsoleProvider>
        <VoiceLineProvider>
          <CallbackProvider>
            <UpdateProvider>
              <Shell />
            </UpdateProvider>
            <LockScreen />
          </CallbackProvider>
        </VoiceLineProvider>
      </ConsoleProvider>
    </ChatProvider>
  );
}

/** Inert while the lock screen covers it. */
function Shell() {
  const { signedIn, verified, locked, version, setProfile } = useSession();
  const noJurisdiction = useNoJurisdiction(verified);
  const { screen, profileOpen, navCollapsed, setScreen, setProfileOpen, setNavCollapsed } =
    useNavigation();
  useFocusRefresh(signedIn);
  useNarrowCollapse(() => setNavCollapsed(true, false));
  const [resetSignals, setResetSignals] = useState<Partial<Record<ScreenKey, number>>>({});
  const [refreshSignal, setRefreshSignal] = useState(0);
  const [helpOpen, setHelpOpen] = useState(false);
  const [notificationsOpen, setNotificationsOpen] = useState(false);
  const chat = useChatActions();

  const navigate = (target: ScreenInfo) => {
    setScreen(target.key);
    if (target.key === 'teamChat') chat.closeDrawer();
    if (target.resetOnNavigate) {
      setResetSignals((prev) => ({ ...prev, [target.key]: (prev[target.key] ?? 0) + 1 }));
    }
  };

  return (
    <FrameNotifications
      noJurisdiction={noJurisdiction}
      refreshSignal={refreshSignal}
      openScreen={(key) => navigate(screenInfo(key))}
    >
      <AppShell
        layout="alt"
        header={{ height: 68 }}
        footer={{ height: 36 }}
        navbar={{ width: navCollapsed ? NAV_WIDTH.collapsed : NAV_WIDTH.expanded, breakpoint: 0 }}
        aside={{
          width: HELP_WIDTH,
          breakpoint: 0,
          collapsed: { desktop: !helpOpen, mobile: !helpOpen },
        }}
        className={classes.shell}
        inert={locked}
        data-testid="frame"
      >
        <AppShell.Navbar className={classes.navbar}>
          <SideNav onNavigate={navigate} />
        </AppShell.Navbar>
        <AppShell.Header className={classes.header}>
          <TopBar
            helpOpen={helpOpen}
            notificationsOpen={notificationsOpen}
            onRefresh={() => setRefreshSignal((n) => n + 1)}
            onToggleHelp={() => {
              setNotificationsOpen(false);
              setHelpOpen((open) => !open);
            }}
            onToggleNotifications={() => {
              setHelpOpen(false);
              setNotificationsOpen((open) => !open);
            }}
            onCloseNotifications={() => setNotificationsOpen(false)}
          />
        </AppShell.Header>
        <AppShell.Main className={classes.main}>
          <Banner noJurisdiction={noJurisdiction} />
          <NoJurisdictionContext.Provider value={noJurisdiction}>
            <div className={classes.content}>
              {profileOpen && (
                <section aria-label={PROFILE_TITLE} data-testid="screen-profile">
                  <Suspense fallback={<ProfileLoading />}>
                    <ProfileScreen onBack={() => setProfileOpen(false)} onSummary={setProfile} />
                  </Suspense>
                </section>
              )}
              {SCREENS.map((info) => {
                const Content = SCREEN_CONTENT[info.key];
                return (
                  <Content
                    key={info.key}
                    visible={!profileOpen && screen === info.key}
                    resetSignal={resetSignals[info.key] ?? 0}
                    refreshSignal={refreshSignal}
                  />
                );
              })}
            </div>
          </NoJurisdictionContext.Provider>
        </AppShell.Main>
        <AppShell.Aside
          className={classes.help}
          aria-label="Help for this screen"
          data-testid={helpOpen ? 'help-panel' : undefined}
        >
          {helpOpen && (
            <Suspense fallback={<ProfileLoading />}>
              <HelpPanel onClose={() => setHelpOpen(false)} />
            </Suspense>
          )}
        </AppShell.Aside>
        <AppShell.Footer className={classes.footer}>
          <Text size="xs" c="dimmed">
            {version && <VersionText display={version.display} />}
          </Text>
          <div className={classes.footerRight}>
            <FooterStats />
            <ChatFooterButton />
            <Clock />
          </div>
        </AppShell.Footer>
        <ChatDrawer />
        <ChatAlertToast />
        <FloatingCallWindow />
        <IncomingCallPopup />
      </AppShell>
    </FrameNotifications>
  );
}
