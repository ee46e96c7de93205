import { Anchor, Button, Group, Modal, PasswordInput, Stack, Text, ThemeIcon } from '@mantine/core';
import { IconLock, IconLockOpen, IconLogout } from '@tabler/icons-react';
import { useState } from 'react';
import type { FormEvent } from 'react';
import { classifyAndReport } from '../shared/report';
import { ShownAsIs, useSession } from '../session/SessionProvider';
import type { LockReason } from '../session/types';
import { ReadOnlyField, SubmitButton } from '../signin/parts';
import { passwordLogin } from '../signin/passwordLogin';
import classes from './LockScreen.module.css';

export const LOCK_TEXTS: Record<'elsewhere' | 'ended' | 'none', { title: string; text: string }> = {
  elsewhere: {
    title: 'Signed in on another device',
    text: 'Your account was signed in on another device. Only one device can be active at a time — re-enter your password to use Quorvel on this device again, or log out.',
  },
  ended: {
    title: 'Session ended',
    text: 'Your session has ended. Re-enter your password to continue, or log out.',
  },
  none: {
    title: 'Session locked',
    text: 'Your session expired for security. Re-enter your password to continue, or log out.',
  },
};

export const UNLOCK_FAILED = 'Unlock failed — please try again.';

function textsFor(reason: LockReason) {
  return LOCK_TEXTS[reason ?? 'none'];
}

/** The modal over the whole window while the session is locked. */
export function LockScreen() {
  const session = useSession();
  const { locked, lockReason, email } = session;
  const [password, setPassword] = useState('');
  const [error, setError] = useState('');
  const [running, setRunning] = useState(false);
  const texts = textsFor(lockReason);

  const unlock = async (e: FormEvent) => {
    e.preventDefault();
    if (!password || running) return;
    setError('');
    setRunning(true);
    try {
      const result = await passwordLogin(
        session.ensureGatewayUrl,
        email,
        password,
        () => new ShownAsIs(UNLOCK_FAILED),
      );
      setPassword('');
      session.completeUnlock(result);
    } catch (err) {
      setError(
        err instanceof ShownAsIs
          ? err.message
          : classifyAndReport(err, { what: 'unlocking the app', where: 'auth.unlock' }).message,
      );
    } finally {
      setRunning(false);
    }
  };

  const logOut = () => {
    setPassword('');
    session.signOut();
  };

  return (
    <Modal
      opened={locked}
      onClose={() => undefined}
      withCloseButton={false}
      closeOnEscape={false}
      closeOnClickOutside={false}
      centered
      size={460}
      padding="xl"
      title={texts.title}
      overlayProps={{ backgroundOpacity: 0.72, blur: 6, color: '#0b1322' }}
      classNames={{ content: classes.content, title: classes.title, header: classes.header }}
      zIndex={5000}
      data-testid="lock-screen"
      data-reason={lockReason ?? 'none'}
    >
      <form onSubmit={(e) => void unlock(e)} noValidate aria-label="Unlock">
        <Stack gap="md">
          <Group gap="md" wrap="nowrap" align="flex-start">
            <ThemeIcon variant="light" color="gold" size={40} radius="xl" aria-hidden="true">
              <IconLock size={22} />
            </ThemeIcon>
            <Text size="sm" data-testid="lock-text">
              {texts.text}
            </Text>
          </Group>
          <ReadOnlyField label="Signed in as" value={email} testId="lock-email" />
          <PasswordInput
            label="Password"
            placeholder="••••••••"
            autoComplete="current-password"
            size="md"
            value={password}
            onChange={(e) => setPassword(e.currentTarget.value)}
            error={error || undefined}
            errorProps={{ 'data-testid': 'lock-error', role: 'alert' }}
            data-autofocus
            data-testid="lock-password"
          />
          <Group justify="space-between" wrap="nowrap" gap="sm">
            <Button
              variant="default"
              size="md"
              leftSection={<IconLogout size={18} aria-hidden="true" />}
              onClick={logOut}
              data-testid="lock-logout"
            >
              Log out
            </Button>
            <div className={classes.unlock}>
              <SubmitButton
                running={running}
                disabled={!password || running}
                label="Unlock"
                runningLabel="Unlocking…"
                icon={<IconLockOpen size={18} aria-hidden="true" />}
                testId="lock-unlock"
              />
            </div>
          </Group>
          <Anchor
            component="button"
            type="button"
            size="sm"
            onClick={() => session.signOut({ openCodeFlow: true })}
            className={classes.codeLink}
            data-testid="lock-code-link"
          >
            No password? Sign in with an emailed code
          </Anchor>
        </Stack>
      </form>
    </Modal>
  );
}
