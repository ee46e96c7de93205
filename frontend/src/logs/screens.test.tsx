import { MantineProvider } from '@mantine/core';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { ComponentType, ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  CallbackContext,
  type CallbackOrigin,
  type CallbackSource,
  type CallbackValue,
} from '../callback/context';
import type { ScreenKey, ScreenProps } from '../frame/screens';
import { frontCache, resetFrontCache } from '../shared/cache';
import { resetOptionalMethods } from '../shared/optional';
import { call, fake } from '../test/fakeBackend';
import { CallbackHistoryScreen } from './callbackHistory/CallbackHistoryScreen';
import { CancelCallsScreen } from './cancelCalls/CancelCallsScreen';
import { GlobalIncidentsScreen } from './globalIncidents/GlobalIncidentsScreen';
import { MyCallsScreen } from './myCalls/MyCallsScreen';
import { POLL_MS } from './useLogTriggers';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));
vi.mock('../session/SessionProvider', () => ({ useSession: () => ({ verified: true }) }));
vi.mock('../callback/CallbackScreen', () => ({
  CallbackScreen: () => (
    <div>
      <p>Call-back in progress</p>
      <button type="button">Back to the log</button>
    </div>
  ),
}));

interface Log {
  key: ScreenKey;
  Screen: ComponentType<ScreenProps>;
  method: string;
  refresh: string;
  limit: number;
  row: Record<string, unknown>;
}

const MEMBER = {
  memberFirstName: 'Ann',
  memberLastName: 'Lee',
  memberEmail: 'ann@example.org',
  memberPhone: '+15550100',
};
const HISTORY_ROW = {
  ...MEMBER,
  assignmentId: 'a-1',
  callId: 'call-1',
  caseId: 'case-1',
  startedAt: '2025-03-07T09:00:00Z',
  answeredAt: '2025-03-07T09:00:30Z',
  endedAt: '2025-03-07T09:05:35Z',
  incidentTypeCode: 'Traffic Stop',
};
const CANCEL_ROW = {
  ...MEMBER,
  assignmentId: 'call-9',
  callId: 'call-9',
  caseId: 'case-9',
  startedAt: '2025-03-07T09:00:00Z',
  releasedAt: '2025-03-07T09:01:05Z',
  incidentTypeCode: 'Domestic',
  shared: true,
};

const LOGS: Log[] = [
  {
    key: 'callHistory',
    Screen: MyCallsScreen,
    method: 'MyCallHistory',
    refresh: 'RefreshMyCalls',
    limit: 500,
    row: HISTORY_ROW,
  },
  {
    key: 'cancelLogs',
    Screen: CancelCallsScreen,
    method: 'MyCancelCallHistory',
    refresh: 'RefreshCancelCalls',
    limit: 2000,
    row: CANCEL_ROW,
  },
  {
    key: 'callbackHistory',
    Screen: CallbackHistoryScreen,
    method: 'MyCallbackHistory',
    refresh: 'RefreshCallbackHistory',
    limit: 500,
    row: HISTORY_ROW,
  },
  {
    key: 'globalIncidentLog',
    Screen: GlobalIncidentsScreen,
    method: 'GlobalIncidentLog',
    refresh: 'RefreshGlobalIncidentLog',
    limit: 500,
    row: HISTORY_ROW,
  },
];
const log = (key: ScreenKey) => LOGS.find((l) => l.key === key) as Log;

function workflow(over: Partial<CallbackValue> = {}): CallbackValue {
  return {
    open: null,
    origin: null,
    timerStartedAt: null,
    endedBy: null,
    report: null,
    recorded: false,
    start: vi.fn<(row: CallbackSource, from: CallbackOrigin) => void>(),
    hangUp: vi.fn(),
    reset: vi.fn(),
    finish: vi.fn(),
    ...over,
  };
}

const Mantine = ({ children }: { children: ReactNode }) => (
  <MantineProvider env="test">{children}</MantineProvider>
);

function renderScreen(
  { Screen }: Log,
  props: Partial<ScreenProps> = {},
  callback: CallbackValue = workflow(),
) {
  const all: ScreenProps = { visible: true, resetSignal: 0, refreshSignal: 0, ...props };
  const view = render(
    <CallbackContext.Provider value={callback}>
      <Screen {...all} />
    </CallbackContext.Provider>,
    { wrapper: Mantine },
  );
  return {
    callback,
    update(next: Partial<ScreenProps>, nextCallback: CallbackValue = callback) {
      Object.assign(all, next);
      view.rerender(
        <CallbackContext.Provider value={nextCallback}>
          <Screen {...all} />
        </CallbackContext.Provider>,
      );
    },
  };
}

/** The log's own requests (page loads and refreshes), in order. */
const requests = ({ method, refresh }: Log) =>
  call.mock.calls
    .filter(([m, , , offset]) => m === refresh || (m === method && offset === 0))
    .map(([m]) => m);

/** One page of rows, then the end (an empty page). */
const onePage =
  (rows: unknown[]) =>
  (_since: unknown, _limit: unknown, offset: unknown): unknown[] =>
    offset === 0 ? rows : [];

beforeEach(() => {
  fake.reset();
  resetFrontCache();
  resetOptionalMethods();
  fake.handle('LogClientEvent', null);
  fake.handle('RecordClientError', null);
  fake.handle('GetCallContext', {});
  fake.handle('ListIncidentFormFieldsForCall', []);
  fake.handle('GetCaseIncidentForm', []);
  for (const l of LOGS) {
    fake.handle(l.method, onePage([l.row]));
    fake.handle(l.refresh, null);
  }
});
afterEach(() => {
  vi.useRealTimers();
  vi.clearAllMocks();
});

describe.each(LOGS)('$key', (l) => {
  it('loads when shown and forces a reload on "Refresh" only while shown', async () => {
    const view = renderScreen(l, { visible: false });
    await act(async () => undefined);
    expect(requests(l)).toEqual([]);

    view.update({ visible: true });
    await screen.findByText('Ann Lee');
    expect(fake.calls(l.method)[0]?.slice(1)).toEqual([l.limit, 0]);
    expect(screen.getByTestId(`log-count-${l.key}`).textContent).toBe('1 call');

    view.update({ refreshSignal: 1 });
    await waitFor(() => expect(requests(l)).toEqual([l.method, l.refresh, l.method]));

    view.update({ visible: false });
    view.update({ refreshSignal: 2 });
    await act(async () => undefined);
    expect(requests(l)).toHaveLength(3);
  });

  it('keeps its rows under the message of a failed load', async () => {
    const view = renderScreen(l);
    await screen.findByText('Ann Lee');
    fake.fail(l.method, 'dial tcp 10.0.0.1:443: connection refused');
    view.update({ refreshSignal: 1 });
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toMatch(/^We couldn't reach Quorvel, so .+ couldn't be loaded\./);
    expect(screen.getByText('Ann Lee')).toBeTruthy();
  });
});

describe('a long log', () => {
  it('says when it shows only the newest rows', async () => {
    const l = log('cancelLogs');
    frontCache().load('cancelCalls:history:v2', 60_000, async () => ({
      rows: [CANCEL_ROW],
      capped: true,
    }));
    await act(async () => undefined);
    renderScreen(l);
    const notice = screen.getByText(
      'Showing the newest 1 calls — narrow the dates to see older ones.',
    );
    expect(notice.getAttribute('role')).toBe('status');
  });
});

describe('showing a log again', () => {
  it.each([
    ['cancelLogs', true],
    ['callbackHistory', true],
    ['callHistory', false],
    ['globalIncidentLog', false],
  ] as const)('%s forces a reload on a later showing: %s', async (key, forced) => {
    const l = log(key);
    const view = renderScreen(l);
    await screen.findByText('Ann Lee');
    view.update({ visible: false });
    view.update({ visible: true });
    await act(async () => undefined);
    await waitFor(() =>
      expect(requests(l)).toEqual(forced ? [l.method, l.refresh, l.method] : [l.method]),
    );
  });
});

describe('reloading by itself', () => {
  const setPageView = (state: DocumentVisibilityState) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, value: state });
  };
  afterEach(() => setPageView('visible'));

  async function settle(ms: number) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  }

  it('Canceled Calls reloads every 20 s while shown and in view; My Calls does not', async () => {
    vi.useFakeTimers();
    const cancel = log('cancelLogs');
    const mine = log('callHistory');
    const views = [renderScreen(cancel), renderScreen(mine)];
    await settle(0);
    expect(requests(cancel)).toEqual([cancel.method]);

    await settle(POLL_MS);
    expect(requests(cancel)).toEqual([cancel.method, cancel.refresh, cancel.method]);
    await settle(POLL_MS * 3);
    expect(requests(cancel)).toHaveLength(9);
    expect(requests(mine)).toEqual([mine.method]);

    // Out of view: no reloads, and one as soon as the page is in view again.
    setPageView('hidden');
    await settle(POLL_MS * 2);
    expect(requests(cancel)).toHaveLength(9);
    setPageView('visible');
    act(() => {
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await settle(0);
    expect(requests(cancel)).toHaveLength(11);

    // Hidden behind another screen: the timer stops.
    views[0]?.update({ visible: false });
    await settle(POLL_MS * 2);
    expect(requests(cancel)).toHaveLength(11);
  });

  it('lets a slow reload finish instead of starting it over on every tick', async () => {
    vi.useFakeTimers();
    const cancel = log('cancelLogs');
    renderScreen(cancel);
    await settle(0);
    fake.handle(cancel.method, () => new Promise(() => undefined));
    await settle(POLL_MS);
    await settle(POLL_MS * 3);
    expect(requests(cancel)).toEqual([cancel.method, cancel.refresh, cancel.method]);
  });
});

describe('the detail page', () => {
  it.each([
    ['callHistory', '← Back to My Calls'],
    ['callbackHistory', '← Back to My Callback History'],
  ] as const)('%s: a row opens it, its back button closes it and reloads', async (key, back) => {
    const l = log(key);
    renderScreen(l);
    await screen.findByText('Ann Lee');
    fireEvent.click(screen.getByRole('button', { name: 'View incident form' }));

    const backButton = await screen.findByRole('button', { name: back });
    await waitFor(() => expect(document.activeElement).toBe(backButton));
    expect(screen.getByTestId(`log-grid-${key}`).closest('[hidden]')).not.toBeNull();

    fireEvent.click(backButton);
    expect(screen.queryByRole('button', { name: back })).toBeNull();
    await waitFor(() => expect(requests(l)).toEqual([l.method, l.refresh, l.method]));
    await waitFor(() =>
      expect(document.activeElement).toBe(
        screen.getByRole('button', { name: 'View incident form' }),
      ),
    );
  });

  it('stays open while the screen is hidden and closes on a navigation click', async () => {
    const view = renderScreen(log('callHistory'));
    await screen.findByText('Ann Lee');
    fireEvent.click(screen.getByRole('button', { name: 'View incident form' }));
    await screen.findByRole('button', { name: '← Back to My Calls' });

    view.update({ visible: false });
    view.update({ visible: true });
    expect(screen.getByRole('button', { name: '← Back to My Calls' })).toBeTruthy();

    view.update({ resetSignal: 1 });
    expect(screen.queryByRole('button', { name: '← Back to My Calls' })).toBeNull();
  });
});

describe('calling a member back', () => {
  it.each([
    ['cancelLogs', 'Call back member'],
    ['globalIncidentLog', 'Call member back'],
  ] as const)('%s: the phone button starts a call-back for the row', async (key, name) => {
    const view = renderScreen(log(key));
    const { callback } = view;
    await screen.findByText('Ann Lee');
    const button = screen.getByRole('button', { name });
    expect(button.getAttribute('aria-disabled')).toBeNull();
    expect(button.getAttribute('aria-describedby')).toBeTruthy();
    expect(
      document.getElementById(button.getAttribute('aria-describedby') ?? '')?.textContent,
    ).toBe('Call back +15550100');
    button.focus();
    fireEvent.click(button);
    expect(callback.start).toHaveBeenCalledTimes(1);
    const row = log(key).row;
    expect(callback.start).toHaveBeenCalledWith(
      {
        callId: row.callId,
        caseId: row.caseId,
        memberFirstName: 'Ann',
        memberLastName: 'Lee',
        memberEmail: 'ann@example.org',
        memberPhone: '+15550100',
        incidentTypeCode: row.incidentTypeCode,
      },
      key,
    );

    // The workflow opens the call-back: its screen takes the grid's place and the focus.
    const source = vi.mocked(callback.start).mock.calls[0]?.[0] ?? null;
    view.update({}, workflow({ open: source, origin: key }));
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Back to the log' }));
  });

  it('offers no call-back for a member without a number, and says why', async () => {
    const cancel = log('cancelLogs');
    fake.handle(cancel.method, onePage([{ ...CANCEL_ROW, memberPhone: '   ' }]));
    const { callback } = renderScreen(cancel);
    await screen.findByText('Ann Lee');
    const button = screen.getByRole('button', { name: 'Call back member' });
    expect(button.getAttribute('aria-disabled')).toBe('true');
    expect(
      document.getElementById(button.getAttribute('aria-describedby') ?? '')?.textContent,
    ).toBe('No member number on file');
    fireEvent.click(button);
    expect(callback.start).not.toHaveBeenCalled();
  });

  it('shows the call-back screen in place of the grid on its own screen only', async () => {
    const source = { ...MEMBER, callId: 'call-9', caseId: 'case-9', incidentTypeCode: '' };
    const open = workflow({ open: source, origin: 'cancelLogs' });
    renderScreen(log('cancelLogs'), {}, open);
    const section = screen.getByTestId('screen-cancelLogs');
    expect(within(section).getByText('Call-back in progress')).toBeTruthy();
    expect(within(section).getByTestId('log-grid-cancelLogs').closest('[hidden]')).not.toBeNull();

    renderScreen(log('globalIncidentLog'), {}, open);
    const other = screen.getByTestId('screen-globalIncidentLog');
    expect(within(other).queryByText('Call-back in progress')).toBeNull();
  });

  it('reloads its log when the call-back it started closes', async () => {
    const l = log('globalIncidentLog');
    const source = { ...MEMBER, callId: 'call-1', caseId: 'case-1', incidentTypeCode: '' };
    const view = renderScreen(l, {}, workflow({ open: source, origin: 'globalIncidentLog' }));
    await waitFor(() => expect(requests(l)).toEqual([l.method]));
    view.update({}, workflow());
    await waitFor(() => expect(requests(l)).toEqual([l.method, l.refresh, l.method]));
    expect(await screen.findByText('Ann Lee')).toBeTruthy();
  });
});
