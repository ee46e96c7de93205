// The open incident form's answers are kept so that nothing typed is lost to a token renewal, a
// switch of calls or a reload. The latest draft lives in memory at once; shortly after each change
// (and when the page is hidden) it is sealed by the back end (`ProtectSecret`) and the sealed text
// is kept in local storage, one draft per attorney. The clear text never reaches storage: when
// sealing fails only the memory copy remains.

import { call } from '../shared/backend';
import { logEvent } from '../shared/log';
import { readKey, removeKey, writeKey } from '../shared/storage';
import type { Answer, Answers } from './formRules';

export interface FormDraft {
  caseId: string;
  callId: string;
  formKey: string;
  answers: Answers;
  /** The answers the back end is known to hold, so that a later clear is sent as one. */
  stored: Answers;
}

export const DRAFT_DELAY_MS = 500;

export const draftKey = (attorneyId: string): string => `qrv_form_draft:${attorneyId}`;

/** The drafts kept, most recent first; a few calls' worth, so that switching back finds them. */
export const MAX_DRAFTS = 8;

interface Kept {
  attorneyId: string;
  drafts: FormDraft[];
}

// The open forms' drafts. Kept at module level so that the console can flush them before it
// switches calls without holding a reference to a card.
let memory: Kept | null = null;
let dirty = false;
let timer: ReturnType<typeof setTimeout> | undefined;
// Each seal takes the next number; a seal that finishes after a newer one writes nothing.
let latest = 0;

const sameForm = (d: FormDraft, caseId: string, callId: string) =>
  d.caseId === caseId && d.callId === callId;

function stopTimer(): void {
  if (timer !== undefined) clearTimeout(timer);
  timer = undefined;
}

function schedule(): void {
  dirty = true;
  stopTimer();
  timer = setTimeout(() => void flushDraft(), DRAFT_DELAY_MS);
}

/** The memory copy for this attorney; another attorney's drafts are dropped from memory. */
function keptFor(attorneyId: string): Kept {
  if (!memory || memory.attorneyId !== attorneyId) {
    stopTimer();
    dirty = false;
    memory = { attorneyId, drafts: [] };
  }
  return memory;
}

/** Keeps `draft` in memory now and sealed in storage shortly after. */
export function keepDraft(attorneyId: string, draft: FormDraft): void {
  const kept = keptFor(attorneyId);
  kept.drafts = [
    draft,
    ...kept.drafts.filter((d) => !sameForm(d, draft.caseId, draft.callId)),
  ].slice(0, MAX_DRAFTS);
  schedule();
}

/** Seals the kept drafts into storage now. The console calls it before switching calls. */
export async function flushDraft(): Promise<void> {
  stopTimer();
  if (!memory || !dirty || !memory.attorneyId) return;
  dirty = false;
  const { attorneyId } = memory;
  const mine = ++latest;
  // Sealed drafts still being read back are merged first, so that writing does not drop them.
  await hydrated.get(attorneyId);
  if (mine !== latest || memory?.attorneyId !== attorneyId) return;
  const { drafts } = memory;
  if (drafts.length === 0) {
    removeKey(draftKey(attorneyId));
    return;
  }
  try {
    const sealed = await call<unknown>('ProtectSecret', JSON.stringify(drafts));
    if (mine !== latest) return;
    if (typeof sealed !== 'string' || sealed === '') throw new Error('the sealed draft was empty');
    writeKey(draftKey(attorneyId), sealed);
  } catch (err) {
    if (mine !== latest) return;
    logEvent('WARN', 'incidentForm:draft-seal-failed', {
      error: err instanceof Error ? err.message : String(err),
    });
  }
}

/** Forgets the draft of this case and call (its report was filed). */
export function clearDraft(attorneyId: string, caseId: string, callId: string): Promise<void> {
  const kept = keptFor(attorneyId);
  kept.drafts = kept.drafts.filter((d) => !sameForm(d, caseId, callId));
  dirty = true;
  return flushDraft();
}

function isAnswer(value: unknown): value is Answer {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return (
    typeof v.text === 'string' &&
    Array.isArray(v.optionIds) &&
    v.optionIds.every((id) => typeof id === 'string')
  );
}

function readAnswers(value: unknown): Answers {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return {};
  const out: Record<string, Answer> = {};
  for (const [fieldId, answer] of Object.entries(value)) {
    if (isAnswer(answer)) out[fieldId] = { text: answer.text, optionIds: [...answer.optionIds] };
  }
  return out;
}

function readDraft(value: unknown): FormDraft | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.caseId !== 'string' || typeof v.callId !== 'string') return null;
  return {
    caseId: v.caseId,
    callId: v.callId,
    formKey: typeof v.formKey === 'string' ? v.formKey : '',
    answers: readAnswers(v.answers),
    stored: readAnswers(v.stored),
  };
}

function readDrafts(text: string): FormDraft[] {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.map(readDraft).filter((d): d is FormDraft => d !== null);
}

// One read of the sealed drafts per attorney and page; later reads use the memory copy.
const hydrated = new Map<string, Promise<void>>();

function hydrate(attorneyId: string): Promise<void> {
  let done = hydrated.get(attorneyId);
  if (!done) {
    done = (async () => {
      const sealed = readKey(draftKey(attorneyId));
      if (!sealed) return;
      let drafts: FormDraft[] = [];
      try {
        const text = await call<unknown>('UnprotectSecret', sealed);
        if (typeof text === 'string') drafts = readDrafts(text);
      } catch {
        // Asked again on the next load: the back end may answer then.
        hydrated.delete(attorneyId);
        return;
      }
      // Drafts kept meanwhile are newer than the sealed ones.
      const kept = keptFor(attorneyId);
      const newer = kept.drafts;
      kept.drafts = [
        ...newer,
        ...drafts.filter((d) => !newer.some((n) => sameForm(n, d.caseId, d.callId))),
      ].slice(0, MAX_DRAFTS);
    })();
    hydrated.set(attorneyId, done);
  }
  return done;
}

/** The kept draft of this case and call, from memory or, after a reload, from storage. */
export async function loadDraft(
  attorneyId: string,
  caseId: string,
  callId: string,
): Promise<FormDraft | null> {
  // Without an attorney id nothing is sealed; the memory copy still serves.
  if (attorneyId) await hydrate(attorneyId);
  if (!memory || memory.attorneyId !== attorneyId) return null;
  return memory.drafts.find((d) => sameForm(d, caseId, callId)) ?? null;
}

/** For tests: forget the memory copy. */
export function resetDraftMemory(): void {
  stopTimer();
  memory = null;
  dirty = false;
  latest++;
  hydrated.clear();
}
