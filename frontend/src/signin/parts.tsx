// Pieces every sign-in step shares.

import { Alert, Anchor, Button, Loader, Stack, Text, TextInput, Title } from '@mantine/core';
import { IconAlertCircle, IconArrowLeft, IconMailCheck } from '@tabler/icons-react';
import { useEffect, useRef } from 'react';
import type { ReactNode } from 'react';
import { isAccountFailure, testHint } from './messages';
import classes from './SignIn.module.css';

export function CardHeader({ title, subtitle }: { title: string; subtitle: string }) {
  return (
    <div className={classes.header}>
      <Title order={1} className={classes.title}>
        {title}
      </Title>
      <Text size="sm" c="dimmed">
        {subtitle}
      </Text>
    </div>
  );
}

/** The error line of a sign-in card, with the test-build hint when the account was not found. */
export function ErrorBox({
  message,
  label,
  children,
}: {
  message: string;
  label: string | null;
  children?: ReactNode;
}) {
  if (!message) return null;
  return (
    <Alert
      color="red"
      variant="light"
      role="alert"
      icon={<IconAlertCircle size={18} aria-hidden="true" />}
      data-testid="signin-error"
      classNames={{ root: classes.error }}
    >
      <Stack gap="xs">
        <Text size="sm">{message}</Text>
        {label && isAccountFailure(message) && (
          <Text size="sm" data-testid="test-build-hint">
            {testHint(label)}
          </Text>
        )}
        {children}
      </Stack>
    </Alert>
  );
}

export function FlowNote({ note }: { note: string }) {
  if (!note) return null;
  return (
    <div className={classes.note} role="status" data-testid="code-note">
      <IconMailCheck size={18} aria-hidden="true" className={classes.noteIcon} />
      <Text size="sm">{note}</Text>
    </div>
  );
}

/** A submit button that shows a spinner and its running label while the request runs. */
export function SubmitButton({
  running,
  disabled,
  label,
  runningLabel = label,
  icon,
  testId,
}: {
  running: boolean;
  disabled: boolean;
  label: string;
  runningLabel?: string;
  icon: ReactNode;
  testId: string;
}) {
  return (
    <Button
      type="submit"
      size="md"
      fullWidth
      disabled={disabled}
      aria-busy={running || undefined}
      data-loading={running || undefined}
      leftSection={running ? <Loader size={16} color="currentColor" aria-hidden="true" /> : icon}
      className={classes.submit}
      data-testid={testId}
    >
      {running ? runningLabel : label}
    </Button>
  );
}

export function BackLink({ disabled, onClick }: { disabled: boolean; onClick: () => void }) {
  return (
    <Anchor
      component="button"
      type="button"
      size="sm"
      disabled={disabled}
      onClick={onClick}
      className={classes.link}
      data-testid="code-back"
    >
      <IconArrowLeft size={14} aria-hidden="true" /> Back to sign in
    </Anchor>
  );
}

/** A value the user cannot change, shown as text under its label. */
export function ReadOnlyField({
  label,
  value,
  testId,
}: {
  label: string;
  value: string;
  testId: string;
}) {
  return (
    <dl className={classes.readOnly}>
      <Text component="dt" size="sm" fw={500} className={classes.readOnlyLabel}>
        {label}
      </Text>
      <Text
        component="dd"
        size="sm"
        fw={600}
        className={classes.readOnlyValue}
        data-testid={testId}
      >
        {value}
      </Text>
    </dl>
  );
}

export function EmailInput({
  value,
  onChange,
  testId,
  focus,
}: {
  value: string;
  onChange: (value: string) => void;
  testId: string;
  focus: boolean;
}) {
  const ref = useFocusOnMount<HTMLInputElement>(focus);
  return (
    <TextInput
      ref={ref}
      label="Email"
      type="email"
      placeholder="name@example.com"
      autoComplete="username"
      size="md"
      value={value}
      onChange={(e) => onChange(e.currentTarget.value)}
      data-testid={testId}
    />
  );
}

/** Moves the focus to the element when the step shows, when `enabled`. */
export function useFocusOnMount<T extends HTMLElement>(enabled: boolean) {
  const ref = useRef<T>(null);
  useEffect(() => {
    if (enabled) ref.current?.focus();
    // Only the first show of a step takes the focus; later typing must not move it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return ref;
}
