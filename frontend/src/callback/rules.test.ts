import { describe, expect, it } from 'vitest';
import { classify } from '../shared/errors';
import { context } from '../callLayout/testFixtures';
import type { CallbackSource } from './context';
import {
  TEXTS,
  callbackIncidentType,
  callbackMemberName,
  notRecordedText,
  readCallbackRef,
} from './rules';

const classified = (text: string) => classify(new Error(text), 'the callback');

describe('the not-recorded message', () => {
  it.each([
    [
      'This call has no member to call back',
      'No call was placed. This call has no member to call back.',
    ],
    ['Original call NOT found', "No call was placed. Quorvel couldn't find the call to call back."],
    ['Could not check access.', TEXTS.notRecordedDefault],
    [
      'The member asked not to be called again.',
      'No call was placed. The member asked not to be called again.',
    ],
  ])('passes on or rewrites the refusal %j', (raw, shown) => {
    expect(notRecordedText(classified(raw))).toBe(shown);
  });

  it('adds the reference once, and the default sentence stands without an error', () => {
    const reported = classified('The callback could not be saved. (ref QRV-ABCDEF)');
    expect(notRecordedText(reported)).toBe(
      'No call was placed. The callback could not be saved. (ref QRV-ABCDEF)',
    );
    const forbidden = classified('403 forbidden');
    expect(notRecordedText(forbidden)).toBe(
      `No call was placed. ${forbidden.message} (ref ${forbidden.reference ?? ''})`,
    );
    const broken = classified("Cannot read properties of undefined (reading 'id')");
    expect(notRecordedText(broken)).toBe(
      `${TEXTS.notRecordedDefault} (ref ${broken.reference ?? ''})`,
    );
    expect(notRecordedText(null)).toBe(TEXTS.notRecordedDefault);
  });
});

it('reads the record answer defensively', () => {
  expect(readCallbackRef({ id: ' cb ', blocked: 'yes', caseId: 7 })).toEqual({
    id: 'cb',
    callbackCallId: '',
    caseId: '',
    blocked: false,
  });
  expect(readCallbackRef(null).id).toBe('');
});

it('names the member and the incident type from the context, then the row', () => {
  const row: CallbackSource = {
    callId: 'c',
    caseId: '',
    memberFirstName: '',
    memberLastName: '',
    memberEmail: 'm@example.test',
    memberPhone: '',
    incidentTypeCode: 'ROW_TYPE',
  };
  expect(callbackMemberName(row, null)).toBe('m@example.test');
  expect(callbackMemberName({ ...row, memberEmail: '' }, null)).toBe('Member');
  expect(callbackMemberName(row, context({ memberFirstName: 'Ana', memberLastName: 'Ruiz' }))).toBe(
    'Ana Ruiz',
  );
  expect(callbackIncidentType(row, context({ memberIncidentTypeCode: 'CHOSEN' }))).toBe('ROW_TYPE');
  expect(callbackIncidentType(row, context({ incidentTypeCode: 'CONFIRMED' }))).toBe('CONFIRMED');
  expect(callbackIncidentType({ ...row, incidentTypeCode: '' }, context())).toBe('Uncategorized');
});
