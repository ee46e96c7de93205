// Which colour a chip gets: fixed colours for the known incident types and call outcomes, and a
// colour derived from the text for anything else, so that one value always looks the same.

import { blend, hexToRgb, hslToRgb, readableOn, rgbToHex, type Rgb } from './colour';
import { rowBackgrounds, type Scheme } from './palette';

const INCIDENT_TYPE_COLOURS: Readonly<Record<string, string>> = {
  'Traffic Stop': '#3b82f6',
  'Auto Accident': '#f59e0b',
  Domestic: '#ef4444',
  'Pedestrian Stop': '#8b5cf6',
  'Test Call': '#14b8a6',
  Other: '#64748b',
};

const GREEN = '#16a34a';
const AMBER = '#f59e0b';
const RED = '#ef4444';
const ORANGE = '#f97316';
const GREY = '#71717a';
const BLUE = '#3b82f6';

/** A stable colour for any text: a 32-bit string hash picks the hue. */
export function hashColour(value: string): string {
  let h = 0;
  for (let i = 0; i < value.length; i++) h = (Math.imul(h, 31) + value.charCodeAt(i)) >>> 0;
  return rgbToHex(hslToRgb(h % 360, 65, 55));
}

export function incidentTypeColour(value: string): string {
  return INCIDENT_TYPE_COLOURS[value] ?? hashColour(value);
}

// A success word counts only where a word starts: inside "unanswered", "unsuccessful",
// "incomplete", "disconnected" or "abandoned" it would paint a failure as a success.
const SUCCESS = /(?<![a-z])(?:complete|answered|success|done|connected|resolved)/;

/** Checked in order; the first that matches the lower-cased value gives the colour. */
const STATUS_RULES: readonly (readonly [RegExp, string])[] = [
  [SUCCESS, GREEN],
  [/no[ -]?answer|missed|voicemail|timeout|no[ -]?response|unanswered/, AMBER],
  [/fail|error|busy/, RED],
  [/hung[ -]?up|ended|disconnect/, ORANGE],
  [/cancel|reject|declin|abandon/, GREY],
  [/ring|progress|active|dial|calling|queued|pending/, BLUE],
];

export function statusColour(value: string): string {
  const lower = value.toLowerCase();
  if (lower === 'ended') return GREY;
  for (const [pattern, colour] of STATUS_RULES) if (pattern.test(lower)) return colour;
  return hashColour(value);
}

const KNOWN_CALLBACK_STATUSES: Readonly<Record<string, string>> = {
  answered: 'Answered',
  no_answer: 'No answer',
  busy: 'Busy',
  failed: 'Failed',
  in_progress: 'In progress',
  ended: 'Ended',
};

/** A call-back's status as people read it: "no_answer" → "No answer". */
export function callbackStatusLabel(value: string): string {
  const lower = value.toLowerCase();
  const known = KNOWN_CALLBACK_STATUSES[lower];
  if (known !== undefined) return known;
  const spaced = lower.replace(/[_-]/g, ' ');
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

export interface ChipLook {
  /** Text colour per scheme: the chip's colour, or the nearest shade legible on its tint. */
  inkLight: string;
  inkDark: string;
  background: string;
  border: string;
}

const TINT = 0.15;
const EDGE = 0.32;
const TEXT_RATIO = 4.5;

function ink(colour: Rgb, scheme: Scheme): string {
  const tinted = rowBackgrounds(scheme).map((row) => blend(colour, TINT, row));
  return rgbToHex(readableOn(colour, tinted, TEXT_RATIO, scheme === 'light'));
}

const looks = new Map<string, ChipLook>();

export function chipLook(hex: string): ChipLook {
  let look = looks.get(hex);
  if (!look) {
    const rgb = hexToRgb(hex);
    const alpha = (a: number) => `rgb(${rgb.r} ${rgb.g} ${rgb.b} / ${a})`;
    look = {
      inkLight: ink(rgb, 'light'),
      inkDark: ink(rgb, 'dark'),
      background: alpha(TINT),
      border: alpha(EDGE),
    };
    looks.set(hex, look);
  }
  return look;
}
