// Camera and microphone failures in words people can act on, and the small rules the video panel
// shares with its tests: the caption language and how long a caption may be.

export type MediaFailureKind = 'busy' | 'denied' | 'missing' | 'other';

export const MEDIA_FAILURE_MESSAGES: Record<MediaFailureKind, string> = {
  busy: 'Your camera or microphone is in use by another app. Close it (for example Teams, Zoom or the Camera app), then press Retry.',
  denied:
    "Quorvel isn't allowed to use your camera or microphone. Allow it in your computer's privacy settings, then press Retry.",
  missing: 'No microphone was found. Connect one, then press Retry.',
  other:
    "Your camera and microphone couldn't be started. Press Retry. If it keeps happening, restart the app.",
};

export const AUDIO_ONLY_BUSY =
  'Your camera is in use by another app, so you joined with audio only.';
export const AUDIO_ONLY_OTHER = "Your camera couldn't be started, so you joined with audio only.";

/** The fields of a media failure that say what went wrong, in the order they are read. */
const FAILURE_FIELDS = ['name', 'message', 'code', 'originalName', 'originalMessage'] as const;
const DETAIL_LIMIT = 300;

function field(err: unknown, key: string): string {
  if (typeof err !== 'object' || err === null) return '';
  const value: unknown = (err as Record<string, unknown>)[key];
  if (value === undefined || value === null) return '';
  return typeof value === 'string' ? value : String(value);
}

const BUSY = [
  /notreadableerror/,
  /trackstarterror/,
  /ot_hardware_unavailable/,
  /could not start\b.*\b(?:video|audio)\b.*\bsource/,
  /in use by another/,
];
const DENIED = [
  /notallowederror/,
  /permissiondeniederror/,
  /ot_user_media_access_denied/,
  /permission denied/,
  /not allowed/,
];
const MISSING = [
  /notfounderror/,
  /devicesnotfounderror/,
  /ot_no_devices_found/,
  /ot_no_valid_constraints/,
  /requested device not found/,
];

/** Which kind of camera or microphone failure `err` is. */
export function mediaFailureKind(err: unknown): MediaFailureKind {
  const parts = FAILURE_FIELDS.map((key) => field(err, key)).filter((p) => p !== '');
  // A bare text (or anything without those fields) is read as it stands.
  const text = (parts.length > 0 ? parts.join(' ') : String(err)).toLowerCase();
  if (BUSY.some((re) => re.test(text))) return 'busy';
  if (DENIED.some((re) => re.test(text))) return 'denied';
  if (MISSING.some((re) => re.test(text))) return 'missing';
  return 'other';
}

/** A failure's fields for the diagnostic log, each cut short so one odd error cannot flood it. */
export function failureDetails(err: unknown): Record<string, string> {
  const details: Record<string, string> = {};
  for (const key of FAILURE_FIELDS) {
    const value = field(err, key);
    if (value !== '') details[key] = value.slice(0, DETAIL_LIMIT);
  }
  if (Object.keys(details).length === 0) details.message = String(err).slice(0, DETAIL_LIMIT);
  return details;
}

/** Neither the camera nor the microphone could be started. */
export class MediaAcquireError extends Error {
  override readonly name = 'MediaAcquireError';

  constructor(
    readonly kind: MediaFailureKind,
    readonly videoError: unknown,
    readonly audioError: unknown,
  ) {
    super(MEDIA_FAILURE_MESSAGES[kind]);
  }
}

/** The two- or three-letter language captions are shown in, from a language tag such as "es-MX". */
export function captionLanguageOf(tag: string): string {
  const first = (tag.split(/[-_]/)[0] ?? '').trim().toLowerCase();
  return /^[a-z]{2,3}$/.test(first) ? first : 'en';
}

/** Captions are a line or two; anything longer is cut rather than flooding the video. */
export const CAPTION_LIMIT = 400;

export function clipCaption(text: string): string {
  const trimmed = text.trim();
  if (trimmed.length <= CAPTION_LIMIT) return trimmed;
  let cut = trimmed.slice(0, CAPTION_LIMIT - 1);
  // Never leave half of a character that takes two code units.
  if (/[\uD800-\uDBFF]$/.test(cut)) cut = cut.slice(0, -1);
  return `${cut}…`;
}
