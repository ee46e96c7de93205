import { Button, Modal, Text, Tooltip } from '@mantine/core';
import { IconAlertTriangle, IconInfoCircle } from '@tabler/icons-react';
import { useId } from 'react';
import type { ReactNode } from 'react';
import { useCallStatus } from '../session/callState';
import { hasReleaseNotes, ReleaseNotes } from './ReleaseNotes';
import {
  dialogTitle,
  isBusy,
  LIVE_CALL_TEXT,
  progressLabel,
  versionsLine,
  type UpdatePhase,
} from './model';
import { useUpdates } from './UpdateProvider';
import classes from './Updates.module.css';

const NO_NOTES = 'A newer version of Quorvel is available.';
const UNSUPPORTED =
  'No installable build for this platform yet — download it from the releases page.';
const FAILED_FALLBACK = 'Something went wrong while updating.';
const RESTART_NOTE = 'The app will restart to finish updating…';

/** The bar fills to the percentage while downloading and moves without a value after that. */
function ProgressBar({ phase, percent }: { phase: UpdatePhase; percent: number }) {
  const measured = phase === 'downloading';
  const labelId = useId();
  return (
    <div className={classes.progress}>
      <Text id={labelId} size="sm" fw={500} data-testid="update-progress-label">
        {progressLabel(phase, percent)}
      </Text>
      <div
        role="progressbar"
        aria-labelledby={labelId}
        aria-valuemin={measured ? 0 : undefined}
        aria-valuemax={measured ? 100 : undefined}
        aria-valuenow={measured ? Math.round(percent) : undefined}
        className={classes.track}
        data-indeterminate={measured ? undefined : true}
      >
        <div
          className={classes.fill}
          style={measured ? { width: `${Math.round(percent)}%` } : undefined}
        />
      </div>
    </div>
  );
}

/**
 * A button that a live call holds back: it stays focusable (so keyboard users reach the reason in
 * its tooltip) but does nothing.
 */
function HeldButton({
  held,
  blocked,
  reasonId,
  onClick,
  children,
  testId,
}: {
  held: boolean;
  blocked: boolean;
  /** The live-call note on the page, when it shows. */
  reasonId: string | undefined;
  onClick(): void;
  children: ReactNode;
  testId: string;
}) {
  const disabled = held || blocked;
  const button = (
    <Button
      onClick={() => {
        if (!disabled) onClick();
      }}
      aria-disabled={disabled || undefined}
      data-disabled={disabled}
      aria-describedby={held ? reasonId : undefined}
      data-testid={testId}
    >
      {children}
    </Button>
  );
  return (
    <Tooltip label={LIVE_CALL_TEXT} disabled={!held} multiline w={280} events={TOOLTIP_EVENTS}>
      {button}
    </Tooltip>
  );
}

const TOOLTIP_EVENTS = { hover: true, focus: true, touch: false };

/** "Software update": what is new, the install, its progress and its outcome. */
export function UpdateDialog({
  opened,
  onClose,
  versionText,
}: {
  opened: boolean;
  onClose(): void;
  /** The running version's display text, when known. */
  versionText: string | null;
}) {
  const { phase, status, percent, error, install } = useUpdates();
  const live = useCallStatus().callState.live;
  const liveNoteId = useId();
  const whatsNewId = useId();
  const busy = isBusy(phase);
  const done = phase === 'done';
  const failed = phase === 'error';
  const errorShown = error || FAILED_FALLBACK;
  const showLiveNote = live && !busy && !done && !(failed && errorShown === LIVE_CALL_TEXT);
  const unsupported = status !== null && !status.supported;

  let body: ReactNode;
  if (failed) {
    body = (
      <p className={classes.failure} role="alert" data-testid="update-error">
        <IconAlertTriangle size={18} aria-hidden="true" className={classes.lineIcon} />
        <span>{errorShown}</span>
      </p>
    );
  } else if (busy || done) {
    body = <ProgressBar phase={phase} percent={percent} />;
  } else {
    const notes = status?.notes ?? '';
    body = (
      <>
        {hasReleaseNotes(notes) ? (
          // oxlint-disable-next-line jsx-a11y/no-noninteractive-tabindex -- long notes scroll here, so the keyboard must reach them
          <section aria-labelledby={whatsNewId} className={classes.whatsNew} tabIndex={0}>
            <h3 id={whatsNewId} className={classes.whatsNewTitle}>
              What&apos;s new
            </h3>
            <ReleaseNotes notes={notes} />
          </section>
        ) : (
          <Text size="sm">{NO_NOTES}</Text>
        )}
        {unsupported && (
          <p className={classes.note} data-testid="update-unsupported">
            <IconInfoCircle size={18} aria-hidden="true" className={classes.lineIcon} />
            <span>{UNSUPPORTED}</span>
          </p>
        )}
      </>
    );
  }

  let foot: ReactNode;
  if (failed) {
    foot = (
      <>
        <Button variant="default" onClick={onClose} data-testid="update-close">
          Close
        </Button>
        <HeldButton
          held={live}
          blocked={false}
          reasonId={showLiveNote ? liveNoteId : undefined}
          onClick={install}
          testId="update-retry"
        >
          Try again
        </HeldButton>
      </>
    );
  } else if (busy) {
    foot = (
      <Button variant="default" onClick={onClose} data-testid="update-background">
        Continue in background
      </Button>
    );
  } else if (done) {
    foot = (
      <Text size="sm" c="dimmed" data-testid="update-restart-note">
        {RESTART_NOTE}
      </Text>
    );
  } else {
    foot = (
      <>
        <Button variant="default" onClick={onClose} data-testid="update-later">
          Later
        </Button>
        <HeldButton
          held={live}
          blocked={unsupported}
          reasonId={showLiveNote ? liveNoteId : undefined}
          onClick={install}
          testId="update-install"
        >
          Install &amp; Restart
        </HeldButton>
      </>
    );
  }

  const closable = !busy && !done;
  return (
    <Modal.Root
      opened={opened}
      onClose={onClose}
      centered
      size={560}
      closeOnClickOutside={!busy}
      closeOnEscape={closable}
      classNames={{ content: classes.dialog }}
    >
      <Modal.Overlay backgroundOpacity={0.55} blur={2} />
      {/* Named for what it is; the heading inside says where the update stands. */}
      <Modal.Content aria-label="Software update" data-testid="update-dialog" data-phase={phase}>
        <Modal.Header className={classes.dialogHeader} role="none">
          <div className={classes.dialogHeading}>
            <Text size="xs" fw={700} className={classes.eyebrow} aria-hidden="true">
              Software update
            </Text>
            <h2 className={classes.dialogTitle} data-testid="update-dialog-title">
              {dialogTitle(phase)}
            </h2>
          </div>
          {closable && (
            <Modal.CloseButton
              aria-label="Close"
              icon={<span aria-hidden="true">✕</span>}
              data-testid="update-dialog-close"
            />
          )}
        </Modal.Header>
        {/* The body holds the versions only: the dialog's description is that one line. */}
        {status && (
          <Modal.Body className={classes.versions} data-testid="update-versions">
            {versionsLine(versionText, status)}
          </Modal.Body>
        )}
        <div className={classes.dialogMain}>
          {body}
          {showLiveNote && (
            <p id={liveNoteId} className={classes.liveNote} data-testid="update-live-note">
              <IconAlertTriangle size={18} aria-hidden="true" className={classes.lineIcon} />
              <span>{LIVE_CALL_TEXT}</span>
            </p>
          )}
        </div>
        <div className={classes.dialogFoot}>{foot}</div>
      </Modal.Content>
    </Modal.Root>
  );
}
