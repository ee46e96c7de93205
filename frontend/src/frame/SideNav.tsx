import {
  ActionIcon,
  Badge,
  VisuallyHidden,
  Image,
  NavLink,
  Popover,
  Text,
  Tooltip,
  UnstyledButton,
} from '@mantine/core';
import {
  IconAdjustmentsHorizontal,
  IconBook2,
  IconLayoutSidebarLeftCollapse,
  IconLayoutSidebarLeftExpand,
  IconLogout,
  IconSettings,
  IconUserCircle,
} from '@tabler/icons-react';
import { useRef, useState } from 'react';
import type { CSSProperties, ReactElement } from 'react';
import { useChat } from '../chat/ChatProvider';
import { useCallStatus } from '../session/callState';
import { useNavigation } from '../session/navigation';
import { useSession } from '../session/SessionProvider';
import { AppSettingsDialog } from '../settings/AppSettingsDialog';
import { useTheme } from '../theme/colorScheme';
import { UpdateNav } from '../updates/UpdateNav';
import { unreadBadge } from './greeting';
import { SCREEN_ICONS } from './icons';
import { SCREENS, type ScreenInfo } from './screens';
import { UserAvatar } from './UserAvatar';
import { useUserManual } from './useUserManual';
import classes from './Frame.module.css';

/** In the collapsed rail the label moves into a tooltip beside the item. */
function RailTooltip({
  label,
  collapsed,
  children,
}: {
  label: string;
  collapsed: boolean;
  children: ReactElement;
}) {
  return (
    <Tooltip label={label} position="right" disabled={!collapsed} openDelay={0}>
      {children}
    </Tooltip>
  );
}

/** One action of the settings menu. */
function MenuAction({
  icon,
  label,
  onClick,
  disabled = false,
  testId,
}: {
  icon: ReactElement;
  label: string;
  onClick: () => void;
  disabled?: boolean;
  testId: string;
}) {
  return (
    <UnstyledButton
      className={classes.menuAction}
      onClick={onClick}
      disabled={disabled}
      data-disabled={disabled || undefined}
      data-testid={testId}
    >
      {icon}
      <span>{label}</span>
    </UnstyledButton>
  );
}

/**
 * "Settings": the user, their queue state once the console has told it, and the account actions.
 * A popover rather than a menu, since it holds the user's details as well as actions.
 */
function SettingsMenu({ collapsed }: { collapsed: boolean }) {
  const { email, toast } = useSession();
  const { setProfileOpen } = useNavigation();
  const { online } = useCallStatus();
  const manual = useUserManual(toast);
  const [open, setOpen] = useState(false);
  const [appSettingsOpen, setAppSettingsOpen] = useState(false);
  const settingsButton = useRef<HTMLButtonElement>(null);
  const closeAppSettings = () => {
    setAppSettingsOpen(false);
    // The menu item that opened the dialog closed with the menu: the focus goes to its button.
    settingsButton.current?.focus();
  };
  const act = (action: () => void) => () => {
    setOpen(false);
    action();
  };

  return (
    <>
      <Popover
        opened={open}
        onChange={setOpen}
        position="right-end"
        offset={12}
        width={272}
        shadow="lg"
        radius="md"
        closeOnEscape
        trapFocus
        withinPortal={false}
      >
        <Popover.Target>
          <Tooltip label="Settings" position="right" disabled={!collapsed || open} openDelay={0}>
            <NavLink
              ref={settingsButton}
              component="button"
              label={collapsed ? undefined : 'Settings'}
              aria-label="Settings"
              aria-expanded={open}
              onClick={() => setOpen((o) => !o)}
              leftSection={<IconSettings size={20} stroke={1.75} aria-hidden="true" />}
              className={classes.navItem}
              data-collapsed={collapsed || undefined}
              data-testid="settings-button"
            />
          </Tooltip>
        </Popover.Target>
        <Popover.Dropdown className={classes.menu} aria-label="Settings" role="dialog">
          <div className={classes.menuUser}>
            <UserAvatar size={40} />
            <div className={classes.menuUserText}>
              <Text size="sm" fw={600} truncate>
                {email || 'Attorney'}
              </Text>
              {online !== null && (
                <Text size="xs" c="dimmed" data-testid="menu-online-state">
                  <span className={classes.presenceDot} data-online={online || undefined} />
                  {online ? 'Online · in queue' : 'Offline'}
                </Text>
              )}
            </div>
          </div>
          <div className={classes.menuActions}>
            <MenuAction
              icon={<IconUserCircle size={18} aria-hidden="true" />}
              label="Profile"
              onClick={act(() => setProfileOpen(true))}
              testId="menu-profile"
            />
            <MenuAction
              icon={<IconAdjustmentsHorizontal size={18} aria-hidden="true" />}
              label="Application settings"
              onClick={act(() => setAppSettingsOpen(true))}
              testId="menu-app-settings"
            />
            {manual.offered && (
              <MenuAction
                icon={<IconBook2 size={18} aria-hidden="true" />}
                label={manual.saving ? 'Downloading the user manual…' : 'User manual'}
                onClick={() => void manual.save()}
                disabled={manual.saving}
                testId="menu-user-manual"
              />
            )}
          </div>
        </Popover.Dropdown>
      </Popover>
      <AppSettingsDialog opened={appSettingsOpen} onClose={closeAppSettings} />
    </>
  );
}

export function SideNav({ onNavigate }: { onNavigate: (screen: ScreenInfo) => void }) {
  const { logout, version } = useSession();
  const { theme } = useTheme();
  const { navCollapsed: collapsed, screen, profileOpen, setNavCollapsed } = useNavigation();
  const CollapseIcon = collapsed ? IconLayoutSidebarLeftExpand : IconLayoutSidebarLeftCollapse;
  const collapseLabel = collapsed ? 'Expand menu' : 'Collapse menu';
  const { unreadTotal: unread } = useChat();

  return (
    <nav
      aria-label="Main navigation"
      className={classes.nav}
      data-collapsed={collapsed || undefined}
    >
      <div className={classes.brand}>
        {collapsed ? (
          <Image
            src={theme === 'dark' ? '/quorvel-icon-dark.png' : '/quorvel-icon-light.png'}
            alt="Quorvel"
            className={classes.icon}
          />
        ) : (
          <Image
            src={theme === 'dark' ? '/quorvel-wordmark-dark.png' : '/quorvel-wordmark-light.png'}
            alt="Quorvel"
            className={classes.wordmark}
          />
        )}
        <Tooltip label={collapseLabel} position="right">
          <ActionIcon
            variant="subtle"
            color="gray"
            size="lg"
            onClick={() => setNavCollapsed(!collapsed)}
            aria-label={collapseLabel}
            className={classes.collapse}
            data-testid="nav-collapse"
          >
            <CollapseIcon size={20} stroke={1.75} aria-hidden="true" />
          </ActionIcon>
        </Tooltip>
      </div>
      <div className={classes.items}>
        {SCREENS.map((s) => {
          const Icon = SCREEN_ICONS[s.key];
          const active = screen === s.key && !profileOpen;
          const tint = {
            '--qrv-icon': s.iconColour,
            '--qrv-icon-dark': s.iconColourDark,
          } as CSSProperties;
          const badge =
            s.key === 'teamChat' && unread > 0 ? (
              <Badge size="sm" color="red.9" circle={unread < 10}>
                {unreadBadge(unread)}
                <VisuallyHidden> unread</VisuallyHidden>
              </Badge>
            ) : undefined;
          return (
            <RailTooltip key={s.key} label={s.label} collapsed={collapsed}>
              <NavLink
                component="button"
                active={active}
                aria-current={active ? 'page' : undefined}
                label={collapsed ? undefined : s.label}
                // The visible label (and the unread count) name the item; collapsed, only this.
                aria-label={collapsed ? s.label : undefined}
                onClick={() => onNavigate(s)}
                leftSection={
                  <span className={classes.iconTile} style={tint}>
                    <Icon size={18} stroke={1.9} aria-hidden="true" />
                  </span>
                }
                rightSection={collapsed ? undefined : badge}
                className={classes.navItem}
                data-collapsed={collapsed || undefined}
                data-testid={`nav-${s.key}`}
              />
            </RailTooltip>
          );
        })}
      </div>
      <div className={classes.navFooter}>
        <UpdateNav
          collapsed={collapsed}
          versionText={version?.display ?? null}
          itemClassName={classes.navItem}
        />
        <SettingsMenu collapsed={collapsed} />
        <RailTooltip label="Logout" collapsed={collapsed}>
          <NavLink
            component="button"
            label={collapsed ? undefined : 'Logout'}
            aria-label="Logout"
            onClick={logout}
            leftSection={<IconLogout size={20} stroke={1.75} aria-hidden="true" />}
            className={`${classes.navItem} ${classes.logout}`}
            data-collapsed={collapsed || undefined}
            data-testid="logout-button"
          />
        </RailTooltip>
      </div>
    </nav>
  );
}
