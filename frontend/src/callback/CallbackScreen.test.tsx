import { MantineProvider } from '@mantine/core';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { ReactElement } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FloatingCallWindow } from '../callLayout/FloatingCallWindow';
import { context } from '../callLayout/testFixtures';
import { consoleValue } from '../callLayout/testConsole';
import { ConsoleContext, type ConsoleValue } from '../console/context';
import { DashboardScreen } from '../console/DashboardScreen';
import type { IncidentFormCardProps } from '../documentation/IncidentFormCard';
import { NavigationProvider, useNavigation } from '../session/navigation';
import { fake } from '../test/fakeBackend';
import { CARD_TEXTS } from './CallbackCard';
import { CallbackScreen, LEAVE_TEXTS, RECORDING_TEXT } from './CallbackScreen';
import { CallbackContext, type CallbackSource, type CallbackValue } from './context';
import { WORKSPACE_TEXT } from './rules';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));
vi.mock('../session/SessionProvider', () => ({
  useSession: () => ({
    signedIn: true,
    verified: true,
    locked: false,
    attorneyId: '11111111-2222-4333-8444-555555555555',
    profile: null,
  }),
}));
// The form itself has its own tests; here it only reports what it was given and can turn dirty.
vi.mock('../documentation/IncidentFormCard', () => ({
  IncidentFormCard: (props: IncidentFormCardProps) => (
    <div data-testid="form" data-ended={props.callEnded} data-case={props.caseId}>
      <button type="button" onClick={() => props.onDirtyChange?.(true)}>
        type an answer
      </button>
      <button type="button" onClick={() => props.onSaved(1)}>
        submit
      </button>
    </div>
  ),
}));

const CASE = 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee';

const ROW: CallbackSource = {
  callId: 'call-1',
  caseId: CASE,
  memberFirstName: 'Maria',
  memberLastName: 'Lopez',
  memberEmail: 'maria@example.test',
  memberPhone: '+15550001111',
  incidentTypeCode: 'TRAFFIC_STOP',
};

function workflow(over: Partial<CallbackValue> = {}): CallbackValue {
  return {
    open: ROW,
    origin: 'globalIncidentLog',
    timerStartedAt: Date.now() - 5000,
    endedBy: null,
    report: { caseId: CASE, callId: 'call-cb-1', formKey: 'cb-1', resume: true },
    recorded: true,
    start: vi.fn(),
    hangUp: vi.fn(),
    reset: vi.fn(),
    finish: vi.fn(),
    ...over,
  };
}

function ShownScreen() {
  const nav = useNavigation();
  return <output data-testid="nav">{nav.screen}</output>;
}

function renderWith(
  ui: ReactElement,
  callback: CallbackValue,
  console: Partial<ConsoleValue> = {},
) {
  return render(
    <MantineProvider env="test">
      <NavigationProvider signedIn>
        <ConsoleContext.Provider value={consoleValue(console)}>
          <CallbackContext.Provider value={callback}>
            {ui}
            <ShownScreen />
          </CallbackContext.Provider>
        </ConsoleContext.Provider>
      </NavigationProvider>
    </MantineProvider>,
  );
}

beforeEach(() => {
  fake.reset();
  fake.handle('WaitingCalls', []);
  fake.handle('MemberDocuments', []);
  fake.handle('MemberDocumentFields', []);
});

describe('the call-back screen', () => {
  it('shows the member, the running call and the form, and asks before leaving unsaved answers', async () => {
    const callback = workflow();
    renderWith(<CallbackScreen />, callback, {
      contexts: { 'call-1': context({ callCountryIso2: 'US', city: 'Austin', state: 'TX' }) },
    });
    const page = screen.getByTestId('callback-screen');
    expect(within(page).getByText('Audio callback')).toBeTruthy();
    const member = screen.getByRole('region', { name: 'Member' });
    expect(within(member).getByRole('heading', { name: 'Maria Lopez' })).toBeTruthy();
    expect(within(member).getByText('+15550001111')).toBeTruthy();
    expect(within(member).getByText('TRAFFIC_STOP')).toBeTruthy();
    expect(within(member).getByText('Austin · TX')).toBeTruthy();
    expect(screen.getByTestId('callback-status').textContent).toMatch(/^On call0:00:0\d$/);
    expect(screen.getByText('Members waiting')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Switch/ })).toBeNull();
    expect(screen.getByTestId('form').dataset).toMatchObject({ ended: 'false', case: CASE });
    await waitFor(() => expect(fake.calls('MemberDocuments')).toEqual([['call-1']]));

    const back = screen.getByRole('button', { name: '← Back to Global Incidents' });
    fireEvent.click(back);
    expect(callback.reset).toHaveBeenCalledTimes(1);

    fireEvent.click(screen.getByRole('button', { name: 'type an answer' }));
    fireEvent.click(back);
    const dialog = await screen.findByRole('dialog', { name: LEAVE_TEXTS.title });
    expect(within(dialog).getByText(LEAVE_TEXTS.body)).toBeTruthy();
    expect(within(dialog).getByRole('button', { name: 'Stay' })).toBe(document.activeElement);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Stay' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(callback.reset).toHaveBeenCalledTimes(1);

    fireEvent.click(back);
    fireEvent.click(
      within(await screen.findByRole('dialog')).getByRole('button', { name: 'Leave' }),
    );
    expect(callback.reset).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['member', 'Member hung up', WORKSPACE_TEXT.memberEnded],
    ['attorney', 'Call ended', WORKSPACE_TEXT.ended],
    [null, 'Call ended', WORKSPACE_TEXT.ended],
  ] as const)('after a call ended by %s reads "%s"', (endedBy, pill, note) => {
    renderWith(
      <CallbackScreen />,
      workflow({ timerStartedAt: null, endedBy, origin: 'cancelLogs' }),
    );
    expect(screen.getByRole('button', { name: '← Back to Canceled Calls' })).toBeTruthy();
    expect(screen.getByTestId('callback-status').textContent).toBe(pill);
    expect(screen.getByText(note)).toBeTruthy();
    expect(screen.getByTestId('form').dataset.ended).toBe('true');
  });

  it('waits for the call-back to be recorded before it shows a form', () => {
    renderWith(<CallbackScreen />, workflow({ recorded: false, report: null }));
    expect(screen.getByText(RECORDING_TEXT)).toBeTruthy();
    expect(screen.queryByTestId('form')).toBeNull();
  });
});

describe('the floating window during a call-back', () => {
  it('shows the audio call with its hang-up and leads back to the screen it came from', () => {
    const callback = workflow({
      open: { ...ROW, memberFirstName: '', memberLastName: '' },
    });
    renderWith(<FloatingCallWindow />, callback, {
      contexts: { 'call-1': context({ memberFirstName: 'Ana', memberLastName: 'Ruiz' }) },
    });
    const win = screen.getByRole('region', { name: 'Ongoing audio call' });
    expect(win.dataset.testid).toBe('call-window');
    expect(within(win).getByText('Ana Ruiz')).toBeTruthy();
    expect(within(win).getByLabelText('Call time').textContent).toMatch(/^0:00:0\d$/);
    fireEvent.click(within(win).getByTestId('callback-hangup'));
    expect(callback.hangUp).toHaveBeenCalledTimes(1);

    fireEvent.click(within(win).getByRole('button', { name: 'Go to the call screen' }));
    expect(screen.getByTestId('nav').textContent).toBe('globalIncidentLog');
    expect(within(win).queryByRole('button', { name: 'Go to the call screen' })).toBeNull();
  });

  it('is gone once the call-back’s call stopped', () => {
    renderWith(<FloatingCallWindow />, workflow({ timerStartedAt: null }));
    expect(screen.queryByTestId('call-window')).toBeNull();
  });
});

describe('the Dashboard during a call-back', () => {
  it('shows the call-back card before a report and returns to the call-back screen', () => {
    renderWith(<DashboardScreen visible resetSignal={0} refreshSignal={0} />, workflow(), {
      callbackOpen: true,
      // A call's report left open does not take the Dashboard from the call-back.
      report: { caseId: CASE, callId: 'call-9', formKey: 'a-9', resume: true },
    });
    expect(screen.queryByTestId('call-layout')).toBeNull();
    const card = screen.getByTestId('callback-card');
    expect(within(card).getByRole('heading', { name: CARD_TEXTS.onCall })).toBeTruthy();
    expect(within(card).getByText('Maria Lopez')).toBeTruthy();
    expect(within(card).getByText('maria@example.test')).toBeTruthy();
    expect(within(card).getByText('+15550001111')).toBeTruthy();
    expect(within(card).getByTestId('callback-card-status').textContent).toMatch(
      /^On call · 0:00:0\d$/,
    );
    expect(within(card).getByText(CARD_TEXTS.engaged)).toBeTruthy();
    fireEvent.click(within(card).getByRole('button', { name: CARD_TEXTS.back }));
    expect(screen.getByTestId('nav').textContent).toBe('globalIncidentLog');
  });

  it('says the report is being finished once the call ended', () => {
    renderWith(
      <DashboardScreen visible resetSignal={0} refreshSignal={0} />,
      workflow({ timerStartedAt: null, endedBy: 'member' }),
      { callbackOpen: true },
    );
    const card = screen.getByTestId('callback-card');
    expect(within(card).getByRole('heading', { name: CARD_TEXTS.finishing })).toBeTruthy();
    expect(within(card).getByTestId('callback-card-status').textContent).toBe('Call ended');
  });
});
