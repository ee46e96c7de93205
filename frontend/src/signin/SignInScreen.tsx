import {
  Alert,
  Anchor,
  Box,
  Button,
  Divider,
  Group,
  Image,
  Paper,
  PasswordInput,
  Stack,
  Text,
  TextInput,
  Title,
} from '@mantine/core';
import { useEffect, useState } from 'react';
import type { FormEvent, ReactNode } from 'react';
import { call } from '../shared/backend';
import { passwordPromptSkippedKey, readKey, writeKey } from '../shared/storage';
import { useTheme } from '../shared/theme';
import { isEmail } from '../shared/validate';
import { ShownAsIs, useSession } from '../session/SessionProvider';
import { loginResult, type CreatePasswordResult, type LoginResult } from '../session/types';
import { ThemeToggle } from '../shared/ThemeToggle';
import { VersionText } from './VersionText';
import {
  TEXT,
  codeSentNote,
  failureMessage,
  isAccountFailure,
  isCredentialFailure,
  testHint,
  testLabel,
} from './messages';

type Mode = 'signin' | 'reset';
type Step = 'off' | 'request' | 'verify' | 'setup';

/** The full-window branded background with the theme toggle, the wordmark and the footer. */
function Background({ children }: { children?: ReactNode }) {
  const { theme } = useTheme();
  const { version } = useSession();
  return (
    <Box
      component="main"
      style={{
        minHeight: '100vh',
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        background:
          theme === 'dark'
            ? 'linear-gradient(160deg, #0d1b2a 0%, #1a3a5c 100%)'
            : 'linear-gradient(160deg, #e8eef5 0%, #c9d8ea 100%)',
      }}
    >
      <Group justify="flex-end" w="100%" p="md">
        <ThemeToggle />
      </Group>
      <Stack align="center" gap="lg" style={{ flex: 1, width: '100%' }} px="md">
        <Image
          src={theme === 'dark' ? '/quorvel-wordmark-dark.png' : '/quorvel-wordmark-light.png'}
          alt="Quorvel"
          h={48}
          w="auto"
          fit="contain"
        />
        {children}
      </Stack>
      <Text size="xs" c="dimmed" p="md" data-testid="signin-footer">
        © {new Date().getFullYear()} Quorvel
        {version && (
          <>
            {' · '}
            <VersionText display={version.display} />
          </>
        )}
      </Text>
    </Box>
  );
}

/** The error line of a sign-in card, with the test-build hint when the account was not found. */
function ErrorBox({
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
    <Alert color="red" variant="light" role="alert" data-testid="signin-error">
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

export function SignInScreen() {
  const session = useSession();
  const { defaultsLoaded, tokensRead, signedIn, email, setEmail, version } = session;
  const label = testLabel(version?.channel);

  const [password, setPassword] = useState('');
  const [passwordError, setPasswordError] = useState('');
  const [mode, setMode] = useState<Mode>('signin');
  const [step, setStep] = useState<Step>('off');
  const [running, setRunning] = useState(false);
  const [error, setError] = useState('');
  const [note, setNote] = useState('');
  const [code, setCode] = useState('');
  const [newPassword, setNewPassword] = useState('');
  const [confirmPassword, setConfirmPassword] = useState('');
  const [held, setHeld] = useState<LoginResult | null>(null);

  const openFlow = (next: Mode) => {
    setMode(next);
    setError('');
    setNote('');
    setCode('');
    setNewPassword('');
    setConfirmPassword('');
    setPasswordError('');
    setStep('request');
  };

  const closeFlow = () => {
    setStep('off');
    setRunning(false);
    setError('');
    setNote('');
    setCode('');
    setNewPassword('');
    setConfirmPassword('');
    setPassword('');
    setHeld(null);
  };

  // The lock screen's "No password?" link signs out and asks for the code flow.
  const { codeFlowOnSignIn, consumeCodeFlowRequest } = session;
  useEffect(() => {
    if (codeFlowOnSignIn) {
      consumeCodeFlowRequest();
      openFlow('signin');
    }
  }, [codeFlowOnSignIn, consumeCodeFlowRequest]);

  const finish = (result: LoginResult) => {
    session.completeSignIn(result);
    setPassword('');
  };

  const passwordSignIn = async (e?: FormEvent) => {
    e?.preventDefault();
    if (!email || !password || running) return;
    setPasswordError('');
    if (!isEmail(email)) {
      setPasswordError(TEXT.invalidEmail);
      return;
    }
    setRunning(true);
    try {
      await session.ensureGatewayUrl();
      const result = loginResult(await call<unknown>('LoginAttorney', email, password));
      if (!result) throw new Error(TEXT.noTokens);
      finish(result);
    } catch (err) {
      setPasswordError(failureMessage(err, 'your sign-in', 'auth.login'));
    } finally {
      setRunning(false);
    }
  };

  const sendCode = async (e?: FormEvent) => {
    e?.preventDefault();
    if (!email || running) return;
    setError('');
    setNote('');
    if (!isEmail(email)) {
      setError(TEXT.invalidAccountEmail);
      return;
    }
    setRunning(true);
    try {
      await session.ensureGatewayUrl();
      await call('RequestLoginOtp', email);
      setNote(codeSentNote(mode, email));
      setStep('verify');
    } catch (err) {
      setError(failureMessage(err, 'your reset code', 'auth.sendSignInCode'));
    } finally {
      setRunning(false);
    }
  };

  const submitCode = async (e?: FormEvent) => {
    e?.preventDefault();
    if (!email || running) return;
    setError('');
    if (code.trim() === '') {
      setError(TEXT.codeMissing);
      return;
    }
    if (mode === 'reset') {
      if (newPassword.length < 8) {
        setError(TEXT.newPasswordShort);
        return;
      }
      if (newPassword !== confirmPassword) {
        setError(TEXT.mismatch);
        return;
      }
    }
    setRunning(true);
    try {
      await session.ensureGatewayUrl();
      const result = loginResult(await call<unknown>('VerifyLoginOtp', email, code.trim()));
      if (!result) throw new ShownAsIs(TEXT.codeRefused);
      if (mode === 'reset') {
        await call('ResetPassword', newPassword);
        finish(result);
        closeFlow();
        session.toast(TEXT.resetDone, 'success', 6000);
        return;
      }
      if (readKey(passwordPromptSkippedKey(email)) === '1') {
        finish(result);
        closeFlow();
        return;
      }
      let hasPassword: unknown;
      try {
        hasPassword = await call<unknown>('HasPassword');
      } catch {
        hasPassword = undefined;
      }
      if (hasPassword === false) {
        setHeld(result);
        setNote('');
        setNewPassword('');
        setConfirmPassword('');
        setStep('setup');
        return;
      }
      finish(result);
      closeFlow();
    } catch (err) {
      setError(failureMessage(err, 'your code', 'auth.submitCode'));
    } finally {
      setRunning(false);
    }
  };

  const savePassword = async (e?: FormEvent) => {
    e?.preventDefault();
    if (!newPassword || !confirmPassword || running) return;
    setError('');
    if (!held) {
      closeFlow();
      return;
    }
    if (newPassword.length < 8) {
      setError(TEXT.passwordShort);
      return;
    }
    if (newPassword !== confirmPassword) {
      setError(TEXT.mismatch);
      return;
    }
    setRunning(true);
    try {
      const answer = await call<CreatePasswordResult | null>('CreatePassword', newPassword);
      if (!answer || typeof answer !== 'object') throw new ShownAsIs(TEXT.passwordNotSaved);
      finish(held);
      closeFlow();
      if (answer.alreadyHadOne === true) session.toast(TEXT.alreadyHadOne, 'info', 9000);
      else session.toast(TEXT.passwordSaved, 'success', 6000);
    } catch (err) {
      setError(failureMessage(err, 'your new password', 'auth.finishCodeSignIn'));
      setRunning(false);
    }
  };

  const skipPassword = () => {
    writeKey(passwordPromptSkippedKey(email), '1');
    if (held) finish(held);
    closeFlow();
  };

  // Until the defaults and the kept session are known, only the background shows; a kept session
  // goes straight to the frame.
  if (!defaultsLoaded || !tokensRead || signedIn) return <Background />;

  const testNote = label && (
    <Text size="sm" data-testid="test-build-note">
      <b>{label} test version.</b> Signs in to {label} test accounts, not the live Quorvel service.
    </Text>
  );

  const emailField = (readOnly: boolean, testId: string) => (
    <TextInput
      label="Email"
      type="email"
      placeholder="name@example.com"
      autoComplete="username"
      value={email}
      readOnly={readOnly}
      onChange={(e) => setEmail(e.currentTarget.value)}
      data-testid={testId}
      autoFocus={!readOnly && step !== 'off'}
    />
  );

  let card: ReactNode;
  if (step === 'off') {
    card = (
      <form onSubmit={(e) => void passwordSignIn(e)} noValidate aria-label="Sign in">
        <Stack gap="sm">
          <div>
            <Title order={1} size="h3">
              Sign in
            </Title>
            <Text size="sm" c="dimmed">
              Use your Quorvel account to continue.
            </Text>
          </div>
          {emailField(false, 'signin-email')}
          <PasswordInput
            label="Password"
            placeholder="••••••••"
            autoComplete="current-password"
            value={password}
            onChange={(e) => setPassword(e.currentTarget.value)}
            data-testid="signin-password"
          />
          <ErrorBox message={passwordError} label={label}>
            {isCredentialFailure(passwordError) && (
              <>
                <Text size="sm" data-testid="code-hint">
                  {TEXT.codeHint}
                </Text>
                <Button
                  variant="light"
                  size="xs"
                  onClick={() => openFlow('signin')}
                  data-testid="signin-error-code-button"
                >
                  Email me a sign-in code
                </Button>
              </>
            )}
          </ErrorBox>
          <Button
            type="submit"
            disabled={!email || !password || running}
            data-testid="signin-submit"
          >
            {running ? 'Signing in…' : 'Sign in'}
          </Button>
          <Anchor
            component="button"
            type="button"
            size="sm"
            onClick={() => openFlow('reset')}
            data-testid="signin-forgot"
          >
            Forgot password?
          </Anchor>
          <Divider label="or" labelPosition="center" />
          <Stack gap={6}>
            <Text fw={600} size="sm">
              First time signing in?
            </Text>
            <Text size="sm" c="dimmed">
              {TEXT.firstTime}
            </Text>
            <Button
              variant="default"
              onClick={() => openFlow('signin')}
              data-testid="signin-code-start"
            >
              Email me a sign-in code
            </Button>
          </Stack>
        </Stack>
      </form>
    );
  } else if (step === 'request') {
    card = (
      <form onSubmit={(e) => void sendCode(e)} noValidate aria-label="Request a code">
        <Stack gap="sm">
          <div>
            <Title order={1} size="h3">
              {mode === 'reset' ? 'Reset password' : 'Sign in with a code'}
            </Title>
            <Text size="sm" c="dimmed">
              {mode === 'reset'
                ? 'Enter your account email and we’ll send a one-time code.'
                : 'Enter your account email and we’ll send a one-time sign-in code. No password needed.'}
            </Text>
          </div>
          {emailField(false, 'code-email')}
          <FlowNote note={note} />
          <ErrorBox message={error} label={label} />
          <Button type="submit" disabled={!email || running} data-testid="code-send">
            {running ? 'Please wait…' : 'Send code'}
          </Button>
          <BackLink disabled={running} onClick={closeFlow} />
        </Stack>
      </form>
    );
  } else if (step === 'verify') {
    card = (
      <form onSubmit={(e) => void submitCode(e)} noValidate aria-label="Enter your code">
        <Stack gap="sm">
          <div>
            <Title order={1} size="h3">
              {mode === 'reset' ? 'Reset password' : 'Enter your code'}
            </Title>
            <Text size="sm" c="dimmed">
              {mode === 'reset'
                ? 'Enter the code we emailed you and choose a new password.'
                : 'Enter the code we emailed you and you’re in.'}
            </Text>
          </div>
          {emailField(true, 'code-email')}
          <TextInput
            label={mode === 'reset' ? 'Reset code' : 'Sign-in code'}
            placeholder={mode === 'reset' ? undefined : 'Enter the code from your email'}
            inputMode="numeric"
            autoComplete="one-time-code"
            value={code}
            onChange={(e) => setCode(e.currentTarget.value)}
            data-testid="code-input"
            autoFocus
          />
          {mode === 'reset' && (
            <>
              <PasswordInput
                label="New password"
                placeholder="At least 8 characters"
                autoComplete="new-password"
                value={newPassword}
                onChange={(e) => setNewPassword(e.currentTarget.value)}
                data-testid="code-new-password"
              />
              <PasswordInput
                label="Confirm new password"
                placeholder="Re-enter new password"
                autoComplete="new-password"
                value={confirmPassword}
                onChange={(e) => setConfirmPassword(e.currentTarget.value)}
                data-testid="code-confirm-password"
              />
            </>
          )}
          <FlowNote note={note} />
          <ErrorBox message={error} label={label} />
          <Button type="submit" disabled={!email || running} data-testid="code-submit">
            {mode === 'reset' ? 'Reset password & sign in' : 'Sign in'}
          </Button>
          <Group justify="space-between">
            <Anchor
              component="button"
              type="button"
              size="sm"
              disabled={running}
              onClick={() => void sendCode()}
              data-testid="code-resend"
            >
              Resend code
            </Anchor>
            <BackLink disabled={running} onClick={closeFlow} />
          </Group>
        </Stack>
      </form>
    );
  } else {
    card = (
      <form onSubmit={(e) => void savePassword(e)} noValidate aria-label="Create a password">
        <Stack gap="sm">
          <div>
            <Title order={1} size="h3">
              Create a password
            </Title>
            <Text size="sm" c="dimmed">
              You’re signed in. Set a password so next time you can sign in without waiting for a
              code — you’ll also need one to unlock the app after a session times out.
            </Text>
          </div>
          <PasswordInput
            label="Password"
            placeholder="At least 8 characters"
            autoComplete="new-password"
            value={newPassword}
            onChange={(e) => setNewPassword(e.currentTarget.value)}
            data-testid="setup-password"
            autoFocus
          />
          <PasswordInput
            label="Confirm password"
            placeholder="Re-enter password"
            autoComplete="new-password"
            value={confirmPassword}
            onChange={(e) => setConfirmPassword(e.currentTarget.value)}
            data-testid="setup-confirm"
          />
          <ErrorBox message={error} label={label} />
          <Button
            type="submit"
            disabled={!newPassword || !confirmPassword || running}
            data-testid="setup-save"
          >
            {running ? 'Saving…' : 'Save password & continue'}
          </Button>
          <Button
            variant="subtle"
            onClick={skipPassword}
            disabled={running}
            data-testid="setup-skip"
          >
            Skip for now
          </Button>
        </Stack>
      </form>
    );
  }

  return (
    <Background>
      <Paper shadow="md" radius="md" p="xl" w="100%" maw={420} data-testid="signin-card">
        <Stack gap="md">
          {testNote}
          {card}
        </Stack>
      </Paper>
    </Background>
  );
}

function FlowNote({ note }: { note: string }) {
  if (!note) return null;
  return (
    <Text size="sm" c="dimmed" role="status" data-testid="code-note">
      {note}
    </Text>
  );
}

function BackLink({ disabled, onClick }: { disabled: boolean; onClick: () => void }) {
  return (
    <Anchor
      component="button"
      type="button"
      size="sm"
      disabled={disabled}
      onClick={onClick}
      data-testid="code-back"
    >
      Back to sign in
    </Anchor>
  );
}
