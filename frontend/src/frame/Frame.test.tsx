import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useConnectivity } from '../session/connectivity';
import { fake } from '../test/fakeBackend';
import { healthyBackend, keepSession, renderApp } from '../test/session';
import { NO_JURISDICTION_BANNER, OFFLINE_BANNER, pickBanner } from './Frame';
import { firstName, greetingFor, unreadBadge } from './greeting';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));

describe('frame rules', () => {
  it.each([
    [{ connectivity: false, callsAlarm: 'Calls failing', noJurisdiction: true }, OFFLINE_BANNER],
    [{ connectivity: true, callsAlarm: 'Calls failing', noJurisdiction: true }, 'Calls failing'],
    [{ connectivity: true, callsAlarm: '', noJurisdiction: true }, NO_JURISDICTION_BANNER],
    [{ connectivity: true, callsAlarm: '', noJurisdiction: false }, null],
  ])('banner for %j', (state, text) => {
    expect(pickBanner(state)?.text ?? null).toBe(text);
  });

  it.each([
    [0, 'Good morning'],
    [11, 'Good morning'],
    [12, 'Good afternoon'],
    [17, 'Good afternoon'],
    [18, 'Good evening'],
  ])('at %i:30 says %s', (h, text) => {
    expect(greetingFor(new Date(2024, 0, 1, h, 30))).toBe(text);
  });

  it.each([
    ['jane doe', 'x@y.z', 'Jane'],
    ['', 'mary-ann.smith@example.com', 'Mary'],
    ['', 'j_doe@example.com', 'J'],
    ['  ', '', 'there'],
    ['', '@example.com', 'there'],
  ])('first name of %j / %j is %s', (display, email, name) => {
    expect(firstName(display, email)).toBe(name);
  });

  it.each([
    [0, '0'],
    [99, '99'],
    [150, '99+'],
  ])('unread %i shows %s', (n, text) => expect(unreadBadge(n)).toBe(text));
});

describe('connectivity', () => {
  afterEach(() => vi.useRealTimers());

  function Probe({ probe }: { probe: (url: string) => Promise<boolean> }) {
    return <div data-testid="reachable">{String(useConnectivity('https://gw/query', probe))}</div>;
  }

  it('needs two failed checks in a row, and the browser events count at once', async () => {
    vi.useFakeTimers();
    const answers = [false, true, false, false, true];
    const probe = vi.fn(async () => answers.shift() ?? true);
    render(<Probe probe={probe} />);
    const reachable = () => screen.getByTestId('reachable').textContent;
    await act(async () => undefined);
    expect(reachable()).toBe('true');
    for (const expected of ['true', 'true', 'false']) {
      await act(async () => {
        await vi.advanceTimersByTimeAsync(15_000);
      });
      expect(reachable()).toBe(expected);
    }
    await act(async () => {
      window.dispatchEvent(new Event('online'));
    });
    expect(reachable()).toBe('true');
    act(() => {
      window.dispatchEvent(new Event('offline'));
    });
    expect(reachable()).toBe('false');
  });
});

describe('frame', () => {
  beforeEach(() => {
    healthyBackend();
    keepSession();
  });
  afterEach(() => vi.unstubAllGlobals());

  async function framed() {
    renderApp();
    await waitFor(() => expect(fake.calls('SetSession')).toHaveLength(1));
  }

  it('switches screens, opens My profile and keeps every screen built', async () => {
    await framed();
    fireEvent.click(screen.getByTestId('nav-callHistory'));
    expect(screen.getByTestId('screen-title').textContent).toBe('My Calls');
    expect(screen.getByTestId('screen-subtitle').textContent).toBe('Calls you have handled');
    expect(screen.getByTestId('refresh-logs')).toBeTruthy();
    expect(screen.getByTestId('screen-callHistory').hidden).toBe(false);
    expect(screen.getByTestId('screen-dashboard').hidden).toBe(true);

    fireEvent.click(screen.getByTestId('settings-button'));
    fireEvent.click(await screen.findByTestId('menu-profile'));
    expect(screen.getByTestId('screen-title').textContent).toBe('My profile');
    expect(screen.getByTestId('screen-subtitle').textContent).toBe(
      'Manage your account details and password',
    );
    expect(screen.queryByTestId('refresh-logs')).toBeNull();

    fireEvent.click(screen.getByTestId('nav-teamChat'));
    expect(screen.getByTestId('screen-title').textContent).toBe('Team Chat');
  });

  it('shows the jurisdiction banner only for a known answer', async () => {
    fake.handle('MyJurisdictionStatus', { known: false, assigned: false, count: 0 });
    await framed();
    await waitFor(() => expect(fake.calls('MyJurisdictionStatus')).toHaveLength(1));
    expect(screen.queryByTestId('banner-no-jurisdiction')).toBeNull();

    fake.handle('MyJurisdictionStatus', { known: true, assigned: false, count: 0 });
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    expect((await screen.findByTestId('banner-no-jurisdiction')).textContent).toBe(
      NO_JURISDICTION_BANNER,
    );
  });

  it('refreshes the logs on focus at most once in 30 seconds', async () => {
    await framed();
    const now = vi.spyOn(Date, 'now');
    now.mockReturnValue(1_000_000);
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    now.mockReturnValue(1_029_999);
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    expect(fake.calls('RefreshMyCalls')).toHaveLength(1);
    expect(fake.calls('RefreshGlobalIncidentLog')).toHaveLength(1);
    now.mockReturnValue(1_030_000);
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    expect(fake.calls('RefreshMyCalls')).toHaveLength(2);
  });

  it('collapses the navigation in a narrow window and leaves it collapsed', async () => {
    const width = window.innerWidth;
    window.innerWidth = 1600;
    await framed();
    const collapse = screen.getByTestId('nav-collapse');
    expect(collapse.getAttribute('aria-label')).toBe('Collapse menu');
    try {
      window.innerWidth = 1000;
      act(() => {
        window.dispatchEvent(new Event('resize'));
      });
      expect(collapse.getAttribute('aria-label')).toBe('Expand menu');
      window.innerWidth = 1600;
      act(() => {
        window.dispatchEvent(new Event('resize'));
      });
      expect(collapse.getAttribute('aria-label')).toBe('Expand menu');
      expect(localStorage.getItem('qrv_nav_collapsed')).toBeNull();
    } finally {
      window.innerWidth = width;
    }
    fireEvent.click(collapse);
    expect(collapse.getAttribute('aria-label')).toBe('Collapse menu');
    expect(localStorage.getItem('qrv_nav_collapsed')).toBe('0');
  });

  it('offers the user manual only when the back end can save it, and the queue state the console gives', async () => {
    await framed();
    fireEvent.click(screen.getByTestId('settings-button'));
    await screen.findByTestId('menu-profile');
    await waitFor(() => expect(fake.calls('HasMethod')).toContainEqual(['SaveUserManual']));
    expect(screen.queryByTestId('menu-user-manual')).toBeNull();
    // Signing in went online by itself.
    expect((await screen.findByTestId('menu-online-state')).textContent).toBe('Online · in queue');
    expect(fake.calls('SaveUserManual')).toEqual([]);
  });

  it.each([
    {
      name: 'saved',
      answer: () => ({ path: '/home/jane/Downloads/Quorvel-Attorney-User-Manual.pdf' }),
      toast: 'User manual saved to /home/jane/Downloads/Quorvel-Attorney-User-Manual.pdf',
      opened: [['/home/jane/Downloads/Quorvel-Attorney-User-Manual.pdf']],
    },
    { name: 'cancelled', answer: () => ({ path: '' }), toast: null, opened: [] },
    {
      name: 'failed',
      answer: () => {
        throw new Error('could not save the manual: disk full');
      },
      toast: "Something went wrong and saving the user manual didn't finish. Please try again.",
      opened: [],
    },
  ])('saves the user manual ($name)', async ({ answer, toast, opened }) => {
    fake.handle('SaveUserManual', answer);
    fake.handle('OpenSavedFile', null);
    await framed();
    fireEvent.click(screen.getByTestId('settings-button'));
    fireEvent.click(await screen.findByTestId('menu-user-manual'));
    await waitFor(() => expect(fake.calls('SaveUserManual')).toHaveLength(1));
    if (toast) expect((await screen.findByTestId('toast')).textContent).toBe(toast);
    else await act(async () => undefined);
    expect(fake.calls('OpenSavedFile')).toEqual(opened);
  });
});
