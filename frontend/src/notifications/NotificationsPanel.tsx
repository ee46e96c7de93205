import { Anchor, Button, Text } from '@mantine/core';
import { IconChecks } from '@tabler/icons-react';
import { useRef } from 'react';
import {
  panelSubtitle,
  relativeTime,
  type Banner,
  type NotificationItem,
  type Severity,
} from './model';
import { useNotifications } from './NotificationsProvider';
import classes from './Notifications.module.css';

const SEVERITY_NAME: Record<Severity, string> = {
  critical: 'Critical',
  warning: 'Warning',
  info: 'Information',
};

function SeverityDot({ severity }: { severity: Severity }) {
  return (
    <span
      className={classes.dot}
      data-severity={severity}
      role="img"
      aria-label={SEVERITY_NAME[severity]}
    />
  );
}

function BannerRow({ banner, onAction }: { banner: Banner; onAction(): void }) {
  return (
    <div
      className={classes.banner}
      data-severity={banner.severity}
      data-key={banner.key}
      data-testid="notification-banner"
    >
      <SeverityDot severity={banner.severity} />
      <div className={classes.text}>
        <Text size="sm" fw={600} className={classes.title}>
          {banner.title}
        </Text>
        <Text size="sm" className={classes.body}>
          {banner.body}
        </Text>
        {banner.action && banner.actionLabel && (
          <Anchor
            component="button"
            type="button"
            size="sm"
            fw={600}
            onClick={onAction}
            className={classes.bannerAction}
          >
            {banner.actionLabel}
          </Anchor>
        )}
      </div>
    </div>
  );
}

function ItemRow({
  item,
  now,
  onAction,
  onDismiss,
}: {
  item: NotificationItem;
  now: number;
  onAction(): void;
  onDismiss(): void;
}) {
  const when = relativeTime(item.time, now);
  return (
    <li
      className={classes.item}
      data-read={item.read || undefined}
      data-severity={item.severity}
      data-key={item.key}
      data-testid="notification-item"
    >
      <SeverityDot severity={item.severity} />
      <div className={classes.text}>
        <div className={classes.itemHead}>
          <Text size="sm" className={classes.title}>
            {item.title}
          </Text>
          {when && (
            <Text size="xs" className={classes.time} component="span">
              {when}
            </Text>
          )}
        </div>
        <Text size="sm" className={classes.body}>
          {item.body}
        </Text>
        <div className={classes.itemActions}>
          <Anchor component="button" type="button" size="sm" fw={600} onClick={onAction}>
            {item.actionLabel}
          </Anchor>
          <Button
            variant="subtle"
            color="gray"
            size="compact-xs"
            onClick={onDismiss}
            aria-label={`Dismiss: ${item.title}`}
          >
            Dismiss
          </Button>
        </div>
      </div>
    </li>
  );
}

/** The panel's content: what needs the attorney now, newest and most urgent first. */
export function NotificationsPanel({ now, onClose }: { now: number; onClose(): void }) {
  const { items, banners, unread, markAllRead, markRead, dismiss, run } = useNotifications();
  const heading = useRef<HTMLHeadingElement>(null);
  // The pressed control goes with its item (or with the last unread one): the focus stays in the
  // panel instead of falling back to the page.
  const keepFocus = () => heading.current?.focus();

  return (
    <>
      <div className={classes.head}>
        <div>
          <h2
            id="notifications-heading"
            ref={heading}
            tabIndex={-1}
            data-autofocus
            className={classes.heading}
          >
            Notifications
          </h2>
          <Text size="xs" className={classes.subtitle} data-testid="notifications-subtitle">
            {panelSubtitle(unread)}
          </Text>
        </div>
        {unread > 0 && (
          <Button
            variant="subtle"
            size="compact-sm"
            leftSection={<IconChecks size={16} aria-hidden="true" />}
            onClick={() => {
              markAllRead();
              keepFocus();
            }}
          >
            Mark all as read
          </Button>
        )}
      </div>
      <div className={classes.scroll}>
        {banners.length > 0 && (
          <div className={classes.banners}>
            {banners.map((banner) => (
              <BannerRow
                key={banner.key}
                banner={banner}
                onAction={() => {
                  if (banner.action) run(banner.action);
                  onClose();
                }}
              />
            ))}
          </div>
        )}
        {items.length === 0 && banners.length === 0 && (
          <div className={classes.empty} data-testid="notifications-empty">
            <Text fw={600}>You are all caught up</Text>
            <Text size="sm" className={classes.body}>
              Unfiled reports, missed consults and call-backs show up here.
            </Text>
          </div>
        )}
        {items.length > 0 && (
          <ul className={classes.items}>
            {items.map((item) => (
              <ItemRow
                key={item.key}
                item={item}
                now={now}
                onAction={() => {
                  markRead(item.key);
                  run(item.action);
                  onClose();
                }}
                onDismiss={() => {
                  dismiss(item.key);
                  keepFocus();
                }}
              />
            ))}
          </ul>
        )}
      </div>
    </>
  );
}
