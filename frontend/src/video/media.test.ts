import { describe, expect, it } from 'vitest';
import {
  CAPTION_LIMIT,
  MEDIA_FAILURE_MESSAGES,
  MediaAcquireError,
  captionLanguageOf,
  clipCaption,
  failureDetails,
  mediaFailureKind,
} from './media';

describe('media failure kinds', () => {
  it.each([
    [{ name: 'NotReadableError', message: 'Device in use' }, 'busy'],
    [{ name: 'Error', message: 'Could not start video source' }, 'busy'],
    [{ name: 'Error', message: 'Could not start audio source' }, 'busy'],
    [{ name: 'TrackStartError' }, 'busy'],
    [{ name: 'OTError', code: 1500, originalName: 'OT_HARDWARE_UNAVAILABLE' }, 'busy'],
    [{ message: 'The camera is in use by another application' }, 'busy'],
    [{ name: 'NotAllowedError', message: 'Permission denied' }, 'denied'],
    [{ name: 'PermissionDeniedError' }, 'denied'],
    [{ name: 'OT_USER_MEDIA_ACCESS_DENIED' }, 'denied'],
    [{ originalMessage: 'capture not allowed by policy' }, 'denied'],
    [{ name: 'NotFoundError', message: 'Requested device not found' }, 'missing'],
    [{ name: 'DevicesNotFoundError' }, 'missing'],
    [{ originalName: 'OT_NO_DEVICES_FOUND' }, 'missing'],
    [{ name: 'OT_NO_VALID_CONSTRAINTS' }, 'missing'],
    [{ name: 'OverconstrainedError', message: 'width' }, 'other'],
    [{ name: 'AbortError', message: 'Could not start' }, 'other'],
    ['NotReadableError', 'busy'],
    [null, 'other'],
    [{}, 'other'],
  ])('%j is %s', (err, kind) => {
    expect(mediaFailureKind(err)).toBe(kind);
  });

  it('a busy word wins over the others, in the order of the table', () => {
    expect(mediaFailureKind({ name: 'NotReadableError', message: 'not allowed' })).toBe('busy');
    expect(mediaFailureKind({ name: 'NotFoundError', message: 'permission denied' })).toBe(
      'denied',
    );
  });
});

describe('failure details for the log', () => {
  it('keeps the fields present, each cut to 300 characters', () => {
    const err = { name: 'NotReadableError', message: 'x'.repeat(1000), code: 0, extra: 'no' };
    expect(failureDetails(err)).toEqual({
      name: 'NotReadableError',
      message: 'x'.repeat(300),
      code: '0',
    });
  });

  it('falls back to the text form when no field is there', () => {
    expect(failureDetails('camera exploded')).toEqual({ message: 'camera exploded' });
    expect(failureDetails({ name: '' })).toEqual({ message: '[object Object]' });
  });
});

it('a failure of both says the message of the audio attempt’s kind', () => {
  const err = new MediaAcquireError('missing', { name: 'NotReadableError' }, { name: 'x' });
  expect(err.message).toBe(MEDIA_FAILURE_MESSAGES.missing);
  expect(err.kind).toBe('missing');
});

describe('caption language', () => {
  it.each([
    ['en-US', 'en'],
    ['ES_mx', 'es'],
    ['  fil-PH', 'fil'],
    ['de', 'de'],
    ['', 'en'],
    ['x', 'en'],
    ['engl-US', 'en'],
    ['zh-Hant-TW', 'zh'],
    ['12-34', 'en'],
  ])('%j gives %s', (tag, lang) => {
    expect(captionLanguageOf(tag)).toBe(lang);
  });
});

describe('caption clipping', () => {
  it('leaves a normal caption alone and cuts a huge one', () => {
    expect(clipCaption('  hola  ')).toBe('hola');
    const clipped = clipCaption('a'.repeat(100_000));
    expect(clipped).toHaveLength(CAPTION_LIMIT);
    expect(clipped.endsWith('…')).toBe(true);
  });

  it('never cuts a character in half', () => {
    const clipped = clipCaption(`${'a'.repeat(CAPTION_LIMIT - 2)}😀😀😀`);
    expect(clipped).toBe(`${'a'.repeat(CAPTION_LIMIT - 2)}…`);
  });
});
