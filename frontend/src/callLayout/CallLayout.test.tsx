import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { IncidentFormCardProps } from '../documentation/IncidentFormCard';
import { fake, shell } from '../test/fakeBackend';
import { CallLayout, NO_REPORT_TEXT } from './CallLayout';
import { assignment, context, doc, waitingCall } from './testFixtures';
import { consoleValue, CREDENTIALS, renderInConsole } from './testConsole';
import { WAITING_HINTS } from './waiting';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));
const session = vi.hoisted(() => ({
  signedIn: true,
  verified: true,
  locked: false,
  attorneyId: 'att-1',
  profile: null,
}));
vi.mock('../session/SessionProvider', () => ({ useSession: () => session }));
const card = vi.hoisted(() => ({ props: null as IncidentFormCardProps | null }));
vi.mock('../documentation/IncidentFormCard', () => ({
  IncidentFormCard: (props: IncidentFormCardProps) => {
    card.props = props;
    return <div data-testid="incident-form" />;
  },
}));

const SELECTED = assignment({ id: 'a-now', callId: 'call-now', memberName: 'Maria Lopez' });
const live = (over = {}) =>
  consoleValue({
    selected: SELECTED,
    credentials: CREDENTIALS,
    callStartedAt: Date.now() - 65_000,
    live: true,
    contexts: {
      'call-now': context({
        callId: 'call-now',
        memberFirstName: 'Maria',
        memberLastName: 'Lopez',
        memberEmail: 'maria@example.test',
        callCountryIso2: 'us',
        city: 'Austin',
        state: 'TX',
      }),
    },
    ...over,
  });

beforeEach(() => {
  fake.reset();
  fake.handle('LogClientEvent', null);
  fake.handle('WaitingCalls', []);
  fake.handle('MemberDocuments', []);
  fake.handle('MemberDocumentFields', []);
});
afterEach(() => {
  vi.useRealTimers();
  shell.openURL.mockClear();
});

const THREE = [
  doc({ id: '1', title: 'Passport', documentType: 'Identity', documentTypeSort: 1, fieldSort: 1 }),
  doc({ id: '2', title: 'License', documentType: 'Identity', documentTypeSort: 1, fieldSort: 2 }),
  doc({
    id: '3',
    title: 'Statement',
    filename: 'statement.txt',
    contentType: 'text/plain',
    url: 'https://files.example.test/statement.txt',
    documentType: 'Identity',
    documentTypeSort: 1,
    fieldSort: 3,
  }),
];

describe('member strip', () => {
  it('shows who and where, "Uncategorized" without a type, and no "Documents" without any', async () => {
    renderInConsole(<CallLayout />, live());
    const strip = screen.getByRole('region', { name: 'Member' });
    expect(within(strip).getByRole('heading', { name: 'Maria Lopez' })).toBeTruthy();
    expect(within(strip).getByText('United States')).toBeTruthy();
    expect(within(strip).getByText('Austin · TX')).toBeTruthy();
    expect(within(strip).getByText('Uncategorized')).toBeTruthy();
    expect(within(strip).getByRole('status').textContent).toMatch(/On call\s*0:01:0\d/);
    await waitFor(() => expect(fake.calls('MemberDocumentFields')).toEqual([['call-now']]));
    expect(screen.queryByRole('button', { name: /Documents/ })).toBeNull();
    expect(screen.getByText(NO_REPORT_TEXT)).toBeTruthy();
  });

  it('says "Call ended" once the call is over, and a failed document read shows no documents', async () => {
    fake.fail('MemberDocuments', 'member documents: 500');
    fake.handle('MemberDocumentFields', [{ name: 'plate', value: 'ABC-1' }]);
    renderInConsole(<CallLayout />, live({ live: false, credentials: null, callEnded: true }));
    expect(screen.getByRole('status').textContent).toBe('Call ended');
    // The answered field still counts.
    expect(await screen.findByRole('button', { name: /Documents\s*1/ })).toBeTruthy();
  });
});

it('feeds the incident form the open report and files it through the console', () => {
  const value = live({
    report: { caseId: 'case-1', callId: 'call-now', formKey: 'a-now', resume: true },
    callEnded: true,
  });
  renderInConsole(<CallLayout />, value);
  expect(screen.getByTestId('incident-form')).toBeTruthy();
  expect(card.props).toMatchObject({
    verified: true,
    attorneyId: 'att-1',
    caseId: 'case-1',
    callId: 'call-now',
    resumeCallId: 'call-now',
    callEnded: true,
    formKey: 'a-now',
  });
  card.props?.onSaved(4);
  expect(value.reportFiled).toHaveBeenCalledWith(4);
  expect(screen.queryByText(NO_REPORT_TEXT)).toBeNull();
});

describe('member documents', () => {
  it('groups the popover and pages through the viewer, wrapping at the ends', async () => {
    fake.handle('MemberDocuments', [
      ...THREE,
      doc({ id: '4', title: '<b>Loose</b>', filename: 'x.pdf', contentType: 'application/pdf' }),
    ]);
    renderInConsole(<CallLayout />, live());
    fireEvent.click(await screen.findByRole('button', { name: /Documents\s*4/ }));
    const groups = screen.getAllByRole('heading', { level: 3 }).map((h) => h.textContent);
    expect(groups).toEqual(['Identity', 'Other documents']);
    // Outside names are text, never markup.
    expect(screen.getByText('<b>Loose</b>')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: /Statement/ }));
    const viewer = await screen.findByRole('dialog', { name: 'Statement' });
    expect(within(viewer).getByText('3 of 4')).toBeTruthy();
    fireEvent.click(within(viewer).getByRole('button', { name: 'Next document' }));
    expect(await screen.findByRole('dialog', { name: '<b>Loose</b>' })).toBeTruthy();
    fireEvent.keyDown(window, { key: 'ArrowRight' });
    expect((await screen.findByRole('dialog', { name: 'Passport' })).textContent).toContain(
      '1 of 4',
    );
    fireEvent.keyDown(window, { key: 'ArrowLeft' });
    const last = await screen.findByRole('dialog', { name: '<b>Loose</b>' });
    // A press beside the document closes the viewer.
    fireEvent.click(within(last).getByTestId('document-stage'));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('with three documents, "›" on the third shows the first: "1 of 3"', async () => {
    fake.handle('MemberDocuments', THREE);
    renderInConsole(<CallLayout />, live());
    fireEvent.click(await screen.findByRole('button', { name: /Documents\s*3/ }));
    fireEvent.click(screen.getByRole('button', { name: /Statement/ }));
    fireEvent.click(await screen.findByRole('button', { name: 'Next document' }));
    const viewer = await screen.findByRole('dialog', { name: 'Passport' });
    expect(within(viewer).getByText('1 of 3')).toBeTruthy();
    fireEvent.click(within(viewer).getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Passport' })).toBeNull());
  });

  it('embeds text only in a sandbox without scripts, and never from a plain http host', async () => {
    fake.handle('MemberDocuments', [
      doc({
        id: 'a',
        title: 'Notes',
        contentType: 'text/plain',
        url: 'https://f.example.test/n.txt',
      }),
      doc({ id: 'b', title: 'Photo', url: 'http://f.example.test/p.png' }),
      doc({
        id: 'c',
        title: 'Claim',
        contentType: 'application/pdf',
        url: 'https://f.example.test/c.pdf',
      }),
    ]);
    renderInConsole(<CallLayout />, live());
    fireEvent.click(await screen.findByRole('button', { name: /Documents/ }));
    fireEvent.click(screen.getByRole('button', { name: /Notes/ }));
    const frame = (await screen.findByTitle('Notes')) as HTMLIFrameElement;
    expect(frame.tagName).toBe('IFRAME');
    expect(frame.getAttribute('sandbox')).toBe('');

    fireEvent.click(screen.getByRole('button', { name: 'Next document' }));
    const photo = await screen.findByRole('dialog', { name: 'Photo' });
    expect(photo.querySelector('img, iframe')).toBeNull();
    expect(within(photo).getByTestId('document-not-shown')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Next document' }));
    const claim = await screen.findByRole('dialog', { name: 'Claim' });
    expect(claim.querySelector('iframe')).toBeNull();
    fireEvent.click(within(within(claim).getByTestId('document-not-shown')).getByRole('button'));
    expect(shell.openURL).toHaveBeenCalledWith('https://f.example.test/c.pdf');
  });
});

describe('members waiting', () => {
  it('lists the queue with its statuses and acts on calls ringing me', async () => {
    const ringing = assignment({ id: 'a-2', callId: 'w-2', memberName: 'Bo Park' });
    fake.handle('WaitingCalls', [
      waitingCall({ callId: 'call-now' }),
      waitingCall({ callId: 'w-1', memberName: 'Ahmed Khan', ringingAttorneys: 0 }),
      waitingCall({ callId: 'w-2', memberName: 'Bo Park', ringingMe: true, ringingAttorneys: 3 }),
      waitingCall({ callId: 'w-3', memberName: 'Cy Ode', ringingAttorneys: 1 }),
    ]);
    const value = live({ ringing: [ringing] });
    renderInConsole(<CallLayout />, value);
    await waitFor(() => expect(screen.getAllByTestId('waiting-row')).toHaveLength(3));
    expect(screen.getAllByTestId('waiting-status').map((s) => s.textContent)).toEqual([
      'Waiting for an available LFR',
      'Ringing you and 2 other LFRs',
      'Ringing 1 LFR',
    ]);
    expect(screen.getByTestId('waiting-hint').textContent).toBe(WAITING_HINTS.others);
    expect(screen.getAllByRole('button', { name: /^Switch/ })).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Switch to Bo Park' }));
    expect(value.switchTo).toHaveBeenCalledWith(ringing);
    // The row's buttons wait for the action to finish.
    const decline = screen.getByRole('button', { name: 'Decline Bo Park' }) as HTMLButtonElement;
    expect(decline.disabled).toBe(true);
    await waitFor(() => expect(decline.disabled).toBe(false));
    fireEvent.click(decline);
    expect(value.decline).toHaveBeenCalledWith(ringing);
  });

  it('keeps showing my ringing calls with the unavailable hint when the queue read fails', async () => {
    fake.fail('WaitingCalls', 'the waiting-call queue could not be loaded');
    renderInConsole(
      <CallLayout />,
      live({ ringing: [assignment({ id: 'a-7', callId: 'w-7', memberName: 'Di Ray' })] }),
    );
    await waitFor(() =>
      expect(screen.getByTestId('waiting-hint').textContent).toBe(WAITING_HINTS.unavailable),
    );
    expect(screen.getAllByTestId('waiting-row').map((r) => r.textContent)).toEqual([
      expect.stringContaining('Di Ray'),
    ]);
    expect(screen.getByTestId('waiting-status').textContent).toBe('Ringing you');
  });

  it('shows a slow answer though the next read has started, but no older one over a newer', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const pending: ((answer: unknown) => void)[] = [];
    fake.handle('WaitingCalls', () => new Promise((resolve) => pending.push(resolve)));
    renderInConsole(<CallLayout />, live());
    const answer = async (i: number, name: string) =>
      act(async () => pending[i]?.([waitingCall({ callId: `w-${name}`, memberName: name })]));
    act(() => vi.advanceTimersByTime(3000));
    await answer(0, 'First');
    expect(screen.getByText('First')).toBeTruthy();
    act(() => vi.advanceTimersByTime(3000));
    await answer(2, 'Third');
    await answer(1, 'Second');
    expect(screen.getByText('Third')).toBeTruthy();
    expect(screen.queryByText('Second')).toBeNull();
  });

  it('asks every 3 seconds and when the page shows again, and stops without a selected call', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const view = renderInConsole(<CallLayout />, live());
    expect(fake.calls('WaitingCalls')).toHaveLength(1);
    act(() => vi.advanceTimersByTime(3000));
    expect(fake.calls('WaitingCalls')).toHaveLength(2);
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    expect(fake.calls('WaitingCalls')).toHaveLength(3);
    view.rerenderWith(live({ selected: null, live: false, credentials: null }));
    act(() => vi.advanceTimersByTime(9000));
    expect(fake.calls('WaitingCalls')).toHaveLength(3);
  });
});
