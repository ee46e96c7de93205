import { MantineProvider } from '@mantine/core';
import { act, render, screen, waitFor } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { consoleValue } from '../callLayout/testConsole';
import { ConsoleContext, type ConsoleValue } from '../console/context';
import { STATS_REFRESH_EVENT } from '../documentation/IncidentFormCard';
import { NavigationProvider, useNavigation } from '../session/navigation';
import type { ScreenKey } from '../frame/screens';
import { fake } from '../test/fakeBackend';
import { ToastProvider } from '../toast/ToastProvider';
import { VoiceLineContext, type CallEndedNotice, type VoiceLineValue } from '../voice/line';
import { CallbackProvider, FINISH_REFRESH_DELAY_MS } from './CallbackProvider';
import { useCallbackWorkflow, type CallbackSource, type CallbackValue } from './context';
import { TEXTS, callingText } from './rules';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));

const h = vi.hoisted(() => ({ session: { signedIn: true } }));
vi.mock('../session/SessionProvider', async () => {
  const { useToast } = await import('../toast/ToastProvider');
  return { useSession: () => ({ ...h.session, toast: useToast() }) };
});

const CASE = 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee';
const DECLINED =
  "Quorvel didn't place this callback. Go back to the table and click the phone icon again.";

function row(over: Partial<CallbackSource> = {}): CallbackSource {
  return {
    callId: 'call-1',
    caseId: CASE,
    memberFirstName: 'Maria',
    memberLastName: 'Lopez',
    memberEmail: 'maria@example.test',
    memberPhone: ' +15550001111 ',
    incidentTypeCode: 'TRAFFIC_STOP',
    ...over,
  };
}

interface FakeLine extends VoiceLineValue {
  /** The member answered: the call has its id. */
  accept(callSid: string): void;
  /** The call ended on the far side. */
  end(notice: Partial<CallEndedNotice>): void;
  hasCall(): boolean;
}

/**
 * A line that carries one call as the real one does: the call exists once `placeCall` settles
 * (`placing`, when given, decides when and whether), and a hang-up ends it with its notice at once.
 */
function fakeLine(
  over: Partial<VoiceLineValue> = {},
  placing: () => Promise<void> = async () => undefined,
): FakeLine {
  const listeners = new Set<(n: CallEndedNotice) => void>();
  let active = false;
  let sid = '';
  const emit = (notice: CallEndedNotice) => {
    if (!active) return;
    active = false;
    sid = '';
    for (const l of [...listeners]) l(notice);
  };
  return {
    available: true,
    isReady: vi.fn(() => true),
    makeReady: vi.fn(async () => true),
    placeCall: vi.fn(async () => {
      await placing();
      active = true;
    }),
    hangUp: vi.fn(() => emit({ memberEnded: false, callSid: sid, error: null })),
    lineUnavailableMessage: vi.fn(() => 'The call-back line is not connected. (ref QRV-ABCDEF)'),
    onCallEnded: (listener) => {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    accept(callSid) {
      sid = callSid;
    },
    hasCall: () => active,
    end(notice) {
      act(() => emit({ memberEnded: false, callSid: sid, error: null, ...notice }));
    },
    ...over,
  };
}

/** A promise the test settles itself. */
function deferred<T>() {
  let resolve: (value: T) => void = () => undefined;
  let reject: (err: unknown) => void = () => undefined;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

let workflow: CallbackValue;
let screenShown = '';
let setScreen: (key: ScreenKey) => void = () => undefined;

function Probe() {
  const current = useCallbackWorkflow();
  const nav = useNavigation();
  useEffect(() => {
    workflow = current;
    setScreen = nav.setScreen;
    screenShown = nav.screen;
  });
  return null;
}

function renderWorkflow(line: VoiceLineValue | null, console: Partial<ConsoleValue> = {}) {
  const value = consoleValue(console);
  const ui = () => (
    <MantineProvider env="test">
      <ToastProvider>
        <NavigationProvider signedIn>
          <ConsoleContext.Provider value={value}>
            <VoiceLineContext.Provider value={line}>
              <CallbackProvider>
                <Probe />
              </CallbackProvider>
            </VoiceLineContext.Provider>
          </ConsoleContext.Provider>
        </NavigationProvider>
      </ToastProvider>
    </MantineProvider>
  );
  const rendered = render(ui());
  return { ...rendered, value, rerender: () => rendered.rerender(ui()) };
}

const toastText = () => screen.queryByTestId('toast')?.textContent ?? '';
const start = (r = row(), from: 'cancelLogs' | 'globalIncidentLog' = 'cancelLogs') =>
  act(() => workflow.start(r, from));
const recorded = (over: Record<string, unknown> = {}) => ({
  id: ' cb-1 ',
  callbackCallId: 'call-cb-1',
  caseId: CASE,
  blocked: false,
  ...over,
});

beforeEach(() => {
  fake.reset();
  h.session.signedIn = true;
  screenShown = '';
  fake.handle('RecordCallback', recorded());
  fake.handle('FinalizeCallback', true);
  fake.handle('RefreshCallbackHistory', null);
  fake.handle('LogClientEvent', null);
});

afterEach(() => {
  vi.useRealTimers();
});

describe('starting a call-back', () => {
  it.each([
    ['no member number', row({ memberPhone: '  ' }), fakeLine(), true, TEXTS.noNumber],
    ['offline', row(), fakeLine(), false, TEXTS.offline],
    ['no voice line', row(), null, true, TEXTS.offline],
    [
      'a line that cannot be made ready',
      row(),
      fakeLine({ isReady: () => false, makeReady: async () => false }),
      true,
      'The call-back line is not connected. (ref QRV-ABCDEF)',
    ],
  ])('is refused with a toast when there is %s', async (_case, r, line, online, text) => {
    renderWorkflow(line, { online });
    start(r);
    await waitFor(() => expect(toastText()).toBe(text));
    expect(workflow.open).toBeNull();
    expect(fake.calls('RecordCallback')).toHaveLength(0);
  });

  it('records once for a double click, opens the report, dials the trimmed phone', async () => {
    const line = fakeLine();
    const { value } = renderWorkflow(line);
    act(() => {
      workflow.start(row(), 'globalIncidentLog');
      workflow.start(row(), 'globalIncidentLog');
    });
    await waitFor(() => expect(line.placeCall).toHaveBeenCalledWith('+15550001111', 'cb-1'));
    expect(fake.calls('RecordCallback')).toEqual([['call-1']]);
    expect(workflow.origin).toBe('globalIncidentLog');
    expect(workflow.timerStartedAt).not.toBeNull();
    expect(workflow.report).toEqual({
      caseId: CASE,
      callId: 'call-cb-1',
      formKey: 'cb-1',
      resume: true,
    });
    expect(toastText()).toBe(callingText('+15550001111'));
    expect(value.setCallbackPresence).toHaveBeenLastCalledWith({ callId: 'call-1', timing: true });
  });

  it('refuses a second row while the first call-back is open and places no second call', async () => {
    const line = fakeLine();
    renderWorkflow(line);
    start();
    await waitFor(() => expect(line.placeCall).toHaveBeenCalledTimes(1));
    line.end({ memberEnded: true, callSid: 'CA1' });
    start(row({ callId: 'call-2', memberPhone: '+15550002222' }));
    expect(toastText()).toBe(TEXTS.oneAtATime);
    expect(workflow.open?.callId).toBe('call-1');
    expect(fake.calls('RecordCallback')).toHaveLength(1);
    expect(line.placeCall).toHaveBeenCalledTimes(1);
  });

  it('waits for the line to be made ready, and a second click meanwhile records nothing more', async () => {
    const ready = deferred<boolean>();
    const line = fakeLine({ isReady: () => false, makeReady: () => ready.promise });
    renderWorkflow(line);
    start();
    start();
    expect(toastText()).toBe(TEXTS.oneAtATime);
    await act(async () => ready.resolve(true));
    await waitFor(() => expect(line.placeCall).toHaveBeenCalledTimes(1));
    expect(fake.calls('RecordCallback')).toHaveLength(1);
  });

  it('keeps the row’s case when the answer names none that is usable, and opens no report without one', async () => {
    fake.handle('RecordCallback', recorded({ callbackCallId: '', caseId: 'not-a-case' }));
    renderWorkflow(fakeLine());
    start();
    await waitFor(() => expect(workflow.recorded).toBe(true));
    expect(workflow.report).toEqual({
      caseId: CASE,
      callId: 'call-1',
      formKey: 'cb-1',
      resume: false,
    });

    act(() => workflow.reset());
    fake.handle('RecordCallback', recorded({ caseId: '' }));
    start(row({ caseId: '' }));
    await waitFor(() => expect(workflow.recorded).toBe(true));
    expect(workflow.report).toBeNull();
  });
});

describe('outcomes', () => {
  it('a blocked member: nothing is dialled, the blocked sentence shows and the screen closes', async () => {
    fake.handle('RecordCallback', recorded({ blocked: true, id: '' }));
    const line = fakeLine();
    renderWorkflow(line);
    start();
    await waitFor(() => expect(toastText()).toBe(TEXTS.blocked));
    expect(workflow.open).toBeNull();
    expect(line.placeCall).not.toHaveBeenCalled();
    expect(fake.calls('FinalizeCallback')).toHaveLength(0);
  });

  it('a call-back that was not recorded says so with the back end’s refusal', async () => {
    fake.fail('RecordCallback', 'Original call not found.');
    const line = fakeLine();
    renderWorkflow(line);
    start();
    await waitFor(() =>
      expect(toastText()).toBe("No call was placed. Quorvel couldn't find the call to call back."),
    );
    expect(workflow.open).toBeNull();
    expect(line.placeCall).not.toHaveBeenCalled();
  });

  it('hanging up before the dialling toast stops the call-back and finalises it as failed', async () => {
    const recording = deferred<unknown>();
    fake.handle('RecordCallback', () => recording.promise);
    const line = fakeLine();
    renderWorkflow(line);
    start();
    act(() => workflow.hangUp());
    expect(workflow.timerStartedAt).toBeNull();
    await act(async () => recording.resolve(recorded()));
    await waitFor(() => expect(toastText()).toBe(TEXTS.stopped));
    expect(fake.calls('FinalizeCallback')).toEqual([['cb-1', '', true]]);
    expect(line.placeCall).not.toHaveBeenCalled();
    expect(workflow.open).toBeNull();
  });

  it('hanging up while the line connects winds the call down once, as failed', async () => {
    const placing = deferred<undefined>();
    const line = fakeLine({}, () => placing.promise);
    renderWorkflow(line);
    start();
    await waitFor(() => expect(line.placeCall).toHaveBeenCalled());
    act(() => workflow.hangUp());
    expect(line.hangUp).toHaveBeenCalledTimes(1);
    // The call only exists once the line has placed it: the start hangs that up itself.
    await act(async () => placing.resolve(undefined));
    await waitFor(() => expect(toastText()).toBe(TEXTS.stopped));
    expect(line.hasCall()).toBe(false);
    expect(fake.calls('FinalizeCallback')).toEqual([['cb-1', '', true]]);
    expect(workflow.open).toBeNull();
  });

  it('a call the service declines ends with its sentence and is finalised as failed', async () => {
    const line = fakeLine();
    renderWorkflow(line);
    start();
    await waitFor(() => expect(line.placeCall).toHaveBeenCalled());
    line.end({ memberEnded: false, callSid: '', error: DECLINED });
    expect(toastText()).toBe(TEXTS.callFailedPrefix + DECLINED);
    expect(fake.calls('FinalizeCallback')).toEqual([['cb-1', '', true]]);
    // The screen and its report stay to be filed.
    expect(workflow.open?.callId).toBe('call-1');
    expect(workflow.timerStartedAt).toBeNull();
    expect(workflow.endedBy).toBe('attorney');
  });

  it('a dial that fails shows why, stops the timer and keeps the report', async () => {
    const line = fakeLine({
      placeCall: vi.fn(async () => {
        throw new Error(
          "Quorvel can't use your microphone. Allow microphone access (or plug one in) and click the phone icon again.",
        );
      }),
    });
    renderWorkflow(line);
    start();
    await waitFor(() =>
      expect(toastText()).toBe(
        "Quorvel can't use your microphone. Allow microphone access (or plug one in) and click the phone icon again.",
      ),
    );
    expect(fake.calls('FinalizeCallback')).toEqual([['cb-1', '', true]]);
    expect(workflow.timerStartedAt).toBeNull();
    expect(workflow.endedBy).toBe('attorney');
    expect(workflow.report?.formKey).toBe('cb-1');
  });

  it.each([
    [{ memberEnded: true, callSid: 'CA1' }, TEXTS.memberEnded, 'member', false],
    [{ memberEnded: false, callSid: 'CA1' }, TEXTS.callEnded, 'attorney', false],
    // Hung up before the member answered: the call never connected.
    [{ memberEnded: false, callSid: '' }, TEXTS.callEnded, 'attorney', true],
  ] as const)(
    'a call that ends (%o) says so and is finalised once',
    async (notice, text, by, failed) => {
      const line = fakeLine();
      renderWorkflow(line);
      start();
      await waitFor(() => expect(line.placeCall).toHaveBeenCalled());
      line.end(notice);
      line.end(notice);
      expect(toastText()).toBe(text);
      expect(workflow.endedBy).toBe(by);
      expect(fake.calls('FinalizeCallback')).toEqual([['cb-1', notice.callSid, failed]]);
    },
  );
});

describe('leaving and finishing', () => {
  it('the back button mid-call hangs up, clears at once and finalises with the call’s id', async () => {
    const line = fakeLine();
    const { value } = renderWorkflow(line);
    start();
    await waitFor(() => expect(line.placeCall).toHaveBeenCalled());
    line.accept('CA9');
    act(() => workflow.reset());
    expect(line.hangUp).toHaveBeenCalled();
    expect(workflow.open).toBeNull();
    expect(value.setCallbackPresence).toHaveBeenLastCalledWith(null);
    // The hang-up's own end notice brings the id of the call that was up.
    expect(fake.calls('FinalizeCallback')).toEqual([['cb-1', 'CA9', false]]);
    expect(toastText()).toBe(callingText('+15550001111'));
  });

  it('the back button after the call ended sends nothing more; before any dial it finalises as failed', async () => {
    const line = fakeLine();
    renderWorkflow(line);
    start();
    await waitFor(() => expect(line.placeCall).toHaveBeenCalled());
    line.end({ memberEnded: true, callSid: 'CA1' });
    act(() => workflow.reset());
    expect(fake.calls('FinalizeCallback')).toEqual([['cb-1', 'CA1', false]]);

    fake.handle('RecordCallback', recorded({ id: 'cb-2' }));
    const placing = deferred<undefined>();
    vi.mocked(line.placeCall).mockImplementation(() => placing.promise);
    start();
    await waitFor(() => expect(line.placeCall).toHaveBeenCalledTimes(2));
    act(() => workflow.reset());
    await act(async () => placing.reject(new Error('The call was cancelled.')));
    await waitFor(() => expect(fake.calls('FinalizeCallback')).toHaveLength(2));
    expect(fake.calls('FinalizeCallback')[1]).toEqual(['cb-2', '', true]);
    expect(toastText()).toBe(callingText('+15550001111'));
  });

  it('a sign-out lets an open call-back go', async () => {
    const line = fakeLine();
    const { rerender } = renderWorkflow(line);
    start();
    await waitFor(() => expect(line.placeCall).toHaveBeenCalled());
    line.end({ memberEnded: true, callSid: 'CA1' });
    h.session.signedIn = false;
    rerender();
    await waitFor(() => expect(workflow.open).toBeNull());
    expect(fake.calls('FinalizeCallback')).toEqual([['cb-1', 'CA1', false]]);
  });

  it('the frame going away mid-call (sign-out) hangs up and finalises with the call’s id', async () => {
    const line = fakeLine();
    const { unmount } = renderWorkflow(line);
    start();
    await waitFor(() => expect(line.placeCall).toHaveBeenCalled());
    line.accept('CA7');
    unmount();
    expect(line.hasCall()).toBe(false);
    expect(fake.calls('FinalizeCallback')).toEqual([['cb-1', 'CA7', false]]);
  });

  it('a filed report finalises nothing twice, refreshes the history later and shows the Dashboard', async () => {
    const line = fakeLine();
    const { value } = renderWorkflow(line);
    const stats = vi.fn();
    window.addEventListener(STATS_REFRESH_EVENT, stats);
    start(row(), 'globalIncidentLog');
    await waitFor(() => expect(line.placeCall).toHaveBeenCalled());
    line.end({ memberEnded: true, callSid: 'CA1' });
    act(() => setScreen('globalIncidentLog'));
    expect(screenShown).toBe('globalIncidentLog');
    vi.useFakeTimers();
    act(() => workflow.finish());
    expect(workflow.open).toBeNull();
    expect(value.refetchContext).toHaveBeenCalledWith('call-cb-1');
    expect(screenShown).toBe('dashboard');
    expect(fake.calls('RefreshCallbackHistory')).toHaveLength(0);
    act(() => vi.advanceTimersByTime(FINISH_REFRESH_DELAY_MS));
    expect(fake.calls('RefreshCallbackHistory')).toHaveLength(1);
    expect(stats).toHaveBeenCalledTimes(1);
    const event = stats.mock.calls[0]?.[0] as CustomEvent | undefined;
    expect(event?.detail).toBeNull();
    expect(fake.calls('FinalizeCallback')).toEqual([['cb-1', 'CA1', false]]);
    window.removeEventListener(STATS_REFRESH_EVENT, stats);
  });
});
