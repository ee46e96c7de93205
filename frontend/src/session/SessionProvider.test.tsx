import { MantineProvider } from '@mantine/core';
import { useEffect } from 'react';
import { act, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake } from '../test/fakeBackend';
import { healthyBackend, keepSession } from '../test/session';
import { ToastProvider } from '../toast/ToastProvider';
import { jwtExpiry } from '../shared/jwt';
import { useCallActions, type CallActions } from './callState';
import { SessionProvider, useSession, type Session } from './SessionProvider';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));

let session: Session;
let calls: CallActions;
let sessionRenders = 0;
function Probe() {
  sessionRenders++;
  const current = useSession();
  const actions = useCallActions();
  useEffect(() => {
    session = current;
    calls = actions;
  });
  return (
    <div data-testid="probe">
      {current.verified ? 'verified' : 'unverified'} {current.locked ? 'locked' : 'open'}{' '}
      {current.lockReason ?? 'none'}
    </div>
  );
}

function renderSession() {
  return render(
    <MantineProvider env="test">
      <ToastProvider>
        <SessionProvider>
          <Probe />
        </SessionProvider>
      </ToastProvider>
    </MantineProvider>,
  );
}

const probe = () => screen.getByTestId('probe').textContent;

function jwtWith(payload: object): string {
  const b64 = btoa(JSON.stringify(payload))
    .replace(/=+$/, '')
    .replace(/\+/g, '-')
    .replace(/\//g, '_');
  return `eyJhbGciOiJub25lIn0.${b64}.signature`;
}

describe('session', () => {
  beforeEach(() => healthyBackend());
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('holds a lock requested during a call until the call and its report are done', async () => {
    keepSession();
    renderSession();
    await waitFor(() => expect(probe()).toContain('verified open'));
    act(() => calls.setCallState({ live: true, reportOpen: false }));
    vi.useFakeTimers();
    act(() => fake.emit('session:kicked'));
    expect(probe()).toContain('open');
    expect(screen.getByTestId('toast').textContent).toBe(
      "Your account was signed in on another device. You'll be locked here once you finish this call and its report.",
    );
    // Announced: inside a live region, not inside a button.
    expect(screen.getByTestId('toast').closest('[aria-live]')).not.toBeNull();
    expect(screen.getByTestId('toast').closest('button')).toBeNull();

    act(() => session.logout());
    expect(screen.getByTestId('toast').textContent).toBe(
      "You're on a live call — end the call before logging out.",
    );
    expect(fake.calls('Logout')).toEqual([]);

    act(() => calls.setCallState({ live: false, reportOpen: true }));
    act(() => vi.advanceTimersByTime(10_000));
    expect(probe()).toContain('open');
    act(() => calls.setCallState({ live: false, reportOpen: false }));
    act(() => vi.advanceTimersByTime(2_999));
    expect(probe()).toContain('open');
    act(() => vi.advanceTimersByTime(1));
    expect(probe()).toContain('locked elsewhere');
  });

  it.each([
    { name: 'no exp claim', exp: undefined, renewsAfterMs: null },
    { name: 'an expired token', exp: -5, renewsAfterMs: 0 },
    { name: 'a token 2 minutes from expiry', exp: 120, renewsAfterMs: 60_000 },
    { name: 'a token 20 minutes from expiry', exp: 1200, renewsAfterMs: 1_140_000 },
  ])('schedules the renewal for $name', async ({ exp, renewsAfterMs }) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const now = Math.floor(Date.now() / 1000);
    const refresh = jwtWith(exp === undefined ? { sub: 'x' } : { sub: 'x', exp: now + exp });
    fake.handle('UnprotectSecret', (t: unknown) =>
      String(t).endsWith('refresh-token-one') ? refresh : 'access-token-one',
    );
    fake.handle('RefreshAccessToken', 'access-token-two');
    keepSession();
    renderSession();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    const before = renewsAfterMs === null ? 3_600_000 : Math.max(0, renewsAfterMs - 1_000);
    if (renewsAfterMs !== 0) {
      await act(async () => {
        await vi.advanceTimersByTimeAsync(before);
      });
      expect(fake.calls('RefreshAccessToken')).toEqual([]);
    }
    if (renewsAfterMs !== null) {
      await act(async () => {
        await vi.advanceTimersByTimeAsync(2_000);
      });
      expect(fake.calls('RefreshAccessToken')).toEqual([[]]);
      expect(probe()).toContain('open');
    }
  });

  it('does not re-render what reads the session when the call state changes', async () => {
    keepSession();
    renderSession();
    await waitFor(() => expect(probe()).toContain('verified open'));
    // Later steps of the verification may still render once; wait until the session is still.
    let seen = -1;
    await waitFor(
      () => {
        const still = sessionRenders === seen;
        seen = sessionRenders;
        expect(still).toBe(true);
      },
      { interval: 50 },
    );
    const before = sessionRenders;
    act(() => calls.setCallState({ live: true, reportOpen: false }));
    act(() => calls.setCallsAlarm('Calls failing'));
    act(() => calls.setOnline(true));
    expect(sessionRenders).toBe(before);
  });

  it('takes the verification back when a later establishment step fails', async () => {
    fake.fail('GetVonageClientCredentials', 'connection refused');
    keepSession();
    renderSession();
    expect((await screen.findByTestId('toast')).textContent).toMatch(/^We couldn't reach Quorvel/);
    expect(probe()).toContain('unverified');
    expect(fake.calls('CallsStatus')).toHaveLength(1);
  });

  it('locks at once when a renewal answers empty', async () => {
    const refresh = jwtWith({ exp: Math.floor(Date.now() / 1000) - 1 });
    fake.handle('UnprotectSecret', (t: unknown) =>
      String(t).endsWith('refresh-token-one') ? refresh : 'access-token-one',
    );
    fake.handle('RefreshAccessToken', '');
    keepSession();
    renderSession();
    await waitFor(() => expect(probe()).toContain('locked none'));
  });

  it('forgets the session and the cached member data at sign-out', async () => {
    keepSession();
    localStorage.setItem(
      'qrv.cache.profile:me',
      JSON.stringify({ value: {}, freshUntil: 0, staleUntil: Date.now() + 60_000 }),
    );
    renderSession();
    await waitFor(() => expect(probe()).toContain('verified'));
    act(() => session.signOut());
    expect(session.signedIn).toBe(false);
    expect(localStorage.getItem('qrv.cache.profile:me')).toBeNull();
    expect(localStorage.getItem('qrv_access_token')).toBeNull();
    expect(localStorage.getItem('qrv_gateway_url')).not.toBeNull();
  });
});

describe('jwtExpiry', () => {
  it.each([
    [jwtWith({ exp: 1700000000 }), 1700000000],
    [jwtWith({ exp: '1700000000' }), null],
    [jwtWith({}), null],
    ['not-a-jwt', null],
    ['a.!!!.c', null],
  ])('%s → %s', (token, exp) => expect(jwtExpiry(token)).toBe(exp));
});
