import { MantineProvider } from '@mantine/core';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CallStateProvider, useCallStatus } from '../session/callState';
import { NavigationProvider } from '../session/navigation';
import type { CallsStatus } from '../session/types';
import { flushDraft } from '../documentation/draftStore';
import { resetOptionalMethods } from '../shared/optional';
import { call, fake } from '../test/fakeBackend';
import { ToastProvider } from '../toast/ToastProvider';
import { CallbackContext, type CallbackSource, type CallbackValue } from '../callback/context';
import {
  ALARM_PREFIX,
  ANSWERED_ELSEWHERE,
  ConsoleProvider,
  NO_ROOM,
  OFFLINE_REFUSED,
} from './ConsoleProvider';
import { useConsole } from './context';
import { DashboardScreen, OFFLINE_QUEUE_NOTE } from './DashboardScreen';
import { IncomingCallPopup } from './IncomingCallPopup';
import { OnlineSwitch } from './OnlineSwitch';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));
vi.mock(import('../documentation/draftStore'), async (original) => ({
  ...(await original()),
  flushDraft: vi.fn(async () => undefined),
}));

const h = vi.hoisted(() => ({
  session: {
    signedIn: true,
    verified: true,
    attorneyId: '11111111-2222-4333-8444-555555555555',
    queueId: '',
    locked: false,
    callsStatus: null as CallsStatus | null,
    setQueueId: (_id: string) => undefined,
    signOut: (() => undefined) as () => void,
  },
}));

vi.mock('../session/SessionProvider', async () => {
  const { useToast } = await import('../toast/ToastProvider');
  return { useSession: () => ({ ...h.session, toast: useToast() }) };
});

const CASE = 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee';
const CAN_TAKE_CALLS: CallsStatus = { canTakeCalls: true, reason: '', message: '' };

interface RawOffer {
  id: string;
  name: string;
  calledAt: string;
  room?: string;
  endedAt?: string;
}

const raw = (o: RawOffer) => ({
  id: o.id,
  callId: `call-${o.id}`,
  status: 'RINGING',
  assignedAt: '2025-01-01T12:00:00Z',
  call: {
    id: `call-${o.id}`,
    startedAt: o.calledAt,
    endedAt: o.endedAt ?? null,
    videoRoomId: o.room ?? '',
    fromUser: { displayName: o.name, phoneE164: '+15550001111' },
  },
});

let offers: RawOffer[] = [];
let contexts: Record<string, Record<string, string>> = {};

function Probe() {
  const c = useConsole();
  const { callsAlarm } = useCallStatus();
  return (
    <div>
      <output data-testid="probe">
        {JSON.stringify({
          selected: c.selected?.id ?? '',
          live: c.live,
          formKey: c.report?.formKey ?? '',
          online: c.online,
        })}
      </output>
      <output data-testid="alarm">{callsAlarm}</output>
      <button type="button" onClick={() => c.endCall('attorney_pressed_end')}>
        probe end
      </button>
      <button
        type="button"
        onClick={() => c.setCallbackPresence({ callId: CALLBACK.callId, timing: true })}
      >
        probe call-back dialling
      </button>
      <button
        type="button"
        onClick={() => c.setCallbackPresence({ callId: CALLBACK.callId, timing: false })}
      >
        probe call-back ended
      </button>
      <button type="button" onClick={() => c.setCallbackPresence(null)}>
        probe call-back closed
      </button>
      <button
        type="button"
        onClick={() => {
          const other = c.assignments.find((a) => a.id !== c.selected?.id);
          if (other) void c.switchTo(other);
        }}
      >
        probe switch
      </button>
    </div>
  );
}

const probe = () =>
  JSON.parse(screen.getByTestId('probe').textContent ?? '{}') as Record<string, unknown>;

/** The call-back the Dashboard's card shows when a test opens one. */
const CALLBACK: CallbackSource = {
  callId: 'call-cb',
  caseId: CASE,
  memberFirstName: 'Rosa',
  memberLastName: 'Diaz',
  memberEmail: 'rosa@example.test',
  memberPhone: '+15553334444',
  incidentTypeCode: 'TRAFFIC_STOP',
};

function renderConsole() {
  const callback: CallbackValue = {
    open: CALLBACK,
    origin: 'cancelLogs',
    timerStartedAt: null,
    endedBy: null,
    report: null,
    recorded: true,
    start: vi.fn(),
    hangUp: vi.fn(),
    reset: vi.fn(),
    finish: vi.fn(),
  };
  return render(
    <MantineProvider env="test">
      <ToastProvider>
        <CallStateProvider>
          <NavigationProvider signedIn>
            <ConsoleProvider>
              <CallbackContext.Provider value={callback}>
                <OnlineSwitch />
                <DashboardScreen visible resetSignal={0} refreshSignal={0} />
                <IncomingCallPopup />
                <Probe />
              </CallbackContext.Provider>
            </ConsoleProvider>
          </NavigationProvider>
        </CallStateProvider>
      </ToastProvider>
    </MantineProvider>,
  );
}

/** Renders, lets the automatic going-online finish and closes its reminder. */
async function renderOnlineKeep() {
  const rendered = renderConsole();
  fireEvent.click(await screen.findByRole('button', { name: 'OK' }));
  await waitFor(() => expect(probe().online).toBe(true));
  return rendered;
}

async function renderOnline() {
  await renderOnlineKeep();
}

const toastText = () => screen.queryByTestId('toast')?.textContent ?? '';

beforeEach(() => {
  fake.reset();
  resetOptionalMethods();
  h.session.callsStatus = CAN_TAKE_CALLS;
  h.session.signOut = vi.fn();
  offers = [];
  contexts = {};
  fake.handle('UpsertAttorneyPresence', 'presence-1');
  fake.handle('PollAssignments', () => offers.map(raw));
  fake.handle('MissedCalls', []);
  fake.handle('GetCallContext', (id: unknown) => ({ callId: id, ...contexts[String(id)] }));
  fake.handle('GetConsultantPanelTones', {});
  fake.handle('GetConsultantInactivitySettings', {});
  fake.handle('UpdateAssignmentStatus', true);
  fake.handle('GetVideoRoomCredentials', { apiKey: 'k', sessionId: 's', token: 't' });
  fake.handle('EndCall', true);
  fake.handle('SetCallActive', null);
  fake.handle('MediaCaptureStats', { captureRequests: 3, captureHandler: 'native' });
  fake.handle('LogClientEvent', null);
  fake.handle('NotifyConsultantSessionExpiry', true);
});

afterEach(() => {
  vi.useRealTimers();
});

describe('the ring', () => {
  it('rings the oldest member call; ✕ makes the next one ring while the first stays queued', async () => {
    offers = [
      { id: 'b', name: 'Newer Member', calledAt: '2025-01-01T10:05:00Z' },
      { id: 'a', name: 'Older Member', calledAt: '2025-01-01T10:00:00Z' },
    ];
    contexts['call-a'] = {
      memberPhone: '+15559998888',
      callCountryIso2: 'US',
      city: 'Austin',
      state: 'TX',
      incidentTypeCode: 'TRAFFIC_STOP',
    };
    await renderOnline();
    const popup = await screen.findByTestId('incoming-call');
    expect(popup.getAttribute('role')).toBe('alertdialog');
    expect(screen.getByRole('alertdialog', { name: 'Incoming call' })).toBe(popup);
    await within(popup).findByText('+15559998888');
    expect(within(popup).getByText('Older Member')).toBeTruthy();
    expect(within(popup).getByTestId('place-chip').textContent).toBe(
      '🇺🇸United States · Austin · TX',
    );
    expect(within(popup).getByText('TRAFFIC_STOP')).toBeTruthy();
    expect(document.documentElement.dataset.ring).toBe('synth');

    const rows = screen.getAllByTestId('queue-row');
    expect(rows.map((r) => within(r).queryByText('Next') !== null)).toEqual([true, false]);

    fireEvent.click(within(popup).getByTitle("Dismiss (won't ring again)"));
    await waitFor(() =>
      expect(within(screen.getByTestId('incoming-call')).getByText('Newer Member')).toBeTruthy(),
    );
    expect(screen.getAllByTestId('queue-row')).toHaveLength(2);
    expect(
      within(screen.getByTestId('incoming-call')).getByRole('button', { name: 'Accept' }),
    ).toBe(document.activeElement);
  });

  it('asks for a desktop notification when the window is not in front', async () => {
    const focus = vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    fake.handle('NotifyIncomingCall', null);
    offers = [{ id: 'a', name: 'Jo Park', calledAt: '2025-01-01T10:00:00Z' }];
    try {
      await renderOnline();
      await screen.findByTestId('incoming-call');
      await waitFor(() => expect(fake.calls('NotifyIncomingCall')).toEqual([['Jo Park']]));
    } finally {
      focus.mockRestore();
    }
  });

  it('while offline queues routed calls with the note and rings for nothing', async () => {
    h.session.callsStatus = null;
    offers = [{ id: 'a', name: 'Jo Park', calledAt: '2025-01-01T10:00:00Z' }];
    renderConsole();
    expect((await screen.findByTestId('offline-note')).textContent).toContain(OFFLINE_QUEUE_NOTE);
    expect(screen.getByRole('button', { name: 'Go online to answer' })).toBeTruthy();
    expect(screen.queryByTestId('incoming-call')).toBeNull();
    expect(document.documentElement.dataset.ring).toBe('');
    expect(fake.calls('UpsertAttorneyPresence')).toEqual([]);
  });
});

describe('an open call-back', () => {
  it('rings nothing, counts its running call as live and shows its card on the Dashboard', async () => {
    offers = [{ id: 'a', name: 'Jo Park', calledAt: '2025-01-01T10:00:00Z' }];
    await renderOnline();
    await screen.findByTestId('incoming-call');

    fireEvent.click(screen.getByRole('button', { name: 'probe call-back dialling' }));
    await waitFor(() => expect(screen.queryByTestId('incoming-call')).toBeNull());
    expect(document.documentElement.dataset.ring).toBe('');
    expect(screen.getByTestId('callback-card')).toBeTruthy();
    expect(screen.queryByTestId('queue-card')).toBeNull();
    await waitFor(() => expect(fake.calls('SetCallActive')).toEqual([[true]]));
    await waitFor(() => expect(fake.calls('GetCallContext')).toContainEqual(['call-cb']));
    fireEvent.click(within(screen.getByTestId('online-switch')).getByRole('switch'));
    expect(toastText()).toBe(OFFLINE_REFUSED);

    // The call ended; the report is still open: the window may close, nothing rings yet.
    fireEvent.click(screen.getByRole('button', { name: 'probe call-back ended' }));
    await waitFor(() => expect(fake.calls('SetCallActive')).toEqual([[true], [false]]));
    expect(screen.queryByTestId('incoming-call')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'probe call-back closed' }));
    await screen.findByTestId('incoming-call');
    expect(screen.getByTestId('queue-card')).toBeTruthy();
  });
});

describe('the online switch', () => {
  it('reads "No calls" and stays off for a support-only sign-in', async () => {
    h.session.callsStatus = { canTakeCalls: false, reason: 'support', message: 'Support only.' };
    renderConsole();
    const input = within(screen.getByTestId('online-switch')).getByRole('switch');
    expect((input as HTMLInputElement).disabled).toBe(true);
    expect(screen.getByLabelText('No calls')).toBe(input);
    expect(await screen.findByText('Calls are off for this sign-in')).toBeTruthy();
    expect(fake.calls('UpsertAttorneyPresence')).toEqual([]);
  });

  it('goes online with the kept presence id and joins a configured queue', async () => {
    localStorage.setItem('qrv_presence_id:11111111-2222-4333-8444-555555555555', 'kept-1');
    localStorage.setItem('qrv_presence_id', 'legacy');
    h.session.queueId = ' 99999999-2222-4333-8444-555555555555 ';
    fake.handle('JoinAttorneyQueue', true);
    try {
      await renderOnline();
    } finally {
      h.session.queueId = '';
    }
    expect(fake.calls('UpsertAttorneyPresence')[0]).toEqual(['kept-1', 'online']);
    expect(localStorage.getItem('qrv_presence_id')).toBeNull();
    expect(fake.calls('JoinAttorneyQueue')).toEqual([
      ['99999999-2222-4333-8444-555555555555', 'attorney', 1],
    ]);
  });
});

describe('accepting and ending', () => {
  const one = (over: Partial<RawOffer> = {}) => [
    { id: 'a', name: 'Jo Park', calledAt: '2025-01-01T10:00:00Z', ...over },
  ];

  async function acceptRinging() {
    const popup = await screen.findByTestId('incoming-call');
    fireEvent.click(within(popup).getByRole('button', { name: 'Accept' }));
  }

  it('tells a call another attorney answered and leaves the Dashboard free', async () => {
    offers = one({ room: 'room-1' });
    fake.fail('UpdateAssignmentStatus', 'Gateway: CALL_ALREADY_ANSWERED');
    await renderOnline();
    await acceptRinging();
    await waitFor(() => expect(toastText()).toBe(ANSWERED_ELSEWHERE));
    expect(probe()).toMatchObject({ selected: '', live: false });
    expect(screen.getByTestId('queue-card')).toBeTruthy();
    expect(screen.queryByTestId('incoming-call')).toBeNull();
  });

  it('keeps a call without a room selected with its report, and says there is no room', async () => {
    offers = one();
    contexts['call-a'] = { caseId: CASE };
    await renderOnline();
    await acceptRinging();
    await waitFor(() => expect(toastText()).toBe(NO_ROOM));
    await waitFor(() =>
      expect(probe()).toMatchObject({ selected: 'a', live: false, formKey: 'a' }),
    );
    expect(screen.queryByTestId('queue-card')).toBeNull();
    expect(screen.queryByTestId('ready-card')).toBeNull();
    expect(fake.calls('GetVideoRoomCredentials')).toEqual([]);
  });

  it('ends a call once however often it is ended, and logs each end', async () => {
    offers = one({ room: 'room-1' });
    contexts['call-a'] = { caseId: CASE };
    await renderOnline();
    await acceptRinging();
    await waitFor(() => expect(probe().live).toBe(true));
    expect(fake.calls('SetCallActive')).toEqual([[true]]);
    fireEvent.click(screen.getByRole('button', { name: 'probe end' }));
    fireEvent.click(screen.getByRole('button', { name: 'probe end' }));
    await waitFor(() => expect(fake.calls('SetCallActive')).toEqual([[true], [false]]));
    expect(fake.calls('EndCall')).toHaveLength(1);
    expect(fake.calls('EndCall')[0]?.[0]).toBe('call-a');
    await waitFor(() =>
      expect(fake.calls('LogClientEvent').filter(([, event]) => event === 'call.end')).toHaveLength(
        2,
      ),
    );
    const [level, , details] = fake.calls('LogClientEvent').find(([, e]) => e === 'call.end') ?? [];
    expect(level).toBe('INFO');
    expect(JSON.parse(String(details))).toMatchObject({
      callId: 'call-a',
      trigger: 'attorney_pressed_end',
      captureRequests: 3,
      captureHandler: 'native',
    });
    // The report stays until it is filed.
    expect(probe()).toMatchObject({ selected: 'a', formKey: 'a' });
  });

  it('refuses going offline during a live call, and a forced sign-out releases the window', async () => {
    offers = one({ room: 'room-1' });
    const { unmount } = await renderOnlineKeep();
    await acceptRinging();
    await waitFor(() => expect(probe().live).toBe(true));
    fireEvent.click(within(screen.getByTestId('online-switch')).getByRole('switch'));
    await waitFor(() =>
      expect(toastText()).toBe("You're on a live call — end the call before going offline."),
    );
    expect(probe().online).toBe(true);
    expect(fake.calls('UpsertAttorneyPresence').map(([, state]) => state)).toEqual(['online']);
    unmount();
    expect(fake.calls('SetCallActive')).toEqual([[true], [false]]);
  });

  it('ends without EndCall when the member hangs up before joining, naming the member', async () => {
    offers = one({ room: 'room-1' });
    contexts['call-a'] = { caseId: CASE, memberFirstName: 'Joanne', memberLastName: 'Park' };
    await renderOnline();
    await acceptRinging();
    await waitFor(() => expect(probe().live).toBe(true));
    offers = one({ room: 'room-1', endedAt: '2025-01-01T10:01:00Z' });
    await waitFor(() => expect(toastText()).toBe('Joanne Park hung up before you answered.'), {
      timeout: 6000,
    });
    expect(probe().live).toBe(false);
    expect(fake.calls('EndCall')).toEqual([]);
    const end = fake.calls('LogClientEvent').find(([, e]) => e === 'call.end');
    expect(end?.[0]).toBe('WARN');
  });

  it('rings nothing else while an accept waits for its answer', async () => {
    offers = [
      { id: 'a', name: 'Jo Park', calledAt: '2025-01-01T10:00:00Z', room: 'room-1' },
      { id: 'b', name: 'Sam Lee', calledAt: '2025-01-01T10:02:00Z' },
    ];
    let answer: (ok: boolean) => void = () => undefined;
    fake.handle('UpdateAssignmentStatus', () => new Promise<boolean>((r) => (answer = r)));
    await renderOnline();
    await acceptRinging();
    await waitFor(() => expect(screen.queryByTestId('incoming-call')).toBeNull());
    expect(document.documentElement.dataset.ring).toBe('');
    await act(async () => answer(true));
    await waitFor(() => expect(probe()).toMatchObject({ selected: 'a', live: true }));
    expect(screen.queryByTestId('incoming-call')).toBeNull();
  });

  it('switches calls: keeps the form draft, ends the current call and accepts the other', async () => {
    offers = [
      { id: 'a', name: 'Jo Park', calledAt: '2025-01-01T10:00:00Z', room: 'room-1' },
      { id: 'b', name: 'Sam Lee', calledAt: '2025-01-01T10:02:00Z', room: 'room-2' },
    ];
    contexts['call-a'] = { caseId: CASE };
    await renderOnline();
    await acceptRinging();
    await waitFor(() => expect(probe()).toMatchObject({ selected: 'a', live: true }));
    vi.mocked(flushDraft).mockClear();
    fireEvent.click(screen.getByRole('button', { name: 'probe switch' }));
    await waitFor(() => expect(probe()).toMatchObject({ selected: 'b', live: true }));
    // The draft is sealed before the call it belongs to is ended.
    const endAt = call.mock.calls.findIndex(([method]) => method === 'EndCall');
    const firstFlush = vi.mocked(flushDraft).mock.invocationCallOrder[0] ?? Infinity;
    expect(firstFlush).toBeLessThan(call.mock.invocationCallOrder[endAt] ?? 0);
    expect(fake.calls('EndCall').map(([id]) => id)).toEqual(['call-a']);
    expect(fake.calls('UpdateAssignmentStatus')).toEqual([
      ['a', 'ACCEPTED'],
      ['b', 'ACCEPTED'],
    ]);
    expect(fake.calls('GetVideoRoomCredentials').map(([room]) => room)).toEqual([
      'room-1',
      'room-2',
    ]);
  });

  it('lets go of a call without a case as soon as it ends, so the next call rings', async () => {
    offers = [
      { id: 'a', name: 'Jo Park', calledAt: '2025-01-01T10:00:00Z', room: 'room-1' },
      { id: 'b', name: 'Sam Lee', calledAt: '2025-01-01T10:02:00Z' },
    ];
    await renderOnline();
    await acceptRinging();
    await waitFor(() => expect(probe().live).toBe(true));
    expect(screen.queryByTestId('incoming-call')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'probe end' }));
    await waitFor(() => expect(probe().selected).toBe(''));
    expect(within(await screen.findByTestId('incoming-call')).getByText('Sam Lee')).toBeTruthy();
  });
});

describe('timers', () => {
  it('raises the calls alarm at the third failed poll in a row and clears it on the next success', async () => {
    vi.useFakeTimers();
    h.session.callsStatus = null;
    fake.fail('PollAssignments', "the app's back end is not reachable");
    renderConsole();
    const alarm = () => screen.getByTestId('alarm').textContent ?? '';
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2000);
    });
    expect(alarm()).toBe('');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2000);
    });
    expect(alarm().startsWith(ALARM_PREFIX)).toBe(true);
    expect(alarm().length).toBeGreaterThan(ALARM_PREFIX.length);
    fake.handle('PollAssignments', []);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2000);
    });
    expect(alarm()).toBe('');
  });

  async function idleFor(settings: Record<string, unknown>) {
    vi.useFakeTimers();
    fake.handle('GetConsultantInactivitySettings', settings);
    renderConsole();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    fireEvent.click(screen.getByRole('button', { name: 'OK' }));
    expect(probe().online).toBe(true);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10_000);
    });
  }

  it('warns after the idle time naming 90 seconds; activity keeps the attorney signed in', async () => {
    await idleFor({ inactivityDurationSeconds: 10, alertDurationSeconds: 90 });
    expect(toastText()).toBe(
      'You’ve been idle for a while — move the mouse or press a key to stay online, or you’ll be signed out in 90 seconds.',
    );
    fireEvent.mouseMove(window);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(toastText()).toBe('');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(90_000);
    });
    expect(fake.calls('NotifyConsultantSessionExpiry')).toEqual([]);
    expect(h.session.signOut).not.toHaveBeenCalled();
  });

  it('names 2 minutes for 120 seconds and signs out when nobody moves', async () => {
    await idleFor({ inactivityDurationSeconds: 10, alertDurationSeconds: 120 });
    expect(toastText()).toContain('signed out in 2 minutes.');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(120_000);
    });
    expect(fake.calls('NotifyConsultantSessionExpiry')).toEqual([[]]);
    expect(h.session.signOut).toHaveBeenCalledTimes(1);
  });
});
