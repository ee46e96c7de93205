import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { shell } from '../shared/backend';
import { resetFrontCache } from '../shared/cache';
import { resetOptionalMethods } from '../shared/optional';
import { fake } from '../test/fakeBackend';
import { renderWithMantine } from '../test/render';
import { CallDetailPage } from './CallDetailPage';
import { readCallHistoryRow, type CallHistoryRow } from './callHistoryRow';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));

const CASE = '0b7c9a4e-2f0d-4d8e-9a51-3c2e1f6b7a90';
const CALL = 'call-1';

const FIELDS = [
  {
    id: 'outcome',
    label: 'Outcome',
    isRequired: true,
    sortOrder: 1,
    fieldType: { code: 'RADIO', hasOptions: true },
    options: [
      { id: 'o-yes', optionKey: 'yes', optionValue: 'Resolved', displayOrder: 1, isActive: true },
      { id: 'o-no', optionKey: 'no', optionValue: 'Open', displayOrder: 2, isActive: true },
    ],
  },
  { id: 'phone', label: 'Phone', sortOrder: 2, fieldType: { code: 'phone' } },
  { id: 'notes', label: 'Notes', sortOrder: 3, fieldType: { code: 'textarea' } },
];

const STORED = [
  { fieldID: 'outcome', selectedOptionIDs: ['o-yes'] },
  { fieldID: 'notes', valueText: 'Member was <b>calm</b>' },
];

function makeRow(over: Record<string, unknown> = {}): CallHistoryRow {
  const row = readCallHistoryRow({
    callId: CALL,
    caseId: CASE,
    memberFirstName: 'Ada',
    memberLastName: 'Lovelace',
    memberEmail: 'ada@example.org',
    startedAt: '2026-03-04T10:00:00Z',
    answeredAt: '2026-03-04T10:00:30Z',
    endedAt: '2026-03-04T10:05:35Z',
    incidentTypeCode: 'TRAFFIC_STOP',
    ...over,
  });
  if (!row) throw new Error('bad row');
  return row;
}

beforeEach(() => {
  fake.reset();
  resetFrontCache();
  resetOptionalMethods();
  vi.mocked(shell.openURL).mockClear();
  fake.handle('LogClientEvent', null);
  fake.handle('RecordClientError', null);
  fake.handle('GetCallContext', { callId: CALL, caseId: CASE, callCountryIso2: 'us' });
  fake.handle('ListIncidentFormFieldsForCall', FIELDS);
  fake.handle('GetCaseIncidentForm', STORED);
  fake.handle('SubmitIncidentForm', []);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function open(over: Record<string, unknown> = {}) {
  const onBack = vi.fn();
  renderWithMantine(<CallDetailPage row={makeRow(over)} verified onBack={onBack} />);
  await screen.findByText('Outcome');
  return { onBack };
}

const button = (name: string) => screen.getByRole<HTMLButtonElement>('button', { name });
const sent = () =>
  fake.calls('SubmitIncidentForm').at(-1)?.[0] as { answers: unknown[] } | undefined;

describe('call detail page', () => {
  it('shows the member, the figures and the stored report as text, read-only', async () => {
    const { onBack } = await open();
    expect(fake.calls('ListIncidentFormFieldsForCall')).toEqual([['', 'US']]);
    expect(fake.calls('GetCaseIncidentForm')).toEqual([[CASE, '']]);
    expect(screen.getByRole('heading', { name: 'Ada Lovelace' })).toBeTruthy();
    expect(screen.getByText('ada@example.org')).toBeTruthy();
    expect(screen.getByText('TRAFFIC_STOP')).toBeTruthy();
    expect(screen.getByText('5m 5s')).toBeTruthy();
    expect(screen.getByText('Resolved')).toBeTruthy();
    // Stored text is shown as typed, never as markup.
    expect(screen.getByText('Member was <b>calm</b>')).toBeTruthy();
    expect(screen.queryByRole('textbox')).toBeNull();
    fireEvent.click(button('← Back to My Calls'));
    expect(onBack).toHaveBeenCalled();
  });

  it('refuses to save a call without a case, before sending anything', async () => {
    await open({ caseId: '' });
    expect(fake.calls('GetCaseIncidentForm')).toEqual([]);
    fireEvent.click(button('Edit form'));
    fireEvent.click(button('Save changes'));
    expect(
      screen.getByText('This call is not linked to a case yet, so the form cannot be saved.'),
    ).toBeTruthy();
    expect(fake.calls('SubmitIncidentForm')).toEqual([]);
  });

  it.each([
    ['an unanswered required field', [], 'Please complete required fields: Outcome'],
    ['a phone with letters', 'call me', 'Please check the format of: Phone'],
  ])('stops %s with the form message', async (_, phone, message) => {
    if (Array.isArray(phone)) fake.handle('GetCaseIncidentForm', phone);
    await open();
    fireEvent.click(button('Edit form'));
    if (typeof phone === 'string') {
      fireEvent.change(screen.getByLabelText('Phone'), { target: { value: phone } });
    }
    fireEvent.click(button('Save changes'));
    expect(screen.getByText(message)).toBeTruthy();
    expect(fake.calls('SubmitIncidentForm')).toEqual([]);
  });

  it('sends a cleared answer as cleared, then confirms, refreshes and shows the confirmed type', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const refreshed = vi.fn();
    window.addEventListener('qrv:stats-refresh', refreshed);
    await open();
    fireEvent.click(button('Edit form'));
    fireEvent.change(screen.getByLabelText('Notes'), { target: { value: '' } });
    fake.handle('GetCallContext', { callId: CALL, incidentTypeCode: 'ARREST' });
    fireEvent.click(button('Save changes'));
    await screen.findByText('✓ Saved');
    expect(sent()).toEqual({
      caseID: CASE,
      callID: CALL,
      answers: [
        { fieldID: 'outcome', optionIDs: ['o-yes'] },
        { fieldID: 'notes', valueText: '' },
      ],
    });
    expect(refreshed).toHaveBeenCalledWith(expect.objectContaining({ detail: CALL }));
    window.removeEventListener('qrv:stats-refresh', refreshed);
    await screen.findByText('ARREST');
    // The saved answers are read again, not served from the cache.
    await waitFor(() => expect(fake.calls('GetCaseIncidentForm')).toHaveLength(2));
    expect(screen.getByRole('button', { name: 'Edit form' })).toBeTruthy();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2900);
    });
    expect(screen.queryByText('✓ Saved')).toBeNull();
  });

  it('keeps the edits after a failed save and retries a retryable failure', async () => {
    await open();
    fireEvent.click(button('Edit form'));
    fireEvent.change(screen.getByLabelText('Notes'), { target: { value: 'new notes' } });
    fake.fail('SubmitIncidentForm', 'upstream said 502');
    fireEvent.click(button('Save changes'));
    const alert = await screen.findByRole('alert');
    expect(screen.getByLabelText<HTMLTextAreaElement>('Notes').value).toBe('new notes');
    fake.handle('SubmitIncidentForm', []);
    fireEvent.click(within(alert).getByRole('button', { name: 'Retry' }));
    await screen.findByText('✓ Saved');
    expect(fake.calls('SubmitIncidentForm')).toHaveLength(2);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('offers no Retry for a failure that retrying cannot fix', async () => {
    await open();
    fireEvent.click(button('Edit form'));
    fake.fail('SubmitIncidentForm', 'forbidden');
    fireEvent.click(button('Save changes'));
    const alert = await screen.findByRole('alert');
    expect(within(alert).queryByRole('button', { name: 'Retry' })).toBeNull();
  });

  it('labels the recordings and plays only safe addresses, with the restrictions', async () => {
    await open({
      recordings: [
        { id: 'a', url: 'https://media.example.org/a.mp4' },
        { id: 'b', url: 'http://media.example.org/b.mp4', format: 'mp4' },
        { id: 'c', url: '' },
      ],
    });
    expect(screen.getByText('Member recording')).toBeTruthy();
    expect(screen.getByText('LFR recording')).toBeTruthy();
    expect(screen.getByText('Recording 3')).toBeTruthy();
    expect(screen.getByText('Stored (mp4) — not directly playable.')).toBeTruthy();
    expect(screen.getByText('Stored (recording) — not directly playable.')).toBeTruthy();
    const players = screen.getAllByTestId('recording-player');
    expect(players).toHaveLength(1);
    const player = players[0] as HTMLVideoElement;
    expect(player.getAttribute('controlslist')).toBe('nodownload noremoteplayback noplaybackrate');
    expect(player.hasAttribute('disablepictureinpicture')).toBe(true);
    expect(player.getAttribute('preload')).toBe('metadata');
    expect(fireEvent.contextMenu(player)).toBe(false);
    fireEvent.click(button('Expand'));
    expect(
      await screen.findByRole('dialog', { name: 'Member recording — recording' }),
    ).toBeTruthy();
  });

  it('shows exact coordinates with a sandboxed map that sends links to the browser', async () => {
    await open({ memberLat: 40.7128, memberLng: -74.006 });
    expect(screen.getByText('40.712800, -74.006000')).toBeTruthy();
    fireEvent.click(button('Open map (exact location)'));
    const dialog = await screen.findByRole('dialog', { name: 'Member location' });
    const frame = dialog.querySelector('iframe');
    expect(frame?.getAttribute('sandbox')).toBe('allow-scripts');
    expect(frame?.getAttribute('referrerpolicy')).toBe('no-referrer');
    expect(frame?.getAttribute('src')).toMatch(/^https:\/\/www\.openstreetmap\.org\/export\/embed/);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Open in Google Maps ↗' }));
    const url = new URL(String(vi.mocked(shell.openURL).mock.calls[0]?.[0]));
    expect(url.searchParams.get('query')).toBe('40.7128,-74.006');
  });

  it.each([
    ['a city', { city: 'Salt & Pepper #2', state: 'UT' }, 'Salt & Pepper #2, UT'],
    ['a state "OTHER" alone', { city: '', state: 'OTHER' }, null],
  ])('without coordinates but with %s shows the area or nothing', async (_, place, query) => {
    await open(place);
    if (query === null) {
      expect(screen.queryByText('Exact location not shared — showing area')).toBeNull();
      expect(screen.queryByRole('button', { name: 'Open map' })).toBeNull();
      return;
    }
    expect(screen.getByText('Exact location not shared — showing area')).toBeTruthy();
    fireEvent.click(button('Open map'));
    const raw = String(vi.mocked(shell.openURL).mock.calls[0]?.[0]);
    expect(raw).not.toContain('#');
    expect(raw).not.toContain(' & ');
    expect(new URL(raw).searchParams.get('query')).toBe(query);
  });
});
