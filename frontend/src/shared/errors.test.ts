import { describe, expect, it } from 'vitest';
import { classify, containsWord, errorText, makeReference, readsAsProse } from './errors';

const REF = /^QRV-[A-Z2-7]{6}$/;

describe('classify', () => {
  it.each([
    {
      raw: 'dial tcp: lookup gw: no such host',
      what: 'your calls',
      op: 'read',
      kind: 'offline',
      message:
        "We couldn't reach Quorvel, so your calls couldn't be loaded. Check your internet connection.",
    },
    {
      raw: 'unexpected EOF',
      what: '',
      op: 'save',
      kind: 'offline',
      message:
        "You appear to be offline, so your changes could not be sent. Nothing has been lost — stay on this screen and try again once you're back on the network.",
    },
    {
      raw: 'context deadline exceeded',
      what: '',
      op: 'other',
      kind: 'timeout',
      message:
        "Quorvel is taking longer than usual to respond, so that request didn't finish. Please try again in a moment.",
    },
    {
      raw: 'HTTP 401',
      what: 'your profile',
      op: 'read',
      kind: 'auth',
      message: "Your session has expired, so your profile couldn't be loaded. Sign in again.",
    },
    {
      raw: 'forbidden',
      what: 'the form',
      op: 'save',
      kind: 'permission',
      message:
        "You don't have permission to save the form. Ask an administrator to check your access.",
    },
    {
      raw: 'status 403',
      what: 'ignored here',
      op: 'other',
      kind: 'permission',
      message:
        "Your account doesn't have permission to do this. Ask an administrator to check your access.",
    },
    {
      raw: 'upstream said 502',
      what: '   ',
      op: 'read',
      kind: 'server',
      message:
        "Something went wrong on our side, so this couldn't be loaded. Try again in a moment.",
    },
    {
      raw: "TypeError: Cannot read properties of undefined (reading 'x')",
      what: 'your calls',
      op: 'other',
      kind: 'unknown',
      message: "Something went wrong and your calls didn't finish. Please try again.",
    },
    {
      raw: 'The case is closed',
      what: 'x',
      op: 'save',
      kind: 'validation',
      message: 'The case is closed.',
    },
    {
      raw: '  That email or password is not correct.  ',
      what: '',
      op: 'other',
      kind: 'validation',
      message: 'That email or password is not correct.',
    },
    {
      raw: 'The value of case_id is missing',
      what: '',
      op: 'read',
      kind: 'unknown',
      message: "Something went wrong, so this couldn't be loaded. Try again.",
    },
    {
      raw: 'unknown method',
      what: 'your sign-in',
      op: 'save',
      kind: 'unknown',
      message: 'Something went wrong saving your sign-in. Your answers are still here — try again.',
    },
  ] as const)('$raw → $kind', ({ raw, what, op, kind, message }) => {
    const c = classify(new Error(raw), what, op);
    expect(c).toMatchObject({ kind, message, raw });
    if (kind === 'validation') {
      expect(c.reference).toBeNull();
      expect(c.retryable).toBe(true);
    } else {
      expect(c.reference).toMatch(REF);
    }
    expect(c.retryable).toBe(!['auth', 'permission'].includes(kind));
  });

  it('keeps a text that already carries a reference, with that reference', () => {
    const text = ' Something went wrong on our side. (ref QRV-AB2C7Z) ';
    expect(classify(text, 'your calls', 'read')).toEqual({
      kind: 'reported',
      message: 'Something went wrong on our side. (ref QRV-AB2C7Z)',
      retryable: false,
      raw: text,
      reference: 'QRV-AB2C7Z',
    });
  });

  it.each([undefined, null, '', {}])('gives "unknown" with the default subject for %s', (err) => {
    const c = classify(err, '', 'read');
    expect(c.kind).toBe('unknown');
    expect(c.message).toBe("Something went wrong, so this couldn't be loaded. Try again.");
  });

  it('treats an error named like a code fault as technical even when its text reads well', () => {
    expect(classify(new RangeError('The list is too long'), '').kind).toBe('unknown');
    expect(classify(new Error('The list is too long'), '').kind).toBe('validation');
  });

  it('counts "eof" only as a word', () => {
    expect(classify('EOF').kind).toBe('offline');
    expect(classify('read: Eof reached').kind).toBe('offline');
    expect(classify('Geofence refused the request').kind).toBe('validation');
  });
});

describe('readsAsProse', () => {
  it.each([
    ['Enter the code from your email.', true],
    ['“Skip for now” was chosen for this account', true],
    ['12 calls are waiting', true],
    ['Users of an iPhone need the new app', true],
    ['single', false],
    ['lower-case start is not prose', false],
    ['The field {name} is required', false],
    ['The $input was wrong', false],
    ['See the note: a = b', false],
    ['Record 123e4567-e89b-12d3-a456-426614174000 was not found', false],
    ['Hash deadbeefdeadbeef0 did not match', false],
    ['Failed in app.session.start today', false],
    ['Broken in session.go at start', false],
    ['Missing value in .env now', false],
    ['Error 1062 while saving', false],
    ['Duplicate entry for the member', false],
    ['The JSON could not be read', false],
    ['The graphQL layer said no', false],
    ['The userId was not accepted', false],
    ['A' + ' a'.repeat(140), false],
  ])('%s → %s', (text, prose) => {
    expect(readsAsProse(text)).toBe(prose);
  });
});

describe('helpers', () => {
  it.each([
    ['eof', 'eof', true],
    ['x eof.', 'eof', true],
    ['geofence', 'eof', false],
    ['eof2', 'eof', false],
    ['status 4013', '401', false],
  ])('containsWord(%s, %s) → %s', (text, word, found) => {
    expect(containsWord(text, word)).toBe(found);
  });

  it.each([
    [new Error('boom'), 'boom'],
    ['text', 'text'],
    [{ message: 'object message' }, 'object message'],
    [{ message: 4 }, '[object Object]'],
    [42, '42'],
    [undefined, ''],
  ])('errorText(%s) → %s', (err, text) => {
    expect(errorText(err)).toBe(text);
  });

  it('makes references from the base-32 alphabet', () => {
    expect(makeReference(() => 0)).toBe('QRV-AAAAAA');
    expect(makeReference(() => 0.999)).toBe('QRV-777777');
    expect(makeReference()).toMatch(REF);
  });
});
