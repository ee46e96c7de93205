import { Button, PasswordInput, Title } from '@mantine/core';
import { useState } from 'react';
import type { FormEvent } from 'react';
import { call } from '../shared/backend';
import { classifyAndReport } from '../shared/report';
import { MESSAGES } from './model';
import { StatusLines } from './StatusLines';
import classes from './Profile.module.css';

const MIN_PASSWORD = 8;

/** The refusal to show before asking the back end, or null. */
export function passwordProblem(next: string, confirm: string): string | null {
  if (next.length < MIN_PASSWORD) return MESSAGES.shortPassword;
  if (next !== confirm) return MESSAGES.passwordMismatch;
  return null;
}

export function PasswordSection() {
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [confirm, setConfirm] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [success, setSuccess] = useState('');

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || current === '' || next === '') return;
    setError('');
    setSuccess('');
    const problem = passwordProblem(next, confirm);
    if (problem) {
      setError(problem);
      return;
    }
    setBusy(true);
    try {
      await call('ChangeMyPassword', current, next);
      setCurrent('');
      setNext('');
      setConfirm('');
      setSuccess(MESSAGES.passwordChanged);
    } catch (err) {
      setError(
        classifyAndReport(err, { what: 'your new password', where: 'profile.changePassword' })
          .message,
      );
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className={classes.card} aria-labelledby="profile-password-title">
      <Title order={2} size="h4" id="profile-password-title">
        Change password
      </Title>
      <form className={classes.passwordForm} onSubmit={(e) => void submit(e)} noValidate>
        <PasswordInput
          label="Current password"
          autoComplete="current-password"
          value={current}
          onChange={(e) => setCurrent(e.currentTarget.value)}
        />
        <PasswordInput
          label="New password"
          autoComplete="new-password"
          value={next}
          onChange={(e) => setNext(e.currentTarget.value)}
        />
        <PasswordInput
          label="Confirm new password"
          autoComplete="new-password"
          value={confirm}
          onChange={(e) => setConfirm(e.currentTarget.value)}
        />
        <StatusLines error={error} success={success} testId="password" />
        <div className={classes.actions}>
          <Button type="submit" disabled={busy || current === '' || next === ''}>
            {busy ? 'Updating…' : 'Update password'}
          </Button>
        </div>
      </form>
    </section>
  );
}
