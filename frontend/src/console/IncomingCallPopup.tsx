// The pop-up that rings on every screen while a call waits to be answered.

import { callColours } from '../theme/palette';
import { Badge, Button, CloseButton, Text } from '@mantine/core';
import { IconPhoneCall, IconPhoneOff } from '@tabler/icons-react';
import { useEffect, useId, useRef } from 'react';
import { testMarker } from '../shared/testMarker';
import { useConsole } from './context';
import { MemberAvatar, PlaceChip } from './parts';
import { incidentTypeShown, memberName, popupPhone } from './rules';
import classes from './Console.module.css';

export function IncomingCallPopup() {
  const { nextCall, contexts, accept, decline, dismiss } = useConsole();
  const labelId = useId();
  const acceptRef = useRef<HTMLButtonElement>(null);
  const callId = nextCall?.id ?? null;

  // A new ring puts the focus on "Accept", so Enter answers it.
  useEffect(() => {
    if (!callId) return;
    acceptRef.current?.focus();
    requestAnimationFrame(() => testMarker(`RING-SHOWN ${callId} ${Date.now()}`));
  }, [callId]);

  if (!nextCall) return null;
  const context = contexts[nextCall.callId];
  const name = memberName(nextCall, context, 'queue');
  const incidentType = incidentTypeShown(context);
  return (
    <div
      role="alertdialog"
      aria-labelledby={labelId}
      aria-describedby={`${labelId}-who`}
      className={classes.popup}
      data-testid="incoming-call"
    >
      <div className={classes.popupHead}>
        <span className={classes.popupLabel} id={labelId}>
          <span className={classes.pulse} aria-hidden="true" />
          Incoming call
        </span>
        <CloseButton
          title="Dismiss (won't ring again)"
          aria-label="Dismiss (won't ring again)"
          icon={<span aria-hidden="true">✕</span>}
          onClick={() => dismiss(nextCall)}
          data-testid="incoming-dismiss"
        />
      </div>
      <div className={classes.popupWho} id={`${labelId}-who`}>
        <MemberAvatar name={name} size={52} />
        <div className={classes.popupFacts}>
          <Text fw={700} size="lg" truncate data-testid="incoming-name">
            {name}
          </Text>
          <Text size="sm" c="dimmed" data-testid="incoming-phone">
            {popupPhone(nextCall, context)}
          </Text>
          <PlaceChip context={context} />
          {incidentType && (
            <Badge variant="light" color="brand" data-testid="incoming-type">
              {incidentType}
            </Badge>
          )}
        </div>
      </div>
      <div className={classes.popupActions}>
        <Button
          variant="default"
          leftSection={<IconPhoneOff size={16} aria-hidden="true" />}
          onClick={() => void decline(nextCall)}
        >
          Decline
        </Button>
        <Button
          ref={acceptRef}
          color={callColours.accept}
          leftSection={<IconPhoneCall size={16} aria-hidden="true" />}
          onClick={() => void accept(nextCall)}
        >
          Accept
        </Button>
      </div>
    </div>
  );
}
