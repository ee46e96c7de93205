import { describe, expect, test } from 'vitest';
import { incidentTypeShown, memberName, placeOf } from './display';
import { context } from '../callLayout/testFixtures';

describe('the member name', () => {
  test.each([
    [
      'context names win',
      'Jordan Reyes',
      { memberFirstName: 'Jo', memberLastName: 'Ray' },
      'queue',
      'Jo Ray',
    ],
    [
      'a missing last name comes from the assignment',
      'Jordan  de la Cruz',
      { memberFirstName: 'Jo' },
      'queue',
      'Jo de la Cruz',
    ],
    ['the assignment alone', 'Jordan Reyes', {}, 'strip', 'Jordan Reyes'],
    [
      'the email only in the queue card and pop-up',
      '',
      { memberEmail: 'j@x.test' },
      'queue',
      'j@x.test',
    ],
    ['no email on the strip', '', { memberEmail: 'j@x.test' }, 'strip', 'Member'],
    ['queue fallback', '  ', {}, 'queue', 'Incoming caller'],
  ] as const)('%s', (_, assigned, over, spot, expected) => {
    expect(memberName({ memberName: assigned }, context(over), spot)).toBe(expected);
  });

  test('without a context or an assignment', () => {
    expect(memberName(null, null, 'strip')).toBe('Member');
  });
});

describe('the place of a call', () => {
  test('country and jurisdiction, flag and tooltip', () => {
    const place = placeOf(context({ callCountryIso2: 'us', city: 'Austin', state: 'TX' }));
    expect(place).toMatchObject({
      code: 'US',
      flag: '🇺🇸',
      country: 'United States',
      jurisdiction: 'Austin · TX',
      chip: 'United States · Austin · TX',
      tooltip: 'This consult is in United States · Austin · TX',
    });
  });

  test.each([
    ['a state of OTHER counts as none', { state: 'OTHER' }, null],
    ['nothing known', {}, null],
    ['a code that is not two letters', { callCountryIso2: 'USA', city: 'Austin' }, 'Austin'],
  ] as const)('%s', (_, over, chip) => {
    expect(placeOf(context(over))?.chip ?? null).toBe(chip);
  });
});

test('the incident type shown prefers the confirmed one', () => {
  expect(
    incidentTypeShown(context({ incidentTypeCode: 'arrest', memberIncidentTypeCode: 'x' })),
  ).toBe('arrest');
  expect(incidentTypeShown(context({ memberIncidentTypeCode: 'traffic_stop' }))).toBe(
    'traffic_stop',
  );
  expect(incidentTypeShown(null)).toBe('');
});
