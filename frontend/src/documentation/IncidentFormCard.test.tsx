import { MantineProvider } from '@mantine/core';
import type { ReactElement } from 'react';
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetFrontCache } from '../shared/cache';
import { resetOptionalMethods } from '../shared/optional';
import { fake } from '../test/fakeBackend';
import { renderWithMantine } from '../test/render';
import { draftKey, flushDraft, resetDraftMemory } from './draftStore';
import { IncidentFormCard, type IncidentFormCardProps } from './IncidentFormCard';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));

const ATTORNEY = 'att-1';
const CASE = '0b7c9a4e-2f0d-4d8e-9a51-3c2e1f6b7a90';
const CALL = 'call-1';

const FIELDS = [
  {
    id: 'outcome',
    name: 'outcome',
    label: 'Outcome',
    isRequired: true,
    sortOrder: 1,
    fieldType: { code: 'RADIO', hasOptions: true },
    options: [
      { id: 'o-yes', optionKey: 'yes', optionValue: 'Resolved', displayOrder: 1, isActive: true },
      { id: 'o-no', optionKey: 'no', optionValue: 'Open', displayOrder: 2, isActive: true },
    ],
  },
  { id: 'phone', name: 'phone', label: 'Phone', sortOrder: 2, fieldType: { code: 'phone' } },
  { id: 'notes', name: 'notes', label: 'Notes', sortOrder: 3, fieldType: { code: 'textarea' } },
];

// A seal that hides the text, as the operating system's would.
const seal = (text: string) => `sealed:${btoa(encodeURIComponent(text))}`;
const unseal = (text: string) => decodeURIComponent(atob(text.slice('sealed:'.length)));

function healthy() {
  fake.reset();
  resetFrontCache();
  resetOptionalMethods();
  // A card unmounted by the previous test may still be sealing its draft: that write is dropped
  // by the reset, and one that already landed is cleared.
  resetDraftMemory();
  localStorage.clear();
  fake.handle('LogClientEvent', null);
  fake.handle('RecordClientError', null);
  fake.handle('HasMethod', () => false);
  fake.handle('GetCallContext', { callId: CALL, caseId: CASE, callCountryIso2: 'us' });
  fake.handle('ListIncidentFormFieldsForCall', FIELDS);
  fake.handle('GetCaseIncidentForm', []);
  fake.handle('SubmitIncidentForm', (input: { answers: unknown[] }) =>
    input.answers.map((_, i) => ({ id: `r${i}`, fieldID: `f${i}` })),
  );
  fake.handle('ProtectSecret', (text: unknown) => seal(String(text)));
  fake.handle('UnprotectSecret', (text: unknown) => unseal(String(text)));
}

const wrap = (ui: ReactElement) => <MantineProvider env="test">{ui}</MantineProvider>;

function props(over: Partial<IncidentFormCardProps> = {}): IncidentFormCardProps {
  return {
    verified: true,
    attorneyId: ATTORNEY,
    caseId: CASE,
    callId: CALL,
    resumeCallId: '',
    callEnded: false,
    formKey: 'k1',
    onSaved: vi.fn(),
    ...over,
  };
}

async function renderCard(over: Partial<IncidentFormCardProps> = {}) {
  const p = props(over);
  const view = renderWithMantine(<IncidentFormCard {...p} />);
  await screen.findByText('Outcome');
  return { ...view, props: p };
}

const button = (name: string) => screen.getByRole<HTMLButtonElement>('button', { name });
const notes = () => screen.getByLabelText<HTMLTextAreaElement>('Notes');
const phone = () => screen.getByLabelText<HTMLInputElement>('Phone');
const message = () =>
  screen.getAllByRole('status').find((el) => el.tagName === 'P')?.textContent ?? '';
const sentAnswers = () =>
  (fake.calls('SubmitIncidentForm').at(-1)?.[0] as { answers: unknown[] } | undefined)?.answers;

beforeEach(healthy);
afterEach(() => vi.restoreAllMocks());

describe('incident form card', () => {
  it('loads the fields of the call country and keeps Save and Submit shut until required fields are answered', async () => {
    await renderCard();
    expect(fake.calls('ListIncidentFormFieldsForCall')).toEqual([['', 'US']]);
    expect(phone().type).toBe('tel');
    expect(button('Save').disabled).toBe(true);
    expect(button('Submit').disabled).toBe(true);
    fireEvent.click(screen.getByRole('radio', { name: 'Resolved' }));
    expect(button('Save').disabled).toBe(false);
    // During the call only a draft can be saved.
    expect(button('Submit').disabled).toBe(true);
    expect(
      screen.getByText(
        'Save as you go. You can file the report once the call has ended — submitting also ends the session.',
      ),
    ).toBeTruthy();
  });

  it('tells whether it holds answers the back end does not have yet', async () => {
    const onDirtyChange = vi.fn();
    await renderCard({ onDirtyChange });
    expect(onDirtyChange).toHaveBeenLastCalledWith(false);
    fireEvent.click(screen.getByRole('radio', { name: 'Resolved' }));
    expect(onDirtyChange).toHaveBeenLastCalledWith(true);
    fireEvent.click(button('Save'));
    await waitFor(() => expect(onDirtyChange).toHaveBeenLastCalledWith(false));
    fireEvent.change(notes(), { target: { value: 'Officer left' } });
    expect(onDirtyChange).toHaveBeenLastCalledWith(true);
  });

  it('refuses a phone number with letters before sending anything', async () => {
    await renderCard();
    fireEvent.click(screen.getByRole('radio', { name: 'Resolved' }));
    fireEvent.change(phone(), { target: { value: 'call me maybe' } });
    fireEvent.click(button('Save'));
    expect(message()).toBe('Please check the format of: Phone');
    expect(fake.calls('SubmitIncidentForm')).toEqual([]);
  });

  it.each([
    [1, 'Draft saved ✅ (1 answer) · not filed yet'],
    [3, 'Draft saved ✅ (3 answers) · not filed yet'],
  ])('a draft save that stores %i answers says so', async (n, text) => {
    fake.handle('SubmitIncidentForm', () =>
      Array.from({ length: n }, (_, i) => ({ fieldID: `f${i}` })),
    );
    await renderCard();
    fireEvent.click(screen.getByRole('radio', { name: 'Open' }));
    fireEvent.change(notes(), { target: { value: ' as typed ' } });
    fireEvent.click(button('Save'));
    await waitFor(() => expect(message()).toBe(text));
    expect(fake.calls('SubmitIncidentForm')[0]?.[0]).toEqual({
      caseID: CASE,
      callID: CALL,
      answeredByAttorneyID: ATTORNEY,
      answers: [
        { fieldID: 'outcome', optionIDs: ['o-no'] },
        { fieldID: 'notes', valueText: ' as typed ' },
      ],
    });
  });

  it('files the report once the call has ended: cleared, counted, announced', async () => {
    const refresh = vi.fn();
    window.addEventListener('qrv:stats-refresh', refresh);
    const { props: p } = await renderCard({ callEnded: true });
    fireEvent.click(screen.getByRole('radio', { name: 'Resolved' }));
    fireEvent.change(notes(), { target: { value: 'done' } });
    fireEvent.click(button('Submit'));
    await waitFor(() => expect(message()).toBe('Saved ✅ (2 answers)'));
    expect(p.onSaved).toHaveBeenCalledWith(2);
    expect((refresh.mock.calls[0]?.[0] as CustomEvent | undefined)?.detail).toBe(CALL);
    expect(notes().value).toBe('');
    window.removeEventListener('qrv:stats-refresh', refresh);
    await waitFor(() => expect(localStorage.getItem(draftKey(ATTORNEY))).toBeNull());
  });

  it('keeps the answers through a token renewal, a remount and a reload, sealed in storage', async () => {
    const { rerender, unmount, props: p } = await renderCard();
    fireEvent.change(notes(), { target: { value: 'member was detained' } });
    rerender(wrap(<IncidentFormCard {...p} verified={false} />));
    rerender(wrap(<IncidentFormCard {...p} verified />));
    await screen.findByText('Outcome');
    expect(notes().value).toBe('member was detained');

    await waitFor(() => expect(localStorage.getItem(draftKey(ATTORNEY))).not.toBeNull());
    const kept = localStorage.getItem(draftKey(ATTORNEY)) ?? '';
    expect(kept).not.toContain('detained');
    expect(Object.values({ ...localStorage }).join()).not.toContain('detained');

    unmount();
    const second = await renderCard();
    expect(notes().value).toBe('member was detained');
    second.unmount();

    // A reload starts with an empty memory; the sealed draft is read back.
    resetDraftMemory();
    const third = await renderCard();
    await waitFor(() => expect(notes().value).toBe('member was detained'));
    expect(fake.calls('UnprotectSecret')).toEqual([[kept]]);
    third.unmount();

    // Another call of the same case does not get this call's draft.
    await renderCard({ callId: 'call-2', formKey: 'k2' });
    expect(notes().value).toBe('');
  });

  it('keeps only the memory copy when sealing fails', async () => {
    fake.fail('ProtectSecret', 'unknown method');
    const { unmount } = await renderCard();
    fireEvent.change(notes(), { target: { value: 'secret words' } });
    await act(() => flushDraft());
    unmount();
    expect(localStorage.getItem(draftKey(ATTORNEY))).toBeNull();
    await renderCard();
    expect(notes().value).toBe('secret words');
  });

  it('resumes stored answers into empty fields only, after the draft', async () => {
    fake.handle('GetCaseIncidentForm', [
      { fieldID: 'notes', valueText: 'stored notes' },
      { fieldID: 'phone', valueText: '+15551234567' },
      { fieldID: 'outcome', selectedOptionIDs: ['o-yes'] },
    ]);
    const { unmount } = await renderCard();
    fireEvent.change(notes(), { target: { value: 'typed notes' } });
    unmount();
    await renderCard({ resumeCallId: CALL });
    await waitFor(() => expect(phone().value).toBe('+15551234567'));
    expect(fake.calls('GetCaseIncidentForm')).toEqual([[CASE, CALL]]);
    expect(notes().value).toBe('typed notes');
    expect(screen.getByRole<HTMLInputElement>('radio', { name: 'Resolved' }).checked).toBe(true);
  });

  it('sends a cleared answer as cleared so the stored one does not stay', async () => {
    fake.handle('GetCaseIncidentForm', [
      { fieldID: 'notes', valueText: 'old notes' },
      { fieldID: 'outcome', selectedOptionIDs: ['o-yes'] },
    ]);
    await renderCard({ resumeCallId: CALL });
    await waitFor(() => expect(notes().value).toBe('old notes'));
    fireEvent.change(notes(), { target: { value: '' } });
    fireEvent.click(button('Save'));
    await waitFor(() => expect(fake.calls('SubmitIncidentForm')).toHaveLength(1));
    expect(sentAnswers()).toEqual([
      { fieldID: 'outcome', optionIDs: ['o-yes'] },
      { fieldID: 'notes', valueText: '' },
    ]);
  });

  it('shows a failed load with its message and no form', async () => {
    fake.fail('ListIncidentFormFieldsForCall', 'connection refused');
    renderWithMantine(<IncidentFormCard {...props()} />);
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toMatch(/^Failed to load incident form: /);
    expect(screen.queryByText('Outcome')).toBeNull();
  });

  it('cycles Tab through its own enabled controls', async () => {
    await renderCard();
    fireEvent.click(screen.getByRole('radio', { name: 'Resolved' }));
    const save = button('Save');
    save.focus();
    fireEvent.keyDown(save, { key: 'Tab' });
    // Submit is disabled during the call, so the focus wraps to the first control.
    expect(document.activeElement).toBe(screen.getByRole('radio', { name: 'Resolved' }));
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(save);
  });
});
