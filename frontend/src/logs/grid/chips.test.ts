import { describe, expect, it } from 'vitest';
import {
  callbackStatusLabel,
  chipLook,
  hashColour,
  incidentTypeColour,
  statusColour,
} from './chipColours';
import { blend, contrast, hexToRgb, hslToRgb, rgbToHex } from './colour';
import { rowBackgrounds, type Scheme } from './palette';

const GREEN = '#16a34a';
const AMBER = '#f59e0b';
const RED = '#ef4444';
const ORANGE = '#f97316';
const GREY = '#71717a';
const BLUE = '#3b82f6';

describe('status chip colour', () => {
  it.each([
    ['ended', GREY],
    ['Ended', GREY],
    ['call ended', ORANGE],
    ['Completed', GREEN],
    ['Answered', GREEN],
    ['connected', GREEN],
    ['No answer', AMBER],
    ['no-answer', AMBER],
    ['NoAnswer', AMBER],
    ['no response', AMBER],
    ['no-response', AMBER],
    ['noresponse', AMBER],
    ['Missed', AMBER],
    ['voicemail', AMBER],
    ['Failed', RED],
    ['busy', RED],
    ['hung up', ORANGE],
    ['hung-up', ORANGE],
    ['hungup', ORANGE],
    ['Canceled', GREY],
    ['declined', GREY],
    ['In progress', BLUE],
    ['Ringing', BLUE],
    ['queued', BLUE],
    // An earlier rule wins: "failed" is checked before "ended".
    ['failed, call ended', RED],
    // A success word inside its negation is no success.
    ['unanswered', AMBER],
    ['disconnected', ORANGE],
    ['abandoned', GREY],
    ['incomplete', hashColour('incomplete')],
  ])('%s', (value, colour) => {
    expect(statusColour(value)).toBe(colour);
  });

  it('gives any other value its hash colour', () => {
    expect(statusColour('Transferred')).toBe(hashColour('Transferred'));
  });
});

describe('incident type chip colour', () => {
  it('uses the fixed colours for the known types, exactly as spelt, and the hash otherwise', () => {
    expect(incidentTypeColour('Traffic Stop')).toBe('#3b82f6');
    expect(incidentTypeColour('Test Call')).toBe('#14b8a6');
    expect(incidentTypeColour('traffic stop')).toBe(hashColour('traffic stop'));
  });

  it('hashes to a fixed hue at 65 % saturation and 55 % lightness', () => {
    // "ab": 97 × 31 + 98 = 3105 → hue 225; "" → hue 0.
    expect(hashColour('ab')).toBe('#4267d7');
    expect(hashColour('')).toBe('#d74242');
    // Past 32 bits the hash wraps as an unsigned number.
    const long = 'Harbour patrol detention'.repeat(4);
    let h = 0n;
    for (const ch of long) h = (h * 31n + BigInt(ch.charCodeAt(0))) % 2n ** 32n;
    expect(hashColour(long)).toBe(rgbToHex(hslToRgb(Number(h % 360n), 65, 55)));
  });
});

describe('chip text', () => {
  const colours = [
    '#3b82f6',
    '#f59e0b',
    '#ef4444',
    '#8b5cf6',
    '#14b8a6',
    '#64748b',
    GREEN,
    ORANGE,
    GREY,
  ];
  const samples = [...colours, hashColour('Harbour patrol'), hashColour('Transferred')];

  it.each(['light', 'dark'] as Scheme[])(
    'reaches 4.5:1 on its tint over every row colour (%s)',
    (scheme) => {
      for (const hex of samples) {
        const look = chipLook(hex);
        const ink = hexToRgb(scheme === 'light' ? look.inkLight : look.inkDark);
        for (const row of rowBackgrounds(scheme)) {
          expect(contrast(ink, blend(hexToRgb(hex), 0.15, row))).toBeGreaterThanOrEqual(4.5);
        }
      }
    },
  );

  it('keeps the colour itself where it is already legible', () => {
    expect(chipLook('#f59e0b').inkDark).toBe('#f59e0b');
    expect(chipLook('#f59e0b').inkLight).not.toBe('#f59e0b');
  });
});

describe('callbackStatusLabel', () => {
  it.each([
    ['answered', 'Answered'],
    ['ANSWERED', 'Answered'],
    ['no_answer', 'No answer'],
    ['busy', 'Busy'],
    ['failed', 'Failed'],
    ['in_progress', 'In progress'],
    ['ended', 'Ended'],
    ['CALL_TRANSFERRED', 'Call transferred'],
    ['left-voicemail', 'Left voicemail'],
    ['', ''],
  ])('%s → %s', (value, label) => {
    expect(callbackStatusLabel(value)).toBe(label);
  });
});
