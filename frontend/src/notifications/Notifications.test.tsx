import { MantineProvider } from '@mantine/core';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { STATS_REFRESH_EVENT } from '../documentation/IncidentFormCard';
import { resetOptionalMethods } from '../shared/optional';
import { fake } from '../test/fakeBackend';
import { closeOnlineReminder, healthyBackend, keepSession, renderApp } from '../test/session';
import { Bell } from './Bell';
import { FooterStats } from './FooterStats';
import { NotificationsProvider, type NotificationsInputs } from './NotificationsProvider';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));

const ANN = 'aaaaaaaa-0000-4000-8000-000000000001';
const BOB = 'bbbbbbbb-0000-4000-8000-000000000002';
// Noon on 10 March 2025, local time.
const NOON = new Date(2025, 2, 10, 12, 0);
const at = (h: number, m = 0, day = 10) => new Date(2025, 2, day, h, m).toISOString();

const callRow = (callId: string, answeredAt = at(11, 30), name = 'Ann Lee') => ({
  assignmentId: `a-${callId}`,
  callId,
  startedAt: answeredAt,
  answeredAt,
  memberFirstName: name.split(' ')[0],
  memberLastName: name.split(' ')[1] ?? '',
});

/** A back end with two calls (one filed), a missed offer and a busy call-back today. */
function dayBackend(): void {
  fake.reset();
  resetOptionalMethods();
  fake.handle('MyCallHistory', [callRow('c1'), callRow('c2', at(10), 'Cy Dee')]);
  fake.handle('MissedCalls', [
    { id: 'o1', callId: 'm1', assignedAt: at(9), call: { id: 'm1', fromUser: {} } },
  ]);
  fake.handle('MyCallbackHistory', [
    { assignmentId: 'cb1', callId: 'c1', startedAt: at(8), status: 'busy', memberPhone: '' },
  ]);
  fake.handle('MyCancelCallHistory', [
    {
      callId: 'm1',
      memberFirstName: 'Mo',
      memberLastName: 'Ng',
      releasedAt: at(9),
      callbackCount: 1,
    },
  ]);
  fake.handle('AttorneyFiledCallIDs', ['c1']);
}

function Harness(props: Partial<NotificationsInputs>) {
  const [open, setOpen] = useState(false);
  return (
    <NotificationsProvider
      active
      attorneyId={ANN}
      noJurisdiction={false}
      callsNotice={null}
      online
      missedCount={0}
      refreshSignal={0}
      openScreen={() => undefined}
      goOnline={() => undefined}
      {...props}
    >
      <Bell open={open} onToggle={() => setOpen((o) => !o)} onClose={() => setOpen(false)} />
      <button type="button">Elsewhere</button>
      <FooterStats />
    </NotificationsProvider>
  );
}

function renderHarness(props: Partial<NotificationsInputs> = {}) {
  const view = render(<Harness {...props} />, {
    wrapper: ({ children }) => <MantineProvider env="test">{children}</MantineProvider>,
  });
  return {
    ...view,
    update: (next: Partial<NotificationsInputs>) => view.rerender(<Harness {...props} {...next} />),
  };
}

const figure = (name: string) => screen.getByTestId(`stat-${name}`).textContent;
const bell = () => screen.getByTestId('notifications-bell');
const itemKeys = () =>
  screen.getAllByTestId('notification-item').map((item) => item.getAttribute('data-key'));

async function settled() {
  await waitFor(() => expect(figure('formsPending')).not.toBeNull());
  await waitFor(() => expect(fake.calls('AttorneyFiledCallIDs').length).toBeGreaterThan(0));
  await act(async () => undefined);
}

function deferred<T>() {
  let resolve: (value: T) => void = () => undefined;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOON);
  dayBackend();
});
afterEach(() => vi.useRealTimers());

describe('footer figures', () => {
  it('counts today and asks for the lists from local midnight', async () => {
    renderHarness();
    await settled();
    expect(
      ['pickedUp', 'missed', 'video', 'voice', 'formsFilled', 'formsPending'].map(figure),
    ).toEqual(['3', '1', '2', '1', '1', '1']);
    const since = new Date(2025, 2, 10).toISOString();
    expect(fake.calls('MyCallHistory')[0]).toEqual([since, 500, 0]);
    expect(fake.calls('MissedCalls')[0]).toEqual([since, 300, 0]);
    expect(fake.calls('MyCallbackHistory')[0]).toEqual([since, 500, 0]);
    expect(fake.calls('MyCancelCallHistory')[0]).toEqual([since, 300, 0]);
    expect(fake.calls('AttorneyFiledCallIDs')[0]).toEqual([since]);
    expect(screen.queryByTestId('stats-retry')).toBeNull();
  });

  it('shows a failed list as unknown with a retry, not as zero', async () => {
    fake.fail('MyCallbackHistory', 'gateway timeout');
    renderHarness();
    await settled();
    expect(
      ['pickedUp', 'missed', 'video', 'voice', 'formsFilled', 'formsPending'].map(figure),
    ).toEqual(['—', '1', '2', '—', '—', '—']);
    dayBackend();
    fireEvent.click(screen.getByRole('button', { name: "Retry loading today's figures" }));
    await waitFor(() => expect(figure('voice')).toBe('1'));
    expect(figure('pickedUp')).toBe('3');
    expect(screen.queryByTestId('stats-retry')).toBeNull();
  });

  it('clears the figures and the feed at sign-out and for the next attorney', async () => {
    const view = renderHarness();
    await settled();
    view.update({ active: false });
    expect(figure('pickedUp')).toBe('0');
    expect(screen.queryByTestId('stat-formsPending')).toBeNull();
    expect(bell().getAttribute('aria-label')).toBe('Notifications');

    // The next attorney's lists are slow: nothing of the last one shows meanwhile.
    const slow = deferred<unknown>();
    fake.handle('MyCallHistory', () => slow.promise);
    view.update({ active: true, attorneyId: BOB });
    expect(figure('pickedUp')).toBe('0');
    expect(bell().getAttribute('aria-label')).toBe('Notifications');
    await act(async () => slow.resolve([]));
    await waitFor(() => expect(figure('pickedUp')).toBe('1'));
  });

  it('drops a computation that ends after the attorney changed', async () => {
    const slow = deferred<unknown>();
    fake.handle('MyCallHistory', () => slow.promise);
    const view = renderHarness();
    await waitFor(() => expect(fake.calls('MyCallHistory')).toHaveLength(1));
    fake.handle('MyCallHistory', []);
    view.update({ attorneyId: BOB });
    await waitFor(() => expect(figure('formsFilled')).toBe('1'));
    await act(async () => slow.resolve([callRow('x1'), callRow('x2'), callRow('x3')]));
    expect(figure('video')).toBe('0');
    expect(figure('pickedUp')).toBe('1');
  });

  it('moves a saved report from pending to filed at once, and asks again on each trigger', async () => {
    const view = renderHarness();
    await settled();
    expect(figure('formsPending')).toBe('1');
    act(() => {
      window.dispatchEvent(new CustomEvent(STATS_REFRESH_EVENT, { detail: 'c2' }));
    });
    await waitFor(() => expect(figure('formsPending')).toBe('0'));
    expect(figure('formsFilled')).toBe('2');
    expect(fake.calls('MyCallHistory')).toHaveLength(2);

    view.update({ refreshSignal: 1 });
    await waitFor(() => expect(fake.calls('MyCallHistory')).toHaveLength(3));
    view.update({ refreshSignal: 1, missedCount: 4 });
    await waitFor(() => expect(fake.calls('MyCallHistory')).toHaveLength(4));
  });

  it('stops counting yesterday once midnight has passed', async () => {
    vi.setSystemTime(new Date(2025, 2, 10, 23, 58));
    const view = renderHarness();
    await settled();
    expect(figure('video')).toBe('2');
    vi.setSystemTime(new Date(2025, 2, 11, 0, 1));
    view.update({ refreshSignal: 1 });
    await waitFor(() => expect(figure('video')).toBe('0'));
    expect(fake.calls('MyCallHistory').at(-1)?.[0]).toBe(new Date(2025, 2, 11).toISOString());
    expect(figure('formsPending')).toBe('0');
  });
});

describe('the bell and its panel', () => {
  it('titles the bell with the unread count of what the panel lists', async () => {
    fake.handle(
      'MissedCalls',
      Array.from({ length: 120 }, (_, i) => ({ id: `o${i}`, callId: `m${i}`, assignedAt: at(9) })),
    );
    renderHarness();
    await settled();
    // At most five of a kind show: two reports aside, five missed consults, one call-back.
    expect(bell().getAttribute('aria-label')).toBe('7 unread notifications');
    expect(screen.getByTestId('notifications-badge').textContent).toBe('7');
  });

  it('opens and closes from the bell, on Escape and on a press outside, and moves the focus', async () => {
    const user = userEvent.setup();
    renderHarness();
    await settled();
    expect(bell().getAttribute('aria-label')).toBe('3 unread notifications');

    await user.click(bell());
    const panel = screen.getByTestId('notifications-panel');
    expect(within(panel).getByRole('heading', { name: 'Notifications' })).toBeTruthy();
    expect(within(panel).getByText('3 unread · what needs you now')).toBeTruthy();
    await waitFor(() => expect(document.activeElement?.textContent).toBe('Notifications'));
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByTestId('notifications-panel')).toBeNull());
    await waitFor(() => expect(document.activeElement).toBe(bell()));

    await user.click(bell());
    await user.click(bell());
    expect(screen.queryByTestId('notifications-panel')).toBeNull();

    await user.click(bell());
    await user.click(screen.getByRole('button', { name: 'Elsewhere' }));
    await waitFor(() => expect(screen.queryByTestId('notifications-panel')).toBeNull());
  });

  it('lists the items by severity with their times, and marks all as read', async () => {
    const user = userEvent.setup();
    renderHarness();
    await settled();
    await user.click(bell());
    expect(itemKeys()).toEqual(['report:c2', 'missed:m1', 'callback:cb1']);
    const [report, missed, callback] = screen.getAllByTestId('notification-item');
    expect(report?.textContent).toContain('Your consult with Cy Dee has no report yet.');
    expect(report?.textContent).toContain('2h ago');
    // The offer carries no name; the cancelled log of the same call does.
    expect(missed?.textContent).toContain('Mo Ng called and the consult was not accepted.');
    expect(callback?.textContent).toContain("A member's line was busy. Try again later.");

    await user.click(screen.getByRole('button', { name: 'Mark all as read' }));
    expect(screen.getByText('What needs you now')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Mark all as read' })).toBeNull();
    expect(
      screen.getAllByTestId('notification-item').every((item) => item.hasAttribute('data-read')),
    ).toBe(true);
    expect(bell().getAttribute('aria-label')).toBe('Notifications');
    expect(JSON.parse(localStorage.getItem(`qrv_notif_state:${ANN}`) ?? '{}').read).toEqual([
      'report:c2',
      'missed:m1',
      'callback:cb1',
    ]);
  });

  it('keeps a dismissed item hidden after a restart, for that attorney only', async () => {
    const user = userEvent.setup();
    const view = renderHarness();
    await settled();
    await user.click(bell());
    await user.click(screen.getByRole('button', { name: 'Dismiss: Consult not answered' }));
    expect(itemKeys()).toEqual(['report:c2', 'callback:cb1']);
    view.unmount();

    const again = renderHarness();
    await settled();
    await user.click(bell());
    expect(itemKeys()).toEqual(['report:c2', 'callback:cb1']);
    expect(bell().getAttribute('aria-label')).toBe('2 unread notifications');

    again.update({ attorneyId: BOB });
    await waitFor(() => expect(itemKeys()).toEqual(['report:c2', 'missed:m1', 'callback:cb1']));
  });

  it('runs an item’s action, marks it read and closes; the offline banner goes online', async () => {
    const user = userEvent.setup();
    const openScreen = vi.fn();
    const goOnline = vi.fn();
    renderHarness({ openScreen, goOnline, online: false, noJurisdiction: true });
    await settled();
    await user.click(bell());
    const banners = screen.getAllByTestId('notification-banner');
    expect(banners.map((b) => b.getAttribute('data-key'))).toEqual([
      'coverage.none',
      'presence.offline',
    ]);
    await user.click(screen.getByRole('button', { name: 'File the report' }));
    expect(openScreen).toHaveBeenCalledWith('callHistory');
    expect(screen.queryByTestId('notifications-panel')).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(bell()));
    expect(bell().getAttribute('aria-label')).toBe('2 unread notifications');

    await user.click(bell());
    await user.click(screen.getByRole('button', { name: 'Go online' }));
    expect(goOnline).toHaveBeenCalledTimes(1);
    expect(screen.queryByTestId('notifications-panel')).toBeNull();
  });

  it('shows the calls-off notice instead of the offline banner, and the empty state', async () => {
    const user = userEvent.setup();
    for (const method of ['MyCallHistory', 'MissedCalls', 'MyCallbackHistory'])
      fake.handle(method, []);
    const view = renderHarness({
      online: false,
      callsNotice: {
        severity: 'info',
        title: 'Calls are off for this sign-in',
        body: 'Support desk.',
      },
    });
    await settled();
    await user.click(bell());
    const [banner] = screen.getAllByTestId('notification-banner');
    expect(banner?.getAttribute('data-key')).toBe('calls.off');
    expect(banner?.textContent).toBe('Calls are off for this sign-inSupport desk.');

    view.update({ online: true, callsNotice: null });
    expect(screen.getByTestId('notifications-empty').textContent).toBe(
      'You are all caught upUnfiled reports, missed consults and call-backs show up here.',
    );
  });
});

describe('in the frame', () => {
  beforeEach(() => {
    vi.useRealTimers();
    healthyBackend();
    keepSession();
  });
  afterEach(() => vi.unstubAllGlobals());

  it('sits in the top bar and the footer, and shares the side with the help panel', async () => {
    renderApp();
    await waitFor(() => expect(fake.calls('SetSession')).toHaveLength(1));
    await closeOnlineReminder();
    // This back end has none of the day's lists: the figures stay unknown.
    await waitFor(() => expect(screen.getByTestId('stat-pickedUp').textContent).toBe('—'));

    fireEvent.click(screen.getByTestId('help-toggle'));
    expect(screen.getByTestId('help-panel')).toBeTruthy();
    fireEvent.click(screen.getByTestId('notifications-bell'));
    expect(screen.getByTestId('notifications-panel')).toBeTruthy();
    expect(screen.queryByTestId('help-panel')).toBeNull();
    fireEvent.click(screen.getByTestId('help-toggle'));
    expect(screen.getByTestId('help-panel')).toBeTruthy();
    await waitFor(() => expect(screen.queryByTestId('notifications-panel')).toBeNull());
  });
});
