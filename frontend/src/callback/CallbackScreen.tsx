// The call-back screen, shown by the log a call-back was started from in place of its grid: the
// member, the other members waiting, and the incident form of the call-back's report.

import { Badge, Button, Group, Loader, Modal, Text } from '@mantine/core';
import { IconPhone, IconPhoneOff } from '@tabler/icons-react';
import { useCallback, useState } from 'react';
import { useRegisterCallAnchor } from '../callLayout/anchor';
import { MembersWaitingBar } from '../callLayout/MembersWaitingBar';
import { useMemberDocuments } from '../callLayout/useMemberDocuments';
import { useWaitingCalls } from '../callLayout/useWaitingCalls';
import { useConsole } from '../console/context';
import { IncidentFormCard } from '../documentation/IncidentFormCard';
import { callColours } from '../theme/palette';
import { useSession } from '../session/SessionProvider';
import { CallbackStrip } from './CallbackStrip';
import { useCallbackWorkflow } from './context';
import { BACK_LABEL, WORKSPACE_TEXT, callbackCallStatus } from './rules';
import classes from './Callback.module.css';

export const LEAVE_TEXTS = {
  title: 'Leave this call-back?',
  body: 'Your answers on the incident form aren’t submitted yet.',
  stay: 'Stay',
  leave: 'Leave',
} as const;

export const RECORDING_TEXT = 'Recording the call-back…';

export function CallbackScreen() {
  const workflow = useCallbackWorkflow();
  const { open, origin, timerStartedAt, endedBy, report, recorded, reset, finish } = workflow;
  const consoleValue = useConsole();
  const session = useSession();
  // Which form has answers not yet stored; a new call-back's form starts clean.
  const [dirtyForm, setDirtyForm] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const callId = open?.callId ?? '';
  const context = (callId && consoleValue.contexts[callId]) || null;
  const docs = useMemberDocuments(callId, session.verified);
  const queue = useWaitingCalls(session.signedIn && !session.locked && open !== null);
  const anchorRef = useRegisterCallAnchor();
  const formKey = report?.formKey ?? callId;
  const onDirtyChange = useCallback(
    (dirty: boolean) => setDirtyForm((now) => (dirty ? formKey : now === formKey ? null : now)),
    [formKey],
  );
  const dirty = dirtyForm !== null && dirtyForm === formKey;

  if (!open || !origin) return null;
  const status = callbackCallStatus(timerStartedAt, endedBy);
  const running = status === 'on-call';

  const back = () => {
    if (dirty) setAsking(true);
    else reset();
  };

  return (
    <div className={classes.screen} data-testid="callback-screen">
      <div className={classes.actionBar}>
        <Button variant="subtle" onClick={back} className={classes.back}>
          {BACK_LABEL[origin]}
        </Button>
        <Badge
          variant="light"
          color="gold"
          radius="xl"
          size="lg"
          leftSection={<IconPhone size={14} aria-hidden="true" />}
          className={classes.kindPill}
        >
          Audio callback
        </Badge>
      </div>

      <CallbackStrip
        row={open}
        context={context}
        documents={docs.documents}
        fields={docs.fields}
        timerStartedAt={timerStartedAt}
        status={status}
      />

      <MembersWaitingBar
        queue={queue.calls}
        queueFailed={queue.failed}
        ringing={consoleValue.ringing}
        mine={consoleValue.assignments}
        currentCallId={callId}
      />

      <div className={classes.workspace}>
        <div className={classes.callColumn} ref={anchorRef} data-running={running}>
          {running ? (
            <div className={classes.callNote}>
              <IconPhone size={26} stroke={1.6} aria-hidden="true" />
              <span>The call window floats here. Drag its header to move it.</span>
            </div>
          ) : (
            <div className={classes.endedCard} role="status">
              <span className={classes.endedIcon}>
                <IconPhoneOff size={22} stroke={1.7} aria-hidden="true" />
              </span>
              <Text size="sm" fw={500}>
                {status === 'member-ended' ? WORKSPACE_TEXT.memberEnded : WORKSPACE_TEXT.ended}
              </Text>
            </div>
          )}
        </div>
        <div className={classes.formColumn}>
          {recorded ? (
            <IncidentFormCard
              verified={session.verified}
              attorneyId={session.attorneyId}
              caseId={report?.caseId ?? ''}
              callId={report?.callId ?? callId}
              resumeCallId={report?.resume ? report.callId : ''}
              callEnded={!running}
              formKey={formKey}
              onSaved={finish}
              onDirtyChange={onDirtyChange}
            />
          ) : (
            <div className={classes.recording} role="status">
              <Loader size="sm" color="brand" aria-hidden="true" />
              <span>{RECORDING_TEXT}</span>
            </div>
          )}
        </div>
      </div>

      <Modal
        opened={asking}
        onClose={() => setAsking(false)}
        title={LEAVE_TEXTS.title}
        centered
        size="md"
        closeButtonProps={{ 'aria-label': 'Close' }}
      >
        <Text size="sm">{LEAVE_TEXTS.body}</Text>
        <Group justify="flex-end" mt="lg" gap="sm">
          <Button variant="default" onClick={() => setAsking(false)} data-autofocus>
            {LEAVE_TEXTS.stay}
          </Button>
          <Button
            color={callColours.end}
            onClick={() => {
              setAsking(false);
              reset();
            }}
          >
            {LEAVE_TEXTS.leave}
          </Button>
        </Group>
      </Modal>
    </div>
  );
}
