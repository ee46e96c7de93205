import { beforeEach, expect, it, vi } from 'vitest';
import { fake } from '../test/fakeBackend';
import {
  clearDraft,
  draftKey,
  flushDraft,
  keepDraft,
  loadDraft,
  resetDraftMemory,
  type FormDraft,
} from './draftStore';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));

const seal = (text: string) => `sealed:${btoa(encodeURIComponent(text))}`;
const unseal = (text: string) => decodeURIComponent(atob(text.slice('sealed:'.length)));

const draft = (callId: string, text: string): FormDraft => ({
  caseId: 'case-1',
  callId,
  formKey: callId,
  answers: { notes: { text, optionIds: [] } },
  stored: {},
});

beforeEach(() => {
  fake.reset();
  resetDraftMemory();
  fake.handle('LogClientEvent', null);
  fake.handle('ProtectSecret', (t: unknown) => seal(String(t)));
  fake.handle('UnprotectSecret', (t: unknown) => unseal(String(t)));
});

it('keeps the drafts of several calls, sealed, across a reload; filing one forgets only it', async () => {
  keepDraft('att', draft('call-a', 'first call notes'));
  keepDraft('att', draft('call-b', 'second call notes'));
  await flushDraft();
  expect(localStorage.getItem(draftKey('att'))).not.toContain('notes');

  resetDraftMemory();
  expect((await loadDraft('att', 'case-1', 'call-a'))?.answers.notes?.text).toBe(
    'first call notes',
  );
  expect(await loadDraft('other', 'case-1', 'call-a')).toBeNull();

  await clearDraft('att', 'case-1', 'call-a');
  resetDraftMemory();
  expect(await loadDraft('att', 'case-1', 'call-a')).toBeNull();
  expect((await loadDraft('att', 'case-1', 'call-b'))?.answers.notes?.text).toBe(
    'second call notes',
  );
});
