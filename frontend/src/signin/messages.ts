import { classifyAndReport } from '../shared/report';
import { ShownAsIs } from '../session/SessionProvider';

/** The one sentence a failed sign-in step shows. */
export function failureMessage(err: unknown, what: string, where: string): string {
  if (err instanceof ShownAsIs) return err.message;
  return classifyAndReport(err, { what, where }).message;
}

export type Channel = 'prod' | 'uat' | 'dev';

export function normaliseChannel(channel: string): Channel {
  const c = channel.trim().toLowerCase();
  return c === 'prod' || c === 'uat' ? c : 'dev';
}

/** The label of a test build ("UAT", "Development"), or null for the live one. */
export function testLabel(channel: string | undefined): string | null {
  if (channel === undefined || channel.trim() === '') return null;
  const c = normaliseChannel(channel);
  return c === 'prod' ? null : c === 'uat' ? 'UAT' : 'Development';
}

const CREDENTIAL_FAILURES = ['email or password is not correct', 'invalid credentials'];

export function isCredentialFailure(message: string): boolean {
  const m = message.toLowerCase();
  return CREDENTIAL_FAILURES.some((p) => m.includes(p));
}

export function isAccountFailure(message: string): boolean {
  return (
    isCredentialFailure(message) ||
    message.toLowerCase().includes('no account is associated with this email')
  );
}

export const TEXT = {
  invalidEmail: 'Enter a valid email address.',
  invalidAccountEmail: 'Enter a valid account email.',
  noTokens: 'Sign-in succeeded, but no tokens came back.',
  codeMissing: 'Enter the code from your email.',
  newPasswordShort: 'New password must be at least 8 characters.',
  passwordShort: 'Password must be at least 8 characters.',
  mismatch: 'Passwords do not match.',
  codeRefused: 'That code was not accepted. Request a new one and try again.',
  passwordNotSaved: 'Your password wasn’t saved. Try again, or choose “Skip for now”.',
  resetDone: 'Password reset — you are signed in.',
  alreadyHadOne:
    'Your account already has a password, so it was left as it was. Sign in with it next time, or use “Forgot password?” to change it.',
  passwordSaved: 'Password saved — you can sign in with it next time.',
  codeHint:
    'Haven’t created a password in this app yet? Passwords from the previous Quorvel app don’t carry over. Sign in with an emailed code instead, or use “Forgot password?” to create one.',
  firstTime:
    'Accounts created by your administrator, and accounts moved over from the previous Quorvel app, start without a password here. We’ll email you a one-time code instead — no password needed.',
} as const;

export function testHint(label: string): string {
  return `This copy of Quorvel is the ${label} test version, so it can only sign in to ${label} test accounts. To sign in to your live account, install the production app.`;
}

export function codeSentNote(mode: 'signin' | 'reset', email: string): string {
  return mode === 'reset'
    ? `We emailed a reset code to ${email}. Enter it below with your new password.`
    : `If ${email} has an Quorvel account, a sign-in code is on its way. Codes expire after a few minutes.`;
}
