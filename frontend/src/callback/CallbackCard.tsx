// The Dashboard's card while a call-back is open: who is on the line, how the call stands, and the
// way back to the call-back screen. Nothing rings meanwhile, and the card says why.

import { Button, Text, Title } from '@mantine/core';
import { IconArrowBackUp, IconPhone } from '@tabler/icons-react';
import { useId } from 'react';
import { useNow } from '../callLayout/useNow';
import { useConsole } from '../console/context';
import { MemberAvatar } from '../console/parts';
import { useNavigation } from '../session/navigation';
import { formatTimer } from '../shared/format';
import { useCallbackWorkflow } from './context';
import { callbackEmail, callbackIncidentType, callbackMemberName, callbackPhone } from './rules';
import classes from './Callback.module.css';

export const CARD_TEXTS = {
  onCall: 'You’re on an audio call',
  finishing: 'Finishing an incident report',
  engaged:
    'You’re engaged on this call, so new calls won’t ring. Return to finish the incident report.',
  back: 'Return to the call & incident form',
  callEnded: 'Call ended',
} as const;

export const onCallChip = (seconds: number): string => `On call · ${formatTimer(seconds)}`;

export function CallbackCard() {
  const { open, origin, timerStartedAt } = useCallbackWorkflow();
  const { contexts } = useConsole();
  const nav = useNavigation();
  const headingId = useId();
  const running = timerStartedAt !== null;
  const now = useNow(running);
  if (!open) return null;
  const context = contexts[open.callId] ?? null;
  const name = callbackMemberName(open, context);
  const elapsed = running ? (now - timerStartedAt) / 1000 : 0;

  return (
    <section className={classes.card} aria-labelledby={headingId} data-testid="callback-card">
      <span className={classes.cardLabel}>
        <span className={classes.cardDot} data-ended={running ? undefined : true} />
        <IconPhone size={14} aria-hidden="true" />
        Audio callback
      </span>
      <Title order={2} size="h3" id={headingId}>
        {running ? CARD_TEXTS.onCall : CARD_TEXTS.finishing}
      </Title>
      <div className={classes.cardWho}>
        <MemberAvatar name={name} size={48} />
        <div className={classes.cardWhoText}>
          <p className={classes.cardName}>{name}</p>
          <div className={classes.cardEmail}>{callbackEmail(open, context)}</div>
        </div>
      </div>
      <ul className={classes.chips} aria-label="Call facts">
        <li className={classes.chip}>{callbackPhone(open, context)}</li>
        <li className={classes.chip}>{callbackIncidentType(open, context)}</li>
        <li
          className={running ? `${classes.chip} ${classes.chipLive}` : classes.chip}
          data-testid="callback-card-status"
        >
          {running ? onCallChip(elapsed) : CARD_TEXTS.callEnded}
        </li>
      </ul>
      <Text size="sm" c="dimmed">
        {CARD_TEXTS.engaged}
      </Text>
      <div className={classes.cardActions}>
        <Button
          leftSection={<IconArrowBackUp size={16} aria-hidden="true" />}
          onClick={() => nav.setScreen(origin ?? 'cancelLogs')}
        >
          {CARD_TEXTS.back}
        </Button>
      </div>
    </section>
  );
}
