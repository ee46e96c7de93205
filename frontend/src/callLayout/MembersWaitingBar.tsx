import { Button, Tooltip } from '@mantine/core';
import { IconUsers } from '@tabler/icons-react';
import { useId, useState } from 'react';
import type { Assignment, WaitingCall } from '../calls/records';
import { useNow } from './useNow';
import { waitingHint, waitingRows, waitingText, type WaitingRow } from './waiting';
import classes from './CallLayout.module.css';

export interface WaitingActions {
  decline(assignment: Assignment): Promise<void>;
  switchTo(assignment: Assignment): Promise<void>;
}

/**
 * The other members waiting while this attorney is busy. With `actions` (the call layout), rows
 * that ring this attorney offer "Decline" and "Switch"; without (the call-back screen), none.
 */
export function MembersWaitingBar({
  queue,
  queueFailed,
  ringing,
  mine,
  currentCallId,
  actions,
}: {
  queue: readonly WaitingCall[] | null;
  queueFailed: boolean;
  ringing: readonly Assignment[];
  mine: readonly Assignment[];
  currentCallId: string;
  actions?: WaitingActions;
}) {
  const rows = waitingRows(queue, ringing, mine, currentCallId);
  const now = useNow(rows.length > 0);
  const headingId = useId();
  return (
    <section className={classes.waiting} aria-labelledby={headingId}>
      <div className={classes.waitingHead}>
        <IconUsers size={18} stroke={1.7} aria-hidden="true" className={classes.waitingIcon} />
        <h2 id={headingId} className={classes.waitingTitle}>
          Members waiting
        </h2>
        <span className={classes.countPill} aria-label={`${rows.length} waiting`}>
          {rows.length}
        </span>
        <span className={classes.waitingHint} data-testid="waiting-hint">
          {waitingHint(rows.length, queueFailed)}
        </span>
      </div>
      {rows.length > 0 && (
        <ol className={classes.waitingList}>
          {rows.map((row) => (
            <WaitingRowItem key={row.callId} row={row} now={now} actions={actions} />
          ))}
        </ol>
      )}
    </section>
  );
}

function WaitingRowItem({
  row,
  now,
  actions,
}: {
  row: WaitingRow;
  now: number;
  actions: WaitingActions | undefined;
}) {
  const [busy, setBusy] = useState(false);
  const offer = row.assignment;
  const run = (action: (a: Assignment) => Promise<void>) => {
    if (!offer) return;
    setBusy(true);
    // The console reports its own failures; the buttons only wait for it.
    action(offer)
      .catch(() => undefined)
      .finally(() => setBusy(false));
  };
  const waited = waitingText(row.since, now);
  return (
    <li className={classes.waitingRow} data-testid="waiting-row" data-rings-me={row.ringsMe}>
      <span className={classes.waitingPos} aria-label={`Position ${row.position}`}>
        {row.position}
      </span>
      <span className={classes.waitingWho}>
        <span className={classes.waitingName}>{row.name}</span>
        <span className={classes.waitingMeta}>
          {[row.phone, row.incidentType, waited].filter(Boolean).join(' · ')}
        </span>
      </span>
      <span
        className={row.ringsMe ? `${classes.statusChip} ${classes.statusMine}` : classes.statusChip}
        data-testid="waiting-status"
      >
        {row.status}
      </span>
      {actions && offer && (
        <span className={classes.waitingActions}>
          <Button
            size="compact-sm"
            variant="default"
            disabled={busy}
            onClick={() => run(actions.decline)}
            aria-label={`Decline ${row.name}`}
          >
            Decline
          </Button>
          <Tooltip label="End the current call and take this one">
            <Button
              size="compact-sm"
              disabled={busy}
              onClick={() => run(actions.switchTo)}
              aria-label={`Switch to ${row.name}`}
            >
              Switch
            </Button>
          </Tooltip>
        </span>
      )}
    </li>
  );
}
