import { describe, expect, it } from 'vitest';
import {
  isE164,
  isEmail,
  isNumber,
  isPhone,
  isUuid,
  isWebAddress,
  normalisePhone,
} from './validate';

describe('validators', () => {
  it.each([
    ['jane@example.com', true],
    ['  jane@example.com  ', true],
    ['jane@example.c', false],
    ['jane@example', false],
    ['jane@@example.com', false],
    ['ja ne@example.com', false],
    ['@example.com', false],
    ['', false],
    [`${'a'.repeat(245)}@example.com`, false],
  ])('isEmail(%s) → %s', (text, ok) => expect(isEmail(text)).toBe(ok));

  it.each([
    ['+1 (555) 010-9999', '+15550109999'],
    [' 020 7946 0018 ', '02079460018'],
    ['5+5', '55'],
  ])('normalisePhone(%s) → %s', (text, out) => expect(normalisePhone(text)).toBe(out));

  it.each([
    ['+1 555 010 9999', true, true],
    ['15550109999', true, false],
    ['020 7946 0018', true, false],
    ['+0 555 010 9999', false, false],
    ['1234567', false, false],
    ['12345678', true, false],
    ['+1234567890123456', false, false],
    ['00', false, false],
  ])('isPhone(%s) → %s, isE164 → %s', (text, phone, e164) => {
    expect(isPhone(text)).toBe(phone);
    expect(isE164(text)).toBe(e164);
  });

  it.each([
    ['https://example.com/a?b=c', true],
    [' http://localhost:8080 ', true],
    ['ftp://example.com', false],
    ['example.com', false],
    ['javascript:alert(1)', false],
  ])('isWebAddress(%s) → %s', (text, ok) => expect(isWebAddress(text)).toBe(ok));

  it.each([
    ['42', true],
    [' -3.5e2 ', true],
    ['', false],
    ['  ', false],
    ['1/2', false],
    ['Infinity', false],
  ])('isNumber(%s) → %s', (text, ok) => expect(isNumber(text)).toBe(ok));

  it.each([
    ['123e4567-e89b-12d3-a456-426614174000', true],
    [' 123E4567-E89B-12D3-A456-426614174000 ', true],
    ['123e4567e89b12d3a456426614174000', false],
    ['123e4567-e89b-12d3-a456-42661417400g', false],
  ])('isUuid(%s) → %s', (text, ok) => expect(isUuid(text)).toBe(ok));
});
