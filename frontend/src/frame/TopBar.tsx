import { ActionIcon, Button, Text, Title, Tooltip } from '@mantine/core';
import { IconHelpCircle, IconRefresh } from '@tabler/icons-react';
import { useEffect, useState } from 'react';
import { OnlineSwitch } from '../console/OnlineSwitch';
import { Bell } from '../notifications/Bell';
import { useNavigation } from '../session/navigation';
import { useSession } from '../session/SessionProvider';
import { ThemeToggle } from '../theme/ThemeToggle';
import { firstName, greetingFor } from './greeting';
import { PROFILE_SUBTITLE, PROFILE_TITLE, screenInfo } from './screens';
import { UserAvatar } from './UserAvatar';
import classes from './Frame.module.css';

function Greeting() {
  const { profile, email } = useSession();
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = window.setInterval(() => setNow(new Date()), 60_000);
    return () => window.clearInterval(timer);
  }, []);
  return (
    <Text size="sm" className={classes.greeting} data-testid="greeting">
      {greetingFor(now)}, <b>{firstName(profile?.displayName ?? '', email)}</b>
    </Text>
  );
}

export function TopBar({
  helpOpen,
  notificationsOpen,
  onRefresh,
  onToggleHelp,
  onToggleNotifications,
  onCloseNotifications,
}: {
  helpOpen: boolean;
  notificationsOpen: boolean;
  onRefresh: () => void;
  onToggleHelp: () => void;
  onToggleNotifications: () => void;
  onCloseNotifications: () => void;
}) {
  const { orgName } = useSession();
  const { screen, profileOpen } = useNavigation();
  const info = screenInfo(screen);
  const title = profileOpen ? PROFILE_TITLE : info.label;
  const subtitle = profileOpen ? PROFILE_SUBTITLE : info.subtitle;
  return (
    <div className={classes.topBar}>
      <div className={classes.titleBlock}>
        <Title order={1} className={classes.screenTitle} data-testid="screen-title">
          {title}
        </Title>
        <Text size="xs" c="dimmed" truncate data-testid="screen-subtitle">
          {subtitle}
        </Text>
      </div>
      <Greeting />
      <div className={classes.actions}>
        <OnlineSwitch />
        {info.isLog && !profileOpen && (
          <Button
            variant="default"
            size="sm"
            leftSection={<IconRefresh size={16} aria-hidden="true" />}
            onClick={onRefresh}
            data-testid="refresh-logs"
          >
            Refresh
          </Button>
        )}
        <Bell
          open={notificationsOpen}
          onToggle={onToggleNotifications}
          onClose={onCloseNotifications}
        />
        <Tooltip label="Help for this screen">
          <ActionIcon
            variant={helpOpen ? 'light' : 'subtle'}
            color={helpOpen ? 'brand' : 'gray'}
            size="lg"
            onClick={onToggleHelp}
            aria-label="Help for this screen"
            aria-pressed={helpOpen}
            data-testid="help-toggle"
          >
            <IconHelpCircle size={20} stroke={1.75} aria-hidden="true" />
          </ActionIcon>
        </Tooltip>
        <Tooltip label="Toggle theme">
          <ThemeToggle />
        </Tooltip>
        <span className={classes.separator} aria-hidden="true" />
        <UserAvatar />
        {orgName && (
          <Tooltip label={orgName}>
            <Text size="sm" fw={600} maw={200} truncate data-testid="org-name" tabIndex={0}>
              {orgName}
            </Text>
          </Tooltip>
        )}
      </div>
    </div>
  );
}
