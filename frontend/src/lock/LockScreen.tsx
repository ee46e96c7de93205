import { Anchor, Button, Group, Modal, PasswordInput, Stack, Text, TextInput } from '@mantine/core';
import { useState } from 'react';
import type { FormEvent } from 'react';
import { call } from '../shared/backend';
import { classifyAndReport } from '../shared/report';
import { ShownAsIs, useSession } from '../session/SessionProvider';
import { loginResult, type LockReason } from '../session/types';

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

  const unlock = async (e?: FormEvent) => {
    e?.preventDefault();
    if (!password || running) return;
    setError('');
    setRunning(true);
    try {
      await session.ensureGatewayUrl();
      const result = loginResult(await call<unknown>('LoginAttorney', email, password));
      if (!result) throw new ShownAsIs(UNLOCK_FAILED);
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
      fullScreen={false}
      size="md"
      title={texts.title}
      overlayProps={{ backgroundOpacity: 0.7, blur: 4 }}
      zIndex={5000}
      data-testid="lock-screen"
      data-reason={lockReason ?? 'none'}
    >
      <form onSubmit={(e) => void unlock(e)} noValidate aria-label="Unlock">
        <Stack gap="sm">
          <Text size="sm" data-testid="lock-text">
            {texts.text}
          </Text>
          <TextInput label="Signed in as" value={email} readOnly data-testid="lock-email" />
          <PasswordInput
            label="Password"
            placeholder="••••••••"
            autoComplete="current-password"
            value={password}
            onChange={(e) => setPassword(e.currentTarget.value)}
            error={error || undefined}
            errorProps={{ 'data-testid': 'lock-error', role: 'alert' }}
            data-autofocus
            data-testid="lock-password"
          />
          <Group justify="space-between">
            <Button variant="default" onClick={logOut} data-testid="lock-logout">
              Log out
            </Button>
            <Button type="submit" disabled={!password || running} data-testid="lock-unlock">
              {running ? 'Unlocking…' : 'Unlock'}
            </Button>
          </Group>
          <Anchor
            component="button"
            type="button"
            size="sm"
            onClick={() => session.signOut({ openCodeFlow: true })}
            data-testid="lock-code-link"
          >
            No password? Sign in with an emailed code
          </Anchor>
        </Stack>
      </form>
    </Modal>
  );
}
