// The incident form's rules, free of React: which control a field gets, what counts as answered,
// what is sent to the back end and the messages the form shows.

import type { IncidentFormField, IncidentFormOption, IncidentFormResponse } from '../calls/records';
import { isEmail, isNumber, isPhone, isUuid, isWebAddress } from '../shared/validate';

export type ChoiceKind = 'multi' | 'single' | 'none';

export type ControlKind = 'textarea' | 'file' | 'cards' | 'radio' | 'select' | 'input';

/** One field's answer: the text typed and the options chosen. */
export interface Answer {
  text: string;
  optionIds: readonly string[];
}

/** Answers by field id; a field without an entry has the empty answer. */
export type Answers = Readonly<Record<string, Answer>>;

export const EMPTY_ANSWER: Answer = { text: '', optionIds: [] };

/** What the back end takes for one field; an empty text or list clears a stored answer. */
export type AnswerInput =
  { fieldID: string; valueText: string } | { fieldID: string; optionIDs: string[] };

const SINGLE_CODES: ReadonlySet<string> = new Set(['radio', 'select', 'dropdown', 'picklist']);

const INPUT_TYPES: Readonly<Record<string, string>> = {
  email: 'email',
  phone: 'tel',
  number: 'number',
  date: 'date',
  datetime: 'datetime-local',
  time: 'time',
  url: 'url',
};

const FORMAT_CHECKS: Readonly<Record<string, (text: string) => boolean>> = {
  email: isEmail,
  phone: isPhone,
  url: isWebAddress,
  number: isNumber,
};

export const MESSAGES = {
  title: 'Incident Form',
  loading: 'Loading…',
  saving: 'Saving…',
  save: 'Save',
  submit: 'Submit',
  saveTip: 'Save what you have written so far. The call keeps running and the report is not filed.',
  submitTip: 'File this report. This wraps up the call and returns you to the dashboard.',
  submitWaitTip: 'Available once the call has ended — submitting also ends the session.',
  duringCallHint:
    'Save as you go. You can file the report once the call has ended — submitting also ends the session.',
  noCaseHint:
    'The incident form links automatically to the case attached to the active call. Answer an incoming call to load its case.',
  noFields:
    'No incident form fields are configured yet. Ask an admin to configure the incident form in the admin panel (App settings → Incident Form).',
  noOptions: 'No options configured.',
  noResults: 'No results found.',
  loadFailed: 'Failed to load incident form: ',
  invalidCase: 'Please provide a valid Case ID (UUID).',
  required: 'Please complete required fields: ',
  format: 'Please check the format of: ',
  selected: 'Selected: ',
  selectPlaceholder: 'Select…',
  searchPlaceholder: 'Search…',
} as const;

export function choiceKind(field: IncidentFormField): ChoiceKind {
  if (field.typeCode === 'checkbox' || field.typeCode === 'multiselect') return 'multi';
  if (field.hasOptions || SINGLE_CODES.has(field.typeCode)) return 'single';
  return 'none';
}

export function controlKind(field: IncidentFormField): ControlKind {
  if (field.typeCode === 'textarea') return 'textarea';
  if (field.typeCode === 'file') return 'file';
  const kind = choiceKind(field);
  if (kind === 'multi') return 'cards';
  if (field.typeCode === 'radio') return 'radio';
  if (kind === 'single') return 'select';
  return 'input';
}

/** The `type` of a one-line input for the field's type code. */
export function inputType(typeCode: string): string {
  return INPUT_TYPES[typeCode] ?? 'text';
}

/** The options offered: active ones in display order. */
export function activeOptions(field: IncidentFormField): IncidentFormOption[] {
  return field.options.filter((o) => o.isActive).sort((a, b) => a.displayOrder - b.displayOrder);
}

export function sortFields(fields: readonly IncidentFormField[]): IncidentFormField[] {
  return [...fields].sort((a, b) => a.sortOrder - b.sortOrder);
}

export const answerOf = (answers: Answers, fieldId: string): Answer =>
  answers[fieldId] ?? EMPTY_ANSWER;

export function isAnswered(field: IncidentFormField, answer: Answer): boolean {
  return choiceKind(field) === 'none' ? answer.text.trim() !== '' : answer.optionIds.length > 0;
}

/** Whether two answers say the same (text compared trimmed, options in any order). */
export function sameAnswer(a: Answer, b: Answer): boolean {
  if (a.text.trim() !== b.text.trim() || a.optionIds.length !== b.optionIds.length) return false;
  const ids = new Set(a.optionIds);
  return b.optionIds.every((id) => ids.has(id));
}

/** Choosing in a single-choice field replaces the choice; ticking in a multi-choice one toggles. */
export function choose(field: IncidentFormField, answer: Answer, optionId: string): Answer {
  if (choiceKind(field) !== 'multi') return { ...answer, optionIds: [optionId] };
  const ids = answer.optionIds.includes(optionId)
    ? answer.optionIds.filter((id) => id !== optionId)
    : [...answer.optionIds, optionId];
  return { ...answer, optionIds: ids };
}

/**
 * The answers to send, in field order: every answered field, and every field that has a stored
 * answer but is no longer answered, sent cleared so that the stored answer does not linger.
 */
export function answersToSend(
  fields: readonly IncidentFormField[],
  answers: Answers,
  stored: Answers,
): AnswerInput[] {
  const out: AnswerInput[] = [];
  for (const field of fields) {
    const answer = answerOf(answers, field.id);
    const answered = isAnswered(field, answer);
    const storedAnswer = stored[field.id];
    if (!answered && !(storedAnswer && isAnswered(field, storedAnswer))) continue;
    if (choiceKind(field) === 'none') {
      out.push({ fieldID: field.id, valueText: answered ? answer.text : '' });
    } else {
      out.push({ fieldID: field.id, optionIDs: answered ? [...answer.optionIds] : [] });
    }
  }
  return out;
}

/** Stored answers by field; a later answer for a field replaces an earlier one. */
export function storedAnswers(responses: readonly IncidentFormResponse[]): Record<string, Answer> {
  const out: Record<string, Answer> = {};
  for (const r of responses) out[r.fieldID] = { text: r.valueText, optionIds: r.selectedOptionIDs };
  return out;
}

/**
 * Fills the fields that have no answer yet (nor one the user cleared on purpose) from stored
 * answers; a stored answer with no text and no options fills nothing.
 */
export function applyStored(
  answers: Answers,
  stored: Answers,
  pinned: ReadonlySet<string>,
): Answers {
  let out: Record<string, Answer> | null = null;
  for (const [fieldId, answer] of Object.entries(stored)) {
    if (pinned.has(fieldId)) continue;
    const current = answers[fieldId];
    if (current && (current.text !== '' || current.optionIds.length > 0)) continue;
    if (answer.text === '' && answer.optionIds.length === 0) continue;
    out ??= { ...answers };
    out[fieldId] = answer;
  }
  return out ?? answers;
}

export function missingRequired(fields: readonly IncidentFormField[], answers: Answers): string[] {
  return fields
    .filter((f) => f.isRequired && !isAnswered(f, answerOf(answers, f.id)))
    .map((f) => f.label);
}

export function badFormat(fields: readonly IncidentFormField[], answers: Answers): string[] {
  return fields
    .filter((f) => {
      const check = FORMAT_CHECKS[f.typeCode];
      if (!check || choiceKind(f) !== 'none') return false;
      const text = answerOf(answers, f.id).text;
      return text.trim() !== '' && !check(text);
    })
    .map((f) => f.label);
}

export function isComplete(
  caseId: string,
  fields: readonly IncidentFormField[],
  answers: Answers,
): boolean {
  return isUuid(caseId) && fields.length > 0 && missingRequired(fields, answers).length === 0;
}

/** The message that stops a save, or null when the form may be sent. */
export function checkBeforeSave(
  caseId: string,
  fields: readonly IncidentFormField[],
  answers: Answers,
): string | null {
  if (!isUuid(caseId)) return MESSAGES.invalidCase;
  const missing = missingRequired(fields, answers);
  if (missing.length > 0) return MESSAGES.required + missing.join(', ');
  const bad = badFormat(fields, answers);
  if (bad.length > 0) return MESSAGES.format + bad.join(', ');
  return null;
}

export const answerCount = (n: number): string => `${n} answer${n === 1 ? '' : 's'}`;

export const draftSavedMessage = (n: number): string =>
  `Draft saved ✅ (${answerCount(n)}) · not filed yet`;

export const submittedMessage = (n: number): string => `Saved ✅ (${answerCount(n)})`;

/** What is stored after a save that sent `sent`: cleared answers are gone, the rest replaced. */
export function storedAfterSave(stored: Answers, sent: readonly AnswerInput[]): Answers {
  const out: Record<string, Answer> = { ...stored };
  for (const input of sent) {
    if ('valueText' in input) {
      if (input.valueText === '') delete out[input.fieldID];
      else out[input.fieldID] = { text: input.valueText, optionIds: [] };
    } else if (input.optionIDs.length === 0) {
      delete out[input.fieldID];
    } else {
      out[input.fieldID] = { text: '', optionIds: input.optionIDs };
    }
  }
  return out;
}

/** Cache keys of the form's data. */
export const fieldsCacheKey = (country: string): string => `incidentFormFields::${country || '-'}`;
export const responsesCachePrefix = (caseId: string): string => `incidentFormResponses:${caseId}`;
export const FIELDS_FRESH_MS = 5 * 60 * 1000;
