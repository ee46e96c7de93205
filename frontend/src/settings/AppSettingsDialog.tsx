import { Button, Modal, Text } from '@mantine/core';
import { IconAlertTriangle, IconCircleCheck, IconDeviceComputerCamera } from '@tabler/icons-react';
import { useId, useRef, useState } from 'react';
import { lastCheckPassed, runDeviceCheck, type DeviceCheckResult } from './deviceCheck';
import classes from './AppSettings.module.css';

const HINT_PASSED = 'Last check found both devices ready. Nothing is opened by this check.';
const HINT_UNCHECKED =
  'Check that your camera and microphone are available for live consultations.';

/** The result of the last check, announced politely when good and at once when not. */
function ResultLine({ result }: { result: DeviceCheckResult | null }) {
  // Both regions stay in the page so that a screen reader hears the text that appears in them.
  return (
    <>
      <div role="status" className={classes.region}>
        {result?.ok && (
          <p className={classes.result} data-outcome="ready" data-testid="device-check-result">
            <IconCircleCheck size={18} aria-hidden="true" className={classes.resultIcon} />
            <span>{result.message}</span>
          </p>
        )}
      </div>
      <div role="alert" className={classes.region}>
        {result && !result.ok && (
          <p
            className={classes.result}
            data-outcome={result.reason}
            data-testid="device-check-result"
          >
            <IconAlertTriangle size={18} aria-hidden="true" className={classes.resultIcon} />
            <span>{result.message}</span>
          </p>
        )}
      </div>
    </>
  );
}

/**
 * The "Camera & microphone" row. It lives inside the dialog's content, which is unmounted when
 * the dialog closes, so every opening starts without a result line.
 */
function DeviceRow() {
  const [passed, setPassed] = useState(lastCheckPassed);
  const [running, setRunning] = useState(false);
  const [result, setResult] = useState<DeviceCheckResult | null>(null);
  const busy = useRef(false);
  const labelId = useId();
  const hintId = useId();

  const check = async () => {
    if (busy.current) return;
    busy.current = true;
    setRunning(true);
    setResult(null);
    const outcome = await runDeviceCheck(navigator.mediaDevices, navigator.userAgent);
    busy.current = false;
    setRunning(false);
    setPassed(outcome.ok);
    setResult(outcome);
  };

  return (
    <>
      <div className={classes.row} role="group" aria-labelledby={labelId}>
        <span className={classes.rowIcon} aria-hidden="true">
          <IconDeviceComputerCamera size={22} stroke={1.75} />
        </span>
        <div className={classes.rowText}>
          <Text id={labelId} fw={600} size="sm">
            Camera &amp; microphone
          </Text>
          <Text id={hintId} size="sm" c="dimmed" data-testid="device-check-hint">
            {passed ? HINT_PASSED : HINT_UNCHECKED}
          </Text>
        </div>
        {/* Not disabled while running: a disabled button would drop the keyboard focus. */}
        <Button
          variant={passed ? 'default' : 'filled'}
          onClick={() => void check()}
          aria-disabled={running || undefined}
          aria-describedby={hintId}
          className={classes.checkButton}
          data-running={running || undefined}
          data-autofocus
          data-testid="check-devices"
        >
          {running ? 'Checking…' : passed ? 'Check again' : 'Check devices'}
        </Button>
      </div>
      <ResultLine result={result} />
    </>
  );
}

/**
 * "Application settings": device permissions for now. The opener gets the focus back itself
 * (the menu item that opened the dialog is gone by the time it closes).
 */
export function AppSettingsDialog({ opened, onClose }: { opened: boolean; onClose(): void }) {
  return (
    <Modal.Root
      opened={opened}
      onClose={onClose}
      centered
      size={540}
      returnFocus={false}
      // Through `classNames`: a `className` on the content also lands on the full-window wrapper
      // around it and hides the dimmed app behind an opaque surface.
      classNames={{ content: classes.content }}
    >
      <Modal.Overlay backgroundOpacity={0.55} blur={2} />
      <Modal.Content data-testid="app-settings">
        {/* Not a second banner landmark beside the app's own header. */}
        <Modal.Header className={classes.header} role="none">
          <Modal.Title className={classes.title}>Application settings</Modal.Title>
          <Modal.CloseButton
            aria-label="Close"
            icon={<span aria-hidden="true">✕</span>}
            data-testid="app-settings-close"
          />
        </Modal.Header>
        {/* The body holds the subtitle only: the dialog's description is that one sentence. */}
        <Modal.Body className={classes.subtitle}>Device permissions.</Modal.Body>
        <div className={classes.main}>
          <DeviceRow />
        </div>
        <div className={classes.foot}>
          <Button onClick={onClose} data-testid="app-settings-done">
            Done
          </Button>
        </div>
      </Modal.Content>
    </Modal.Root>
  );
}
