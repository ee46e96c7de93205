// One component per step of the sign-in card, all driven by the same reducer.

import {
  Anchor,
  Button,
  Divider,
  Group,
  PasswordInput,
  Stack,
  Text,
  TextInput,
} from '@mantine/core';
import { IconKey, IconLogin2, IconMail, IconSend } from '@tabler/icons-react';
import type { Dispatch, FormEvent } from 'react';
import { call } from '../shared/backend';
import { passwordPromptSkippedKey, readKey, writeKey } from '../shared/storage';
import { isEmail } from '../shared/validate';
import { ShownAsIs, type Session } from '../session/SessionProvider';
import { loginResult, type CreatePasswordResult, type LoginResult } from '../session/types';
import type { Field, FlowAction, FlowState } from './flow';
import { TEXT, codeSentNote, failureMessage, isCredentialFailure } from './messages';
import {
  BackLink,
  CardHeader,
  EmailInput,
  ErrorBox,
  FlowNote,
  ReadOnlyField,
  SubmitButton,
  useFocusOnMount,
} from './parts';
import { passwordLogin } from './passwordLogin';
import classes from './SignIn.module.css';

export interface StepProps {
  state: FlowState;
  dispatch: Dispatch<FlowAction>;
  session: Session;
  /** The test-build label, or null on a live build. */
  label: string | null;
}

const typed = (dispatch: Dispatch<FlowAction>, field: Field) => (value: string) =>
  dispatch({ type: 'type', field, value });

function finish({ session, dispatch }: StepProps, result: LoginResult) {
  session.completeSignIn(result);
  dispatch({ type: 'signedIn' });
}

export function PasswordStep(props: StepProps) {
  const { state, dispatch, session, label } = props;
  const { email } = session;
  const passwordRef = useFocusOnMount<HTMLInputElement>(email !== '');

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!email || !state.password || state.running) return;
    dispatch({ type: 'passwordError', text: '' });
    if (!isEmail(email)) {
      dispatch({ type: 'passwordError', text: TEXT.invalidEmail });
      return;
    }
    dispatch({ type: 'start' });
    try {
      const result = await passwordLogin(
        session.ensureGatewayUrl,
        email,
        state.password,
        () => new Error(TEXT.noTokens),
      );
      finish(props, result);
    } catch (err) {
      dispatch({
        type: 'passwordError',
        text: failureMessage(err, 'your sign-in', 'auth.login'),
      });
    }
  };

  return (
    <form onSubmit={(e) => void submit(e)} noValidate aria-label="Sign in">
      <Stack gap={14}>
        <CardHeader title="Sign in" subtitle="Use your Quorvel account to continue." />
        <EmailInput
          value={email}
          onChange={session.setEmail}
          testId="signin-email"
          focus={email === ''}
        />
        <PasswordInput
          ref={passwordRef}
          label="Password"
          placeholder="••••••••"
          autoComplete="current-password"
          size="md"
          value={state.password}
          onChange={(e) => typed(dispatch, 'password')(e.currentTarget.value)}
          data-testid="signin-password"
        />
        <ErrorBox message={state.passwordError} label={label}>
          {isCredentialFailure(state.passwordError) && (
            <>
              <Text size="sm" data-testid="code-hint">
                {TEXT.codeHint}
              </Text>
              <Button
                variant="default"
                size="xs"
                leftSection={<IconMail size={14} aria-hidden="true" />}
                onClick={() => dispatch({ type: 'open', mode: 'signin' })}
                className={classes.inlineButton}
                data-testid="signin-error-code-button"
              >
                Email me a sign-in code
              </Button>
            </>
          )}
        </ErrorBox>
        <SubmitButton
          running={state.running}
          disabled={!email || !state.password || state.running}
          label="Sign in"
          runningLabel="Signing in…"
          icon={<IconLogin2 size={18} aria-hidden="true" />}
          testId="signin-submit"
        />
        <Anchor
          component="button"
          type="button"
          size="sm"
          onClick={() => dispatch({ type: 'open', mode: 'reset' })}
          className={classes.centredLink}
          data-testid="signin-forgot"
        >
          Forgot password?
        </Anchor>
        <Divider label="or" labelPosition="center" classNames={{ label: classes.dividerLabel }} />
        <div className={classes.firstTime}>
          <Text fw={600} size="sm">
            First time signing in?
          </Text>
          <Text size="sm" c="dimmed">
            {TEXT.firstTime}
          </Text>
          <Button
            variant="default"
            fullWidth
            leftSection={<IconMail size={18} aria-hidden="true" />}
            onClick={() => dispatch({ type: 'open', mode: 'signin' })}
            data-testid="signin-code-start"
          >
            Email me a sign-in code
          </Button>
        </div>
      </Stack>
    </form>
  );
}

/** Sends a code; shared by "Send code" and "Resend code". */
async function sendCode({ state, dispatch, session }: StepProps) {
  const { email } = session;
  if (!email || state.running) return;
  dispatch({ type: 'clearMessages' });
  if (!isEmail(email)) {
    dispatch({ type: 'error', text: TEXT.invalidAccountEmail });
    return;
  }
  dispatch({ type: 'start' });
  try {
    await session.ensureGatewayUrl();
    await call('RequestLoginOtp', email);
    dispatch({ type: 'sent', note: codeSentNote(state.mode, email) });
  } catch (err) {
    dispatch({
      type: 'error',
      text: failureMessage(err, 'your reset code', 'auth.sendSignInCode'),
    });
  }
}

export function RequestStep(props: StepProps) {
  const { state, dispatch, session, label } = props;
  const reset = state.mode === 'reset';
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        void sendCode(props);
      }}
      noValidate
      aria-label="Request a code"
    >
      <Stack gap={14}>
        <CardHeader
          title={reset ? 'Reset password' : 'Sign in with a code'}
          subtitle={
            reset
              ? 'Enter your account email and we’ll send a one-time code.'
              : 'Enter your account email and we’ll send a one-time sign-in code. No password needed.'
          }
        />
        <EmailInput value={session.email} onChange={session.setEmail} testId="code-email" focus />
        <FlowNote note={state.note} />
        <ErrorBox message={state.error} label={label} />
        <SubmitButton
          running={state.running}
          disabled={!session.email || state.running}
          label="Send code"
          runningLabel="Please wait…"
          icon={<IconSend size={18} aria-hidden="true" />}
          testId="code-send"
        />
        <BackLink disabled={state.running} onClick={() => dispatch({ type: 'close' })} />
      </Stack>
    </form>
  );
}

export function VerifyStep(props: StepProps) {
  const { state, dispatch, session, label } = props;
  const { email } = session;
  const reset = state.mode === 'reset';
  const codeRef = useFocusOnMount<HTMLInputElement>(true);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!email || state.running) return;
    dispatch({ type: 'error', text: '' });
    if (state.code.trim() === '') {
      dispatch({ type: 'error', text: TEXT.codeMissing });
      return;
    }
    if (reset) {
      if (state.newPassword.length < 8) {
        dispatch({ type: 'error', text: TEXT.newPasswordShort });
        return;
      }
      if (state.newPassword !== state.confirmPassword) {
        dispatch({ type: 'error', text: TEXT.mismatch });
        return;
      }
    }
    dispatch({ type: 'start' });
    try {
      await session.ensureGatewayUrl();
      const result = loginResult(await call<unknown>('VerifyLoginOtp', email, state.code.trim()));
      if (!result) throw new ShownAsIs(TEXT.codeRefused);
      if (reset) {
        await call('ResetPassword', state.newPassword);
        finish(props, result);
        dispatch({ type: 'close' });
        session.toast(TEXT.resetDone, 'success', 6000);
        return;
      }
      if (readKey(passwordPromptSkippedKey(email)) === '1') {
        finish(props, result);
        dispatch({ type: 'close' });
        return;
      }
      let hasPassword: unknown;
      try {
        hasPassword = await call<unknown>('HasPassword');
      } catch {
        hasPassword = undefined;
      }
      if (hasPassword === false) {
        dispatch({ type: 'setup', held: result });
        return;
      }
      finish(props, result);
      dispatch({ type: 'close' });
    } catch (err) {
      dispatch({ type: 'error', text: failureMessage(err, 'your code', 'auth.submitCode') });
    }
  };

  return (
    <form onSubmit={(e) => void submit(e)} noValidate aria-label="Enter your code">
      <Stack gap={14}>
        <CardHeader
          title={reset ? 'Reset password' : 'Enter your code'}
          subtitle={
            reset
              ? 'Enter the code we emailed you and choose a new password.'
              : 'Enter the code we emailed you and you’re in.'
          }
        />
        <FlowNote note={state.note} />
        <ReadOnlyField label="Email" value={email} testId="code-email" />
        <TextInput
          ref={codeRef}
          label={reset ? 'Reset code' : 'Sign-in code'}
          placeholder={reset ? undefined : 'Enter the code from your email'}
          inputMode="numeric"
          autoComplete="one-time-code"
          size="md"
          value={state.code}
          onChange={(e) => typed(dispatch, 'code')(e.currentTarget.value)}
          classNames={{ input: classes.codeInput }}
          data-testid="code-input"
        />
        {reset && (
          <>
            <PasswordInput
              label="New password"
              placeholder="At least 8 characters"
              autoComplete="new-password"
              size="md"
              value={state.newPassword}
              onChange={(e) => typed(dispatch, 'newPassword')(e.currentTarget.value)}
              data-testid="code-new-password"
            />
            <PasswordInput
              label="Confirm new password"
              placeholder="Re-enter new password"
              autoComplete="new-password"
              size="md"
              value={state.confirmPassword}
              onChange={(e) => typed(dispatch, 'confirmPassword')(e.currentTarget.value)}
              data-testid="code-confirm-password"
            />
          </>
        )}
        <ErrorBox message={state.error} label={label} />
        <SubmitButton
          running={state.running}
          disabled={!email || state.running}
          label={reset ? 'Reset password & sign in' : 'Sign in'}
          icon={
            reset ? (
              <IconKey size={18} aria-hidden="true" />
            ) : (
              <IconLogin2 size={18} aria-hidden="true" />
            )
          }
          testId="code-submit"
        />
        <Group justify="space-between">
          <Anchor
            component="button"
            type="button"
            size="sm"
            disabled={state.running}
            onClick={() => void sendCode(props)}
            className={classes.link}
            data-testid="code-resend"
          >
            Resend code
          </Anchor>
          <BackLink disabled={state.running} onClick={() => dispatch({ type: 'close' })} />
        </Group>
      </Stack>
    </form>
  );
}

export function SetupStep(props: StepProps) {
  const { state, dispatch, session, label } = props;
  const firstRef = useFocusOnMount<HTMLInputElement>(true);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!state.newPassword || !state.confirmPassword || state.running) return;
    dispatch({ type: 'error', text: '' });
    if (!state.held) {
      dispatch({ type: 'close' });
      return;
    }
    if (state.newPassword.length < 8) {
      dispatch({ type: 'error', text: TEXT.passwordShort });
      return;
    }
    if (state.newPassword !== state.confirmPassword) {
      dispatch({ type: 'error', text: TEXT.mismatch });
      return;
    }
    dispatch({ type: 'start' });
    try {
      const answer = await call<CreatePasswordResult | null>('CreatePassword', state.newPassword);
      if (!answer || typeof answer !== 'object') throw new ShownAsIs(TEXT.passwordNotSaved);
      finish(props, state.held);
      dispatch({ type: 'close' });
      if (answer.alreadyHadOne === true) session.toast(TEXT.alreadyHadOne, 'info', 9000);
      else session.toast(TEXT.passwordSaved, 'success', 6000);
    } catch (err) {
      dispatch({
        type: 'error',
        text: failureMessage(err, 'your new password', 'auth.finishCodeSignIn'),
      });
    }
  };

  const skip = () => {
    writeKey(passwordPromptSkippedKey(session.email), '1');
    if (state.held) finish(props, state.held);
    dispatch({ type: 'close' });
  };

  return (
    <form onSubmit={(e) => void submit(e)} noValidate aria-label="Create a password">
      <Stack gap={14}>
        <CardHeader
          title="Create a password"
          subtitle="You’re signed in. Set a password so next time you can sign in without waiting for a code — you’ll also need one to unlock the app after a session times out."
        />
        <PasswordInput
          ref={firstRef}
          label="Password"
          placeholder="At least 8 characters"
          autoComplete="new-password"
          size="md"
          value={state.newPassword}
          onChange={(e) => typed(dispatch, 'newPassword')(e.currentTarget.value)}
          data-testid="setup-password"
        />
        <PasswordInput
          label="Confirm password"
          placeholder="Re-enter password"
          autoComplete="new-password"
          size="md"
          value={state.confirmPassword}
          onChange={(e) => typed(dispatch, 'confirmPassword')(e.currentTarget.value)}
          data-testid="setup-confirm"
        />
        <ErrorBox message={state.error} label={label} />
        <SubmitButton
          running={state.running}
          disabled={!state.newPassword || !state.confirmPassword || state.running}
          label="Save password & continue"
          runningLabel="Saving…"
          icon={<IconKey size={18} aria-hidden="true" />}
          testId="setup-save"
        />
        <Button
          variant="subtle"
          color="gray"
          onClick={skip}
          disabled={state.running}
          data-testid="setup-skip"
        >
          Skip for now
        </Button>
      </Stack>
    </form>
  );
}
