// The Dashboard: the call layout while a call is live or its report is open, else the open
// call-back's card, else the calls routed to this attorney, else a card that says whether calls
// can reach them.

import { callColours } from '../theme/palette';
import { Anchor, Badge, Button, Text, Title } from '@mantine/core';
import { IconHeadset, IconPlugConnectedX } from '@tabler/icons-react';
import { CallbackCard } from '../callback/CallbackCard';
import { CallLayout } from '../callLayout/CallLayout';
import type { Assignment } from '../calls/records';
import { useNoJurisdictionKnown } from '../frame/checks';
import type { ScreenProps } from '../frame/screens';
import { useSession } from '../session/SessionProvider';
import { useConsole, type ConsoleState } from './context';
import { MemberAvatar, PlaceChip } from './parts';
import { incidentTypeShown, memberName, queuePhone, readyCard } from './rules';
import classes from './Console.module.css';

export const OFFLINE_QUEUE_NOTE = "You're offline — these calls are routed to you but won't ring.";

function QueueRow({ assignment, next }: { assignment: Assignment; next: boolean }) {
  const { contexts, accept, decline } = useConsole();
  const context = contexts[assignment.callId];
  const name = memberName(assignment, context, 'queue');
  const incidentType = incidentTypeShown(context);
  return (
    <li className={classes.row} data-next={next || undefined} data-testid="queue-row">
      <MemberAvatar name={name} />
      <div className={classes.rowFacts}>
        <div className={classes.rowLine}>
          <Text fw={600} truncate>
            {name}
          </Text>
          {next && (
            <Badge color="#e8a020" variant="filled" size="sm" c="#10233a">
              Next
            </Badge>
          )}
        </div>
        <div className={classes.rowLine}>
          <Text size="sm" c="dimmed">
            {queuePhone(assignment, context)}
          </Text>
          <PlaceChip context={context} />
          {incidentType && (
            <Badge variant="light" color="brand" size="sm">
              {incidentType}
            </Badge>
          )}
        </div>
      </div>
      <div className={classes.rowActions}>
        <Button
          variant="default"
          size="sm"
          onClick={() => void decline(assignment)}
          aria-label={`Decline ${name}`}
        >
          Decline
        </Button>
        <Button
          color={callColours.accept}
          size="sm"
          onClick={() => void accept(assignment)}
          aria-label={`Accept ${name}`}
        >
          Accept
        </Button>
      </div>
    </li>
  );
}

function QueueCard() {
  const { ringing, nextCall, online, goOnline } = useConsole();
  return (
    <section className={classes.card} aria-labelledby="calls-in-queue" data-testid="queue-card">
      <div className={classes.cardHead}>
        <Title order={2} size="h4" id="calls-in-queue">
          Calls in Queue
        </Title>
        <Badge variant="light" color="brand">
          {ringing.length}
        </Badge>
      </div>
      {!online && (
        <Text size="sm" c="dimmed" className={classes.offlineNote} data-testid="offline-note">
          {OFFLINE_QUEUE_NOTE}{' '}
          <Anchor component="button" type="button" size="sm" onClick={() => void goOnline()}>
            Go online to answer
          </Anchor>
        </Text>
      )}
      <ul className={classes.rows}>
        {ringing.map((a) => (
          <QueueRow key={a.id} assignment={a} next={nextCall?.id === a.id} />
        ))}
      </ul>
    </section>
  );
}

function ReadyCard() {
  const { callsStatus } = useSession();
  const { online } = useConsole();
  const noJurisdiction = useNoJurisdictionKnown();
  const { title, text } = readyCard(callsStatus, noJurisdiction, online);
  const Icon = online ? IconHeadset : IconPlugConnectedX;
  return (
    <section className={classes.ready} aria-labelledby="ready-title" data-testid="ready-card">
      <span className={classes.readyIcon} data-online={online || undefined}>
        <Icon size={30} stroke={1.6} aria-hidden="true" />
      </span>
      <Title order={2} size="h3" id="ready-title">
        {title}
      </Title>
      <Text size="sm" c="dimmed" className={classes.readyText}>
        {text}
      </Text>
    </section>
  );
}

/** Whether the Dashboard shows the call layout (the help panel follows the same rule). */
export function showsCallLayout({
  live,
  report,
  callbackOpen,
}: Pick<ConsoleState, 'live' | 'report' | 'callbackOpen'>): boolean {
  // A call-back's report is filed on its own screen, not in the call layout.
  return live || (report !== null && !callbackOpen);
}

export function DashboardScreen({ visible }: ScreenProps) {
  const state = useConsole();
  const { ringing, callbackOpen } = state;
  let content;
  if (showsCallLayout(state)) content = <CallLayout />;
  else if (callbackOpen) content = <CallbackCard />;
  else if (ringing.length > 0) content = <QueueCard />;
  else content = <ReadyCard />;
  return (
    <section
      aria-label="Dashboard"
      hidden={!visible}
      className={classes.screen}
      data-testid="screen-dashboard"
    >
      {content}
    </section>
  );
}
