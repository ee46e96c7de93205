import { UnstyledButton } from '@mantine/core';
import { IconRefresh } from '@tabler/icons-react';
import { NONE } from '../shared/format';
import { hasUnknownFigure, type DailyStats } from './model';
import { useNotifications } from './NotificationsProvider';
import classes from './Notifications.module.css';

type Figure = Exclude<keyof DailyStats, 'forms'> | 'formsFilled' | 'formsPending';

function Stat({ label, value, figure }: { label: string; value: number | null; figure: Figure }) {
  return (
    <span className={classes.stat} data-unknown={value === null || undefined}>
      <span className={classes.statLabel}>{label}</span>
      <span className={classes.statValue} data-testid={`stat-${figure}`}>
        {value ?? NONE}
      </span>
    </span>
  );
}

const Divider = () => <span className={classes.statDivider} aria-hidden="true" />;

/** Today's figures in the footer; an unknown one (its list failed) shows "—" and offers a retry. */
export function FooterStats() {
  const { stats, retry } = useNotifications();
  return (
    <div
      className={classes.stats}
      role="group"
      aria-label="Today's calls"
      data-testid="footer-stats"
    >
      <Stat label="Picked up" value={stats.pickedUp} figure="pickedUp" />
      <Stat label="Missed" value={stats.missed} figure="missed" />
      <Divider />
      <Stat label="Video" value={stats.video} figure="video" />
      <Stat label="Voice" value={stats.voice} figure="voice" />
      {stats.forms && (
        <>
          <Divider />
          <Stat label="Forms filed" value={stats.forms.filled} figure="formsFilled" />
          <Stat label="Forms pending" value={stats.forms.pending} figure="formsPending" />
        </>
      )}
      {hasUnknownFigure(stats) && (
        <UnstyledButton
          className={classes.retry}
          onClick={retry}
          aria-label="Retry loading today's figures"
          data-testid="stats-retry"
        >
          <IconRefresh size={12} stroke={2} aria-hidden="true" />
          Retry
        </UnstyledButton>
      )}
    </div>
  );
}
