import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake } from '../test/fakeBackend';
import {
  ATTORNEY,
  EMAIL,
  GATEWAY,
  closeOnlineReminder,
  TOKENS,
  healthyBackend,
  keepSession,
  loginAnswer,
  renderApp,
} from '../test/session';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));

const user = () => userEvent.setup();

async function signInForm() {
  return screen.findByRole('form', { name: 'Sign in' });
}

async function typePasswordSignIn(email = EMAIL, password = 'correct horse') {
  const form = await signInForm();
  const u = user();
  await u.clear(within(form).getByLabelText('Email'));
  await u.type(within(form).getByLabelText('Email'), email);
  await u.type(within(form).getByLabelText('Password'), password);
  await u.click(within(form).getByRole('button', { name: 'Sign in' }));
  return u;
}

async function frameShows() {
  expect((await screen.findByTestId('screen-title')).textContent).toBe('Dashboard');
}

describe('password sign-in', () => {
  beforeEach(() => healthyBackend());
  afterEach(() => vi.unstubAllGlobals());

  it('signs in, seals the tokens and establishes the session', async () => {
    renderApp();
    expect((await screen.findByTestId('app-version')).textContent).toBe('v0.5.81');
    await typePasswordSignIn();
    await frameShows();
    await waitFor(() =>
      expect(fake.calls('SetSession')).toEqual([[TOKENS.accessToken, ATTORNEY, GATEWAY]]),
    );

    expect(fake.calls('LoginAttorney')).toEqual([[EMAIL, 'correct horse']]);
    const methods = fake.methods();
    expect(methods.indexOf('SetGatewayURL')).toBeLessThan(methods.indexOf('LoginAttorney'));
    expect(fake.calls('SetTokens')).toContainEqual([TOKENS.accessToken, TOKENS.refreshToken]);
    await waitFor(() =>
      expect(localStorage.getItem('qrv_access_token')).toBe(`sealed:${TOKENS.accessToken}`),
    );
    expect(localStorage.getItem('qrv_refresh_token')).toBe(`sealed:${TOKENS.refreshToken}`);
    expect(localStorage.getItem('qrv_email')).toBe(EMAIL);
    expect(localStorage.getItem('qrv_attorney_id')).toBe(ATTORNEY);
    expect(await screen.findByText('Jane', { selector: 'b' })).toBeTruthy();
    expect((await screen.findByTestId('org-name')).textContent).toBe('Acme Legal');
  });

  it('keeps no tokens at all when they cannot be sealed', async () => {
    fake.fail('ProtectSecret', 'unknown method');
    renderApp();
    await typePasswordSignIn();
    await frameShows();
    await waitFor(() => expect(fake.calls('ProtectSecret').length).toBeGreaterThan(0));
    expect(localStorage.getItem('qrv_access_token')).toBeNull();
    expect(localStorage.getItem('qrv_refresh_token')).toBeNull();
  });

  it.each([
    { stored: null, focused: 'Email' },
    { stored: EMAIL, focused: 'Password' },
  ])('starts with the focus in the $focused field', async ({ stored, focused }) => {
    if (stored) localStorage.setItem('qrv_email', stored);
    renderApp();
    const form = await signInForm();
    expect(document.activeElement).toBe(within(form).getByLabelText(focused));
  });

  it('checks the email before sending anything', async () => {
    renderApp();
    await typePasswordSignIn('jane@', 'secret');
    expect((await screen.findByTestId('signin-error')).textContent).toBe(
      'Enter a valid email address.',
    );
    expect(fake.calls('LoginAttorney')).toEqual([]);
  });

  it('explains a wrong password on a test build and keeps what was typed', async () => {
    healthyBackend('uat');
    fake.fail('LoginAttorney', 'That email or password is not correct.');
    renderApp();
    expect((await screen.findByTestId('test-build-note')).textContent).toBe(
      'UAT test version. Signs in to UAT test accounts, not the live Quorvel service.',
    );
    const u = await typePasswordSignIn();
    const box = await screen.findByTestId('signin-error');
    expect(box.textContent).toContain('That email or password is not correct.');
    expect(box.textContent).toContain(
      'This copy of Quorvel is the UAT test version, so it can only sign in to UAT test accounts.',
    );
    expect(box.textContent).toContain('Haven’t created a password in this app yet?');
    expect((screen.getByLabelText('Password') as HTMLInputElement).value).toBe('correct horse');
    expect(fake.calls('RecordClientError')).toEqual([]);

    await u.click(within(box).getByRole('button', { name: 'Email me a sign-in code' }));
    expect(await screen.findByRole('heading', { name: 'Sign in with a code' })).toBeTruthy();
    expect((screen.getByLabelText('Email') as HTMLInputElement).value).toBe(EMAIL);
  });

  it.each([
    {
      name: 'gateway missing',
      setup: () => {
        fake.handle('GetDefaults', { gatewayUrl: '' });
      },
      shown:
        'Gateway URL is not configured. Set QRV_GATEWAY_URL in the desktop app .env (or environment) and restart.',
    },
    {
      name: 'no tokens',
      setup: () => fake.handle('LoginAttorney', { accessToken: 'only-access-token' }),
      shown: 'Sign-in succeeded, but no tokens came back.',
    },
    {
      name: 'offline',
      setup: () => fake.fail('LoginAttorney', 'dial tcp: connection refused'),
      shown:
        "We couldn't reach Quorvel, so your sign-in didn't go through. Check your internet connection and try again — nothing has been lost.",
    },
  ])('ends a failed sign-in ($name) in one sentence', async ({ setup, shown }) => {
    setup();
    renderApp();
    await typePasswordSignIn();
    expect(await screen.findByText(shown)).toBeTruthy();
  });

  it('signs in with the keyboard alone', async () => {
    renderApp();
    await signInForm();
    const u = user();
    const email = screen.getByLabelText('Email');
    for (let i = 0; i < 10 && document.activeElement !== email; i++) await u.tab();
    expect(document.activeElement).toBe(email);
    await u.keyboard(EMAIL);
    await u.tab();
    expect(document.activeElement).toBe(screen.getByLabelText('Password'));
    await u.keyboard('correct horse{Enter}');
    await frameShows();
    expect(fake.calls('LoginAttorney')).toEqual([[EMAIL, 'correct horse']]);
  });

  it('tells the user when other devices were signed out', async () => {
    fake.handle('LoginAttorney', loginAnswer({ otherSessionsRevoked: true }));
    renderApp();
    await typePasswordSignIn();
    expect((await screen.findByTestId('toast')).textContent).toBe(
      'Your account was signed in on another device — it has been signed out. Only this device is active now.',
    );
  });
});

describe('emailed code', () => {
  beforeEach(() => healthyBackend());
  afterEach(() => vi.unstubAllGlobals());

  async function requestAndEnterCode(u: ReturnType<typeof user>, code = ' 123456 ') {
    await u.click(await screen.findByTestId('signin-code-start'));
    await u.clear(screen.getByLabelText('Email'));
    await u.type(screen.getByLabelText('Email'), EMAIL);
    await u.click(screen.getByRole('button', { name: 'Send code' }));
    expect((await screen.findByTestId('code-note')).textContent).toBe(
      `If ${EMAIL} has an Quorvel account, a sign-in code is on its way. Codes expire after a few minutes.`,
    );
    await u.type(screen.getByLabelText('Sign-in code'), code);
    await u.click(screen.getByRole('button', { name: 'Sign in' }));
  }

  it('leads a first code sign-in to the password prompt and saves the password', async () => {
    fake.handle('HasPassword', false);
    renderApp();
    const u = user();
    await requestAndEnterCode(u);
    expect(await screen.findByRole('heading', { name: 'Create a password' })).toBeTruthy();
    expect(fake.calls('RequestLoginOtp')).toEqual([[EMAIL]]);
    expect(fake.calls('VerifyLoginOtp')).toEqual([[EMAIL, '123456']]);

    await u.type(screen.getByLabelText('Password'), 'short');
    await u.type(screen.getByLabelText('Confirm password'), 'short');
    await u.click(screen.getByRole('button', { name: 'Save password & continue' }));
    expect((await screen.findByTestId('signin-error')).textContent).toBe(
      'Password must be at least 8 characters.',
    );
    expect(fake.calls('CreatePassword')).toEqual([]);

    await u.clear(screen.getByLabelText('Password'));
    await u.clear(screen.getByLabelText('Confirm password'));
    await u.type(screen.getByLabelText('Password'), 'long enough');
    await u.type(screen.getByLabelText('Confirm password'), 'long enough');
    await u.click(screen.getByRole('button', { name: 'Save password & continue' }));
    await frameShows();
    expect(fake.calls('CreatePassword')).toEqual([['long enough']]);
    expect(screen.getByTestId('toast').textContent).toBe(
      'Password saved — you can sign in with it next time.',
    );
  });

  it('remembers "Skip for now" for the email and never asks again', async () => {
    fake.handle('HasPassword', false);
    renderApp();
    const u = user();
    await requestAndEnterCode(u);
    await u.click(await screen.findByRole('button', { name: 'Skip for now' }));
    await frameShows();
    expect(localStorage.getItem(`qrv_pw_prompt_skipped:${EMAIL}`)).toBe('1');
    expect(screen.queryByTestId('toast')).toBeNull();

    await u.click(screen.getByTestId('logout-button'));
    await requestAndEnterCode(u);
    await frameShows();
    expect(fake.calls('HasPassword')).toHaveLength(1);
  });

  it('signs in without the prompt when the password question fails', async () => {
    fake.fail('HasPassword', 'connection reset');
    renderApp();
    await requestAndEnterCode(user());
    await frameShows();
  });

  it('refuses an empty code and a code answer without tokens', async () => {
    fake.handle('VerifyLoginOtp', {});
    renderApp();
    const u = user();
    await requestAndEnterCode(u, '   ');
    expect((await screen.findByTestId('signin-error')).textContent).toBe(
      'Enter the code from your email.',
    );
    await u.type(screen.getByLabelText('Sign-in code'), '42');
    await u.click(screen.getByRole('button', { name: 'Sign in' }));
    await waitFor(() =>
      expect(screen.getByTestId('signin-error').textContent).toBe(
        'That code was not accepted. Request a new one and try again.',
      ),
    );
    expect((screen.getByLabelText('Sign-in code') as HTMLInputElement).value).toBe('   42');
  });

  it('resets the password and signs in', async () => {
    renderApp();
    const u = user();
    await u.click(await screen.findByTestId('signin-forgot'));
    expect(screen.getByRole('heading', { name: 'Reset password' })).toBeTruthy();
    await u.type(screen.getByLabelText('Email'), 'not-an-email');
    await u.click(screen.getByRole('button', { name: 'Send code' }));
    expect((await screen.findByTestId('signin-error')).textContent).toBe(
      'Enter a valid account email.',
    );
    await u.clear(screen.getByLabelText('Email'));
    await u.type(screen.getByLabelText('Email'), EMAIL);
    await u.click(screen.getByRole('button', { name: 'Send code' }));
    expect((await screen.findByTestId('code-note')).textContent).toBe(
      `We emailed a reset code to ${EMAIL}. Enter it below with your new password.`,
    );
    await u.type(screen.getByLabelText('Reset code'), '654321');
    await u.type(screen.getByLabelText('New password'), 'brand new pw');
    await u.type(screen.getByLabelText('Confirm new password'), 'brand new px');
    await u.click(screen.getByRole('button', { name: 'Reset password & sign in' }));
    expect((await screen.findByTestId('signin-error')).textContent).toBe('Passwords do not match.');

    await u.clear(screen.getByLabelText('Confirm new password'));
    await u.type(screen.getByLabelText('Confirm new password'), 'brand new pw');
    await u.click(screen.getByRole('button', { name: 'Reset password & sign in' }));
    await frameShows();
    expect(fake.calls('ResetPassword')).toEqual([['brand new pw']]);
    expect(screen.getByTestId('toast').textContent).toBe('Password reset — you are signed in.');
  });
});

describe('kept session', () => {
  beforeEach(() => healthyBackend());
  afterEach(() => vi.unstubAllGlobals());

  it('restores the session from the sealed tokens without a sign-in screen', async () => {
    keepSession();
    renderApp();
    await frameShows();
    expect(screen.queryByRole('form', { name: 'Sign in' })).toBeNull();
    expect(fake.calls('UnprotectSecret')).toEqual([
      [`sealed:${TOKENS.accessToken}`],
      [`sealed:${TOKENS.refreshToken}`],
    ]);
    await waitFor(() => expect(fake.calls('SetSession')).toHaveLength(1));
    expect(fake.calls('SetTokens')[0]).toEqual([TOKENS.accessToken, TOKENS.refreshToken]);
    expect(fake.calls('LoginAttorney')).toEqual([]);
    expect(fake.calls('ProtectSecret')).toEqual([]);
  });

  it('treats tokens that cannot be read as signed out', async () => {
    keepSession();
    localStorage.setItem('qrv_access_token', 'plain-access-token');
    renderApp();
    await signInForm();
    expect(localStorage.getItem('qrv_access_token')).toBeNull();
    expect(localStorage.getItem('qrv_refresh_token')).toBeNull();
    expect((screen.getByLabelText('Email') as HTMLInputElement).value).toBe(EMAIL);
  });

  it('adopts the attorney id the back end derives and establishes again', async () => {
    const other = 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee';
    keepSession(other);
    renderApp();
    await waitFor(() => expect(fake.calls('SetSession')).toHaveLength(1));
    expect(fake.calls('SetSession')[0]?.[1]).toBe(ATTORNEY);
    expect(fake.calls('SessionAttorneyID').length).toBeGreaterThanOrEqual(2);
    expect(localStorage.getItem('qrv_attorney_id')).toBe(ATTORNEY);
  });

  it('runs without a voice line while the back end offers no voice credentials', async () => {
    keepSession();
    fake.handle('GetVonageClientCredentials', () => {
      throw new Error('unknown method');
    });
    renderApp();
    await waitFor(() => expect(fake.calls('GetVonageClientCredentials')).toHaveLength(1));
    await act(async () => undefined);
    expect(screen.queryByTestId('toast')).toBeNull();
  });

  it('shows a failed establishment as a toast', async () => {
    keepSession('');
    fake.fail('SessionAttorneyID', 'not signed in');
    renderApp();
    expect((await screen.findByTestId('toast')).textContent).toBe(
      "Something went wrong and starting up didn't finish. Please try again.",
    );
    expect(fake.calls('SetSession')).toEqual([]);
  });

  it('takes renewed tokens without rebuilding the screens', async () => {
    keepSession();
    renderApp();
    await waitFor(() => expect(fake.calls('SetSession')).toHaveLength(1));
    fireEvent.click(screen.getByTestId('help-toggle'));
    expect(screen.getByTestId('help-panel')).toBeTruthy();

    act(() => fake.emit('session:tokens', { accessToken: 'access-token-two' }));
    await waitFor(() =>
      expect(fake.calls('SetTokens')).toContainEqual(['access-token-two', TOKENS.refreshToken]),
    );
    await waitFor(() =>
      expect(localStorage.getItem('qrv_access_token')).toBe('sealed:access-token-two'),
    );
    expect(screen.getByTestId('help-panel')).toBeTruthy();
  });
});

describe('lock screen and sign-out', () => {
  beforeEach(() => healthyBackend());
  afterEach(() => vi.unstubAllGlobals());

  async function signedIn() {
    keepSession();
    localStorage.setItem(
      'qrv.cache.myCalls:history:v1',
      JSON.stringify({ value: [1], freshUntil: 0, staleUntil: Date.now() + 60_000 }),
    );
    renderApp();
    await frameShows();
    await waitFor(() => expect(fake.calls('SetSession')).toHaveLength(1));
    await closeOnlineReminder();
  }

  it('locks on "session:locked", unlocks with the password and ignores an echo', async () => {
    await signedIn();
    act(() => fake.emit('session:locked'));
    const lock = await screen.findByRole('dialog', { name: 'Session locked' });
    expect(screen.getByTestId('lock-screen').getAttribute('data-reason')).toBe('none');
    expect(within(lock).getByTestId('lock-text').textContent).toBe(
      'Your session expired for security. Re-enter your password to continue, or log out.',
    );
    expect(localStorage.getItem('qrv.cache.myCalls:history:v1')).toBeNull();
    expect(within(lock).getByText('Signed in as').nextElementSibling?.textContent).toBe(EMAIL);
    // Nothing behind the lock screen can be reached.
    expect(screen.getByTestId('frame').hasAttribute('inert')).toBe(true);

    const u = user();
    fake.fail('LoginAttorney', 'That email or password is not correct.');
    await u.type(within(lock).getByLabelText('Password'), 'wrong password');
    await u.click(within(lock).getByRole('button', { name: 'Unlock' }));
    expect((await within(lock).findByTestId('lock-error')).textContent).toBe(
      'That email or password is not correct.',
    );

    fake.handle('LoginAttorney', loginAnswer({ accessToken: 'access-token-two' }));
    await u.clear(within(lock).getByLabelText('Password'));
    await u.type(within(lock).getByLabelText('Password'), 'right password{Enter}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.getByTestId('frame').hasAttribute('inert')).toBe(false);
    expect(fake.calls('LoginAttorney').at(-1)).toEqual([EMAIL, 'right password']);
    expect(screen.getByTestId('toast').textContent).toBe('Welcome back.');

    act(() => fake.emit('session:locked'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('says "elsewhere" on "session:kicked" and logs out from the lock screen', async () => {
    await signedIn();
    act(() => fake.emit('session:kicked'));
    const lock = await screen.findByRole('dialog', { name: 'Signed in on another device' });
    expect(within(lock).getByTestId('lock-text').textContent).toBe(
      'Your account was signed in on another device. Only one device can be active at a time — re-enter your password to use Quorvel on this device again, or log out.',
    );
    fireEvent.click(within(lock).getByRole('button', { name: 'Log out' }));
    await signInForm();
    expect(fake.calls('Logout')).toEqual([[]]);
    expect(localStorage.getItem('qrv_access_token')).toBeNull();
    expect(localStorage.getItem('qrv_refresh_token')).toBeNull();
    expect(localStorage.getItem('qrv_attorney_id')).toBe('');
    expect(localStorage.getItem('qrv_email')).toBe(EMAIL);
  });

  it('says "Session ended" when the back end reports an ended session', async () => {
    await signedIn();
    act(() => fake.emit('session:kicked', { reason: 'ended' }));
    const lock = await screen.findByRole('dialog', { name: 'Session ended' });
    expect(within(lock).getByTestId('lock-text').textContent).toBe(
      'Your session has ended. Re-enter your password to continue, or log out.',
    );
  });

  it.each([
    { status: 'superseded', reason: '', title: 'Signed in on another device' },
    { status: 'revoked', reason: 'logged_in_elsewhere', title: 'Signed in on another device' },
    { status: 'revoked', reason: 'admin', title: 'Session ended' },
  ])('locks when the session is $status ($reason)', async ({ status, reason, title }) => {
    fake.handle('MySessionStatus', { status, reason });
    await signedIn();
    expect(await screen.findByRole('dialog', { name: title })).toBeTruthy();
  });

  it('opens the code flow from the lock screen link', async () => {
    await signedIn();
    act(() => fake.emit('session:locked'));
    fireEvent.click(await screen.findByTestId('lock-code-link'));
    expect(await screen.findByRole('heading', { name: 'Sign in with a code' })).toBeTruthy();
    expect(fake.calls('Logout')).toHaveLength(1);
  });

  it('shows the closing notice on "app:exit-blocked"', async () => {
    renderApp();
    await signInForm();
    act(() => fake.emit('app:exit-blocked'));
    expect(screen.getByTestId('toast').textContent).toBe(
      "You're on a live call — end the call before closing Quorvel.",
    );
  });
});
