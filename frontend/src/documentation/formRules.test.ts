import { describe, expect, it } from 'vitest';
import type { IncidentFormField, IncidentFormOption } from '../calls/records';
import {
  activeOptions,
  answersToSend,
  applyStored,
  checkBeforeSave,
  choiceKind,
  choose,
  controlKind,
  draftSavedMessage,
  inputType,
  isAnswered,
  storedAfterSave,
  storedAnswers,
  submittedMessage,
} from './formRules';

const CASE = '0b7c9a4e-2f0d-4d8e-9a51-3c2e1f6b7a90';

const option = (id: string, displayOrder: number, isActive = true): IncidentFormOption => ({
  id,
  optionKey: id,
  optionValue: id.toUpperCase(),
  displayOrder,
  isActive,
});

function field(over: Partial<IncidentFormField> = {}): IncidentFormField {
  return {
    id: 'f',
    name: 'f',
    label: 'Field',
    placeholder: '',
    description: '',
    isRequired: false,
    sortOrder: 0,
    typeCode: '',
    hasOptions: false,
    options: [],
    ...over,
  };
}

describe('field kinds and controls', () => {
  it.each([
    ['checkbox', false, 'multi', 'cards', 'text'],
    ['multiselect', false, 'multi', 'cards', 'text'],
    ['radio', false, 'single', 'radio', 'text'],
    ['select', false, 'single', 'select', 'text'],
    ['dropdown', false, 'single', 'select', 'text'],
    ['picklist', false, 'single', 'select', 'text'],
    ['custom', true, 'single', 'select', 'text'],
    ['textarea', false, 'none', 'textarea', 'text'],
    ['file', false, 'none', 'file', 'text'],
    ['email', false, 'none', 'input', 'email'],
    ['phone', false, 'none', 'input', 'tel'],
    ['number', false, 'none', 'input', 'number'],
    ['date', false, 'none', 'input', 'date'],
    ['datetime', false, 'none', 'input', 'datetime-local'],
    ['time', false, 'none', 'input', 'time'],
    ['url', false, 'none', 'input', 'url'],
    ['', false, 'none', 'input', 'text'],
  ])('%s (options %s) is %s with control %s', (code, hasOptions, kind, control, type) => {
    const f = field({ typeCode: code, hasOptions });
    expect(choiceKind(f)).toBe(kind);
    expect(controlKind(f)).toBe(control);
    expect(inputType(code)).toBe(type);
  });

  it('offers only active options, in display order', () => {
    const f = field({
      options: [option('c', 3), option('a', 1), option('x', 0, false), option('b', 2)],
    });
    expect(activeOptions(f).map((o) => o.id)).toEqual(['a', 'b', 'c']);
  });
});

describe('answers', () => {
  const radio = field({ id: 'r', typeCode: 'radio', options: [option('a', 0), option('b', 1)] });
  const multi = field({ id: 'm', typeCode: 'checkbox', options: [option('a', 0), option('b', 1)] });
  const text = field({ id: 't' });

  it('a single choice replaces, a multiple choice toggles', () => {
    const empty = { text: '', optionIds: [] };
    expect(choose(radio, choose(radio, empty, 'a'), 'b').optionIds).toEqual(['b']);
    const both = choose(multi, choose(multi, empty, 'a'), 'b');
    expect(both.optionIds).toEqual(['a', 'b']);
    expect(choose(multi, both, 'a').optionIds).toEqual(['b']);
  });

  it.each([
    [text, { text: '  ', optionIds: [] }, false],
    [text, { text: ' x ', optionIds: [] }, true],
    [radio, { text: 'typed', optionIds: [] }, false],
    [radio, { text: '', optionIds: ['a'] }, true],
  ])('answered: %#', (f, answer, expected) => {
    expect(isAnswered(f, answer)).toBe(expected);
  });

  it('sends answered fields in order, untrimmed, and clears answers that were stored', () => {
    const never = field({ id: 'n' });
    const fields = [radio, text, multi, never];
    const answers = {
      t: { text: ' note ', optionIds: [] },
      m: { text: '', optionIds: [] },
      r: { text: '', optionIds: ['b'] },
    };
    const stored = { m: { text: '', optionIds: ['a'] } };
    expect(answersToSend(fields, answers, stored)).toEqual([
      { fieldID: 'r', optionIDs: ['b'] },
      { fieldID: 't', valueText: ' note ' },
      { fieldID: 'm', optionIDs: [] },
    ]);
    const cleared = answersToSend(
      [text],
      { t: { text: '', optionIds: [] } },
      {
        t: { text: 'old', optionIds: [] },
      },
    );
    expect(cleared).toEqual([{ fieldID: 't', valueText: '' }]);
  });

  it('after a save, cleared answers are no longer stored and sent ones are', () => {
    const after = storedAfterSave(
      { t: { text: 'old', optionIds: [] }, m: { text: '', optionIds: ['a'] } },
      [
        { fieldID: 't', valueText: '' },
        { fieldID: 'm', optionIDs: ['b'] },
      ],
    );
    expect(after).toEqual({ m: { text: '', optionIds: ['b'] } });
  });

  it('stored answers fill only empty, undecided fields; the later stored answer wins', () => {
    const stored = storedAnswers([
      { fieldID: 'a', callID: '', valueText: 'first', selectedOptionIDs: [] },
      { fieldID: 'a', callID: '', valueText: 'second', selectedOptionIDs: [] },
      { fieldID: 'b', callID: '', valueText: 'stored b', selectedOptionIDs: [] },
      { fieldID: 'c', callID: '', valueText: 'stored c', selectedOptionIDs: [] },
      { fieldID: 'd', callID: '', valueText: '', selectedOptionIDs: [] },
      { fieldID: 'e', callID: '', valueText: 'stored e', selectedOptionIDs: [] },
    ]);
    const now = {
      b: { text: 'typed', optionIds: [] },
      c: { text: '', optionIds: [] },
      e: { text: '', optionIds: [] },
    };
    expect(applyStored(now, stored, new Set(['e']))).toEqual({
      a: { text: 'second', optionIds: [] },
      b: { text: 'typed', optionIds: [] },
      c: { text: 'stored c', optionIds: [] },
      e: { text: '', optionIds: [] },
    });
  });
});

describe('checks before saving', () => {
  const phone = field({ id: 'p', label: 'Phone', typeCode: 'phone' });
  const email = field({ id: 'e', label: 'Email', typeCode: 'email' });
  const required = field({ id: 'r', label: 'Outcome', isRequired: true, typeCode: 'radio' });
  const notes = field({ id: 'n', label: 'Notes', isRequired: true });

  it.each([
    ['not-a-case', {}, 'Please provide a valid Case ID (UUID).'],
    [CASE, {}, 'Please complete required fields: Outcome, Notes'],
    [
      CASE,
      {
        r: { text: '', optionIds: ['a'] },
        n: { text: 'x', optionIds: [] },
        p: { text: 'call me', optionIds: [] },
      },
      'Please check the format of: Phone',
    ],
    [
      CASE,
      {
        r: { text: '', optionIds: ['a'] },
        n: { text: 'x', optionIds: [] },
        p: { text: 'abc', optionIds: [] },
        e: { text: 'nope', optionIds: [] },
      },
      'Please check the format of: Phone, Email',
    ],
    [
      CASE,
      {
        r: { text: '', optionIds: ['a'] },
        n: { text: 'x', optionIds: [] },
        p: { text: '+1 555 123 4567', optionIds: [] },
      },
      null,
    ],
  ])('%s %j → %s', (caseId, answers, expected) => {
    expect(checkBeforeSave(caseId, [phone, email, required, notes], answers)).toBe(expected);
  });
});

it.each([
  [1, 'Draft saved ✅ (1 answer) · not filed yet', 'Saved ✅ (1 answer)'],
  [3, 'Draft saved ✅ (3 answers) · not filed yet', 'Saved ✅ (3 answers)'],
  [0, 'Draft saved ✅ (0 answers) · not filed yet', 'Saved ✅ (0 answers)'],
])('%i stored answers read %s', (n, draft, filed) => {
  expect(draftSavedMessage(n)).toBe(draft);
  expect(submittedMessage(n)).toBe(filed);
});
