import { ActionIcon, Popover, Tooltip } from '@mantine/core';
import { IconBell } from '@tabler/icons-react';
import { useState } from 'react';
import { unreadBadge } from '../frame/greeting';
import { bellTitle } from './model';
import { NotificationsPanel } from './NotificationsPanel';
import { useNotifications } from './NotificationsProvider';
import classes from './Notifications.module.css';

/**
 * The bell in the top bar and the panel it opens. The frame owns whether the panel is open, so
 * that the help panel and this one never show together.
 */
export function Bell({
  open,
  onToggle,
  onClose,
}: {
  open: boolean;
  /** A press on the bell. */
  onToggle(): void;
  onClose(): void;
}) {
  const { unread } = useNotifications();
  // Relative times count from the press that opened the panel, so they hold still while it shows.
  const [openedAt, setOpenedAt] = useState(() => Date.now());
  const title = bellTitle(unread);
  return (
    <Popover
      opened={open}
      onChange={(next) => {
        if (!next) onClose();
      }}
      position="bottom-end"
      offset={10}
      width={400}
      shadow="lg"
      radius="lg"
      closeOnEscape
      trapFocus
      returnFocus
      withinPortal={false}
    >
      <Popover.Target>
        <Tooltip label={title} disabled={open}>
          <ActionIcon
            variant={open ? 'light' : 'subtle'}
            color={open ? 'brand' : 'gray'}
            size="lg"
            aria-label={title}
            onClick={() => {
              setOpenedAt(Date.now());
              onToggle();
            }}
            className={classes.bell}
            data-testid="notifications-bell"
          >
            <IconBell size={20} stroke={1.75} aria-hidden="true" />
            {unread > 0 && (
              <span className={classes.badge} aria-hidden="true" data-testid="notifications-badge">
                {unreadBadge(unread)}
              </span>
            )}
          </ActionIcon>
        </Tooltip>
      </Popover.Target>
      <Popover.Dropdown
        className={classes.panel}
        aria-labelledby="notifications-heading"
        data-testid="notifications-panel"
      >
        <NotificationsPanel now={openedAt} onClose={onClose} />
      </Popover.Dropdown>
    </Popover>
  );
}
