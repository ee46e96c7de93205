import {
  ActionIcon,
  Alert,
  Avatar,
  Box,
  Button,
  Group,
  Image,
  Menu,
  Modal,
  NavLink,
  Paper,
  ScrollArea,
  Stack,
  Text,
  Title,
  Tooltip,
  UnstyledButton,
} from '@mantine/core';
import { useEffect, useState } from 'react';
import type { ComponentType } from 'react';
import { call } from '../shared/backend';
import { avatarBackground, initials } from '../shared/format';
import { classifyAndReport } from '../shared/report';
import { ThemeToggle } from '../shared/ThemeToggle';
import { useTheme } from '../shared/theme';
import { useSession } from '../session/SessionProvider';
import { asRecord, str } from '../session/types';
import { VersionText } from '../signin/VersionText';
import { useFocusRefresh, useNarrowCollapse, useNoJurisdiction } from './checks';
import { firstName, greetingFor } from './greeting';
import {
  PROFILE_SUBTITLE,
  PROFILE_TITLE,
  SCREENS,
  screenInfo,
  type ScreenInfo,
  type ScreenKey,
  type ScreenProps,
} from './screens';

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
      {time} · {date}
    </Text>
  );
}

function UserAvatar({ size = 32 }: { size?: number }) {
  const { profile, email } = useSession();
  const name = profile?.displayName || email || 'Attorney';
  if (profile?.photoUrl)
    return <Avatar src={profile.photoUrl} alt={name} size={size} radius="xl" />;
  return (
    <Avatar
      size={size}
      radius="xl"
      alt={name}
      styles={{ placeholder: { background: avatarBackground(name), color: '#fff' } }}
    >
      {initials(name)}
    </Avatar>
  );
}

function useUserManual() {
  const { toast } = useSession();
  const [saving, setSaving] = useState(false);
  const save = async () => {
    if (saving) return;
    setSaving(true);
    try {
      const path = str(asRecord(await call<unknown>('SaveUserManual'))?.path);
      if (path) {
        toast(`User manual saved to ${path}`, 'success', 7000);
        call('OpenSavedFile', path).catch(() => undefined);
      }
    } catch (err) {
      const shown = classifyAndReport(err, {
        what: 'saving the user manual',
        where: 'help.manual',
      });
      toast(shown.message, 'error', 6000);
    } finally {
      setSaving(false);
    }
  };
  return { saving, save };
}

function SideNav({ onNavigate }: { onNavigate: (screen: ScreenInfo) => void }) {
  const session = useSession();
  const { theme } = useTheme();
  const { navCollapsed: collapsed, screen, profileOpen, email } = session;
  const manual = useUserManual();
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [appSettingsOpen, setAppSettingsOpen] = useState(false);

  return (
    <Box
      component="nav"
      aria-label="Main navigation"
      w={collapsed ? 72 : 240}
      p="sm"
      style={{
        borderRight: '1px solid var(--mantine-color-default-border)',
        display: 'flex',
        flexDirection: 'column',
        gap: 8,
        flexShrink: 0,
      }}
    >
      <Group justify={collapsed ? 'center' : 'space-between'} wrap="nowrap" gap={4}>
        {collapsed ? (
          <Image
            src={theme === 'dark' ? '/quorvel-mark-dark.png' : '/quorvel-mark-light.png'}
            alt="Quorvel"
            h={28}
            w={28}
            fit="contain"
          />
        ) : (
          <Image
            src={theme === 'dark' ? '/quorvel-wordmark-dark.png' : '/quorvel-wordmark-light.png'}
            alt="Quorvel"
            h={28}
            w="auto"
            fit="contain"
          />
        )}
        <ActionIcon
          variant="subtle"
          onClick={() => session.setNavCollapsed(!collapsed)}
          aria-label={collapsed ? 'Expand menu' : 'Collapse menu'}
          title={collapsed ? 'Expand menu' : 'Collapse menu'}
          data-testid="nav-collapse"
        >
          <span aria-hidden="true">{collapsed ? '»' : '«'}</span>
        </ActionIcon>
      </Group>
      <Stack gap={2} style={{ flex: 1 }}>
        {SCREENS.map((s) => (
          <NavLink
            key={s.key}
            component="button"
            active={screen === s.key && !profileOpen}
            aria-current={screen === s.key && !profileOpen ? 'page' : undefined}
            label={collapsed ? undefined : s.label}
            aria-label={s.label}
            title={s.label}
            onClick={() => onNavigate(s)}
            data-testid={`nav-${s.key}`}
            leftSection={
              <Box
                aria-hidden="true"
                w={12}
                h={12}
                style={{ borderRadius: 3, background: s.iconColour }}
              />
            }
          />
        ))}
      </Stack>
      <Menu
        opened={settingsOpen}
        onChange={setSettingsOpen}
        position="right-end"
        closeOnEscape
        withinPortal
      >
        <Menu.Target>
          <Button variant="subtle" justify="flex-start" data-testid="settings-button">
            {collapsed ? <span aria-label="Settings">⚙</span> : 'Settings'}
          </Button>
        </Menu.Target>
        <Menu.Dropdown>
          <Group gap="sm" p="xs" wrap="nowrap">
            <UserAvatar />
            <div>
              <Text size="sm" fw={600}>
                {email || 'Attorney'}
              </Text>
              <Text size="xs" c="dimmed">
                Offline
              </Text>
            </div>
          </Group>
          <Menu.Divider />
          <Menu.Item onClick={() => session.setProfileOpen(true)} data-testid="menu-profile">
            Profile
          </Menu.Item>
          <Menu.Item onClick={() => setAppSettingsOpen(true)} data-testid="menu-app-settings">
            Application settings
          </Menu.Item>
          <Menu.Item
            onClick={() => void manual.save()}
            disabled={manual.saving}
            closeMenuOnClick={false}
            data-testid="menu-user-manual"
          >
            {manual.saving ? 'Downloading the user manual…' : 'User manual'}
          </Menu.Item>
        </Menu.Dropdown>
      </Menu>
      <Button variant="light" color="red" onClick={session.logout} data-testid="logout-button">
        {collapsed ? <span aria-label="Logout">⎋</span> : 'Logout'}
      </Button>
      <Modal
        opened={appSettingsOpen}
        onClose={() => setAppSettingsOpen(false)}
        title="Application settings"
        data-testid="app-settings"
      >
        {null}
      </Modal>
    </Box>
  );
}

function TopBar({ onRefresh, onToggleHelp }: { onRefresh: () => void; onToggleHelp: () => void }) {
  const { screen, profileOpen, profile, email, orgName } = useSession();
  const info = screenInfo(screen);
  const title = profileOpen ? PROFILE_TITLE : info.label;
  const subtitle = profileOpen ? PROFILE_SUBTITLE : info.subtitle;
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = window.setInterval(() => setNow(new Date()), 60_000);
    return () => window.clearInterval(timer);
  }, []);
  return (
    <Group
      component="header"
      justify="space-between"
      wrap="nowrap"
      px="md"
      py="sm"
      style={{ borderBottom: '1px solid var(--mantine-color-default-border)' }}
    >
      <Group gap="xl" wrap="nowrap">
        <div>
          <Title order={1} size="h4" data-testid="screen-title">
            {title}
          </Title>
          <Text size="xs" c="dimmed" data-testid="screen-subtitle">
            {subtitle}
          </Text>
        </div>
        <Text size="sm" data-testid="greeting">
          {greetingFor(now)}, <b>{firstName(profile?.displayName ?? '', email)}</b>
        </Text>
      </Group>
      <Group gap="xs" wrap="nowrap">
        {info.isLog && !profileOpen && (
          <Button variant="default" size="xs" onClick={onRefresh} data-testid="refresh-logs">
            Refresh
          </Button>
        )}
        <ActionIcon
          variant="subtle"
          size="lg"
          onClick={onToggleHelp}
          aria-label="Help for this screen"
          title="Help for this screen"
          data-testid="help-toggle"
        >
          <span aria-hidden="true">?</span>
        </ActionIcon>
        <ThemeToggle />
        <UserAvatar />
        {orgName && (
          <Tooltip label={orgName}>
            <Text size="sm" fw={600} maw={200} truncate data-testid="org-name">
              {orgName}
            </Text>
          </Tooltip>
        )}
      </Group>
    </Group>
  );
}

/** A screen of the main area whose content is not built yet: its title is in the top bar. */
function emptyScreen(info: ScreenInfo): ComponentType<ScreenProps> {
  function EmptyScreen({ visible }: ScreenProps) {
    return (
      <Box
        component="section"
        aria-label={info.label}
        hidden={!visible}
        data-testid={`screen-${info.key}`}
      />
    );
  }
  return EmptyScreen;
}

/** What fills the main area for each screen. */
const SCREEN_CONTENT: Record<ScreenKey, ComponentType<ScreenProps>> = Object.fromEntries(
  SCREENS.map((info) => [info.key, emptyScreen(info)]),
) as Record<ScreenKey, ComponentType<ScreenProps>>;

/** The frame around every screen while signed in. */
export function Frame() {
  const session = useSession();
  const { screen, profileOpen, verified, signedIn, connectivity, callsAlarm, version } = session;
  const noJurisdiction = useNoJurisdiction(verified);
  useFocusRefresh(signedIn);
  const { setNavCollapsed } = session;
  useNarrowCollapse(() => setNavCollapsed(true, false));
  const [resetSignals, setResetSignals] = useState<Partial<Record<ScreenKey, number>>>({});
  const [refreshSignal, setRefreshSignal] = useState(0);
  const [helpOpen, setHelpOpen] = useState(false);
  const banner = pickBanner({ connectivity, callsAlarm, noJurisdiction });

  const navigate = (target: ScreenInfo) => {
    session.setScreen(target.key);
    if (target.resetOnNavigate) {
      setResetSignals((prev) => ({ ...prev, [target.key]: (prev[target.key] ?? 0) + 1 }));
    }
  };

  return (
    <Box style={{ display: 'flex', flexDirection: 'column', height: '100vh' }}>
      {banner && (
        <Alert
          color={banner.kind === 'no-jurisdiction' ? 'yellow' : 'red'}
          variant="filled"
          radius={0}
          role="alert"
          data-testid={`banner-${banner.kind}`}
        >
          {banner.text}
        </Alert>
      )}
      <Box style={{ display: 'flex', flex: 1, minHeight: 0 }}>
        <SideNav onNavigate={navigate} />
        <Box
          component="main"
          style={{ flex: 1, display: 'flex', flexDirection: 'column', minWidth: 0 }}
        >
          <TopBar
            onRefresh={() => setRefreshSignal((n) => n + 1)}
            onToggleHelp={() => setHelpOpen((open) => !open)}
          />
          <Box style={{ display: 'flex', flex: 1, minHeight: 0 }}>
            <ScrollArea style={{ flex: 1 }} p="md">
              {profileOpen && (
                <Box component="section" aria-label={PROFILE_TITLE} data-testid="screen-profile" />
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
            </ScrollArea>
            {helpOpen && (
              <Paper
                component="aside"
                aria-label="Help for this screen"
                w={320}
                p="md"
                radius={0}
                withBorder
                data-testid="help-panel"
              >
                <Group justify="space-between">
                  <Title order={2} size="h5">
                    Help: {profileOpen ? PROFILE_TITLE : screenInfo(screen).label}
                  </Title>
                  <UnstyledButton aria-label="Close help" onClick={() => setHelpOpen(false)}>
                    ×
                  </UnstyledButton>
                </Group>
              </Paper>
            )}
          </Box>
        </Box>
      </Box>
      <Group
        component="footer"
        justify="space-between"
        px="md"
        py={6}
        style={{ borderTop: '1px solid var(--mantine-color-default-border)' }}
      >
        <Text size="xs" c="dimmed">
          {version && <VersionText display={version.display} />}
        </Text>
        <Clock />
      </Group>
    </Box>
  );
}
