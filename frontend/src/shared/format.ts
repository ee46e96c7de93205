// Formatters shared by the screens. Times are shown in the local time zone; an absent or
// unparsable value shows as "—".

export const NONE = '—';

type DateInput = string | number | Date | null | undefined;

function toDate(value: DateInput): Date | null {
  if (value === null || value === undefined || value === '') return null;
  const d = value instanceof Date ? value : new Date(value);
  return Number.isNaN(d.getTime()) ? null : d;
}

const two = (n: number) => String(n).padStart(2, '0');

/** MM/DD/YYYY. */
export function formatDate(value: DateInput): string {
  const d = toDate(value);
  if (!d) return NONE;
  return `${two(d.getMonth() + 1)}/${two(d.getDate())}/${String(d.getFullYear()).padStart(4, '0')}`;
}

// One formatter per locale: building one costs about a millisecond and a half, which a log of
// thousands of rows pays on every sort, filter and export.
const timeFormats = new Map<string, Intl.DateTimeFormat>();

/** Hours and minutes in the user's locale. */
export function formatTime(value: DateInput, locale?: string): string {
  const d = toDate(value);
  if (!d) return NONE;
  const key = locale ?? '';
  let format = timeFormats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit' });
    timeFormats.set(key, format);
  }
  return format.format(d);
}

/** The length of a call, from its answer (else its start) to its end: "1h 2m 3s", "4m 5s", "6s". */
export function formatCallDuration(
  answeredAt: DateInput,
  startedAt: DateInput,
  endedAt: DateInput,
): string {
  const from = toDate(answeredAt) ?? toDate(startedAt);
  const to = toDate(endedAt);
  if (!from || !to || to.getTime() < from.getTime()) return NONE;
  const total = Math.floor((to.getTime() - from.getTime()) / 1000);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  if (h > 0) return `${h}h ${m}m ${s}s`;
  if (m > 0) return `${m}m ${s}s`;
  return `${s}s`;
}

/** A running timer, "H:MM:SS". */
export function formatTimer(totalSeconds: number): string {
  const t = Math.max(0, Math.floor(totalSeconds));
  return `${Math.floor(t / 3600)}:${two(Math.floor((t % 3600) / 60))}:${two(t % 60)}`;
}

export interface NamedPerson {
  firstName?: string | null;
  lastName?: string | null;
  email?: string | null;
}

/** First and last name joined by a space, each trimmed; "" when both are empty. */
export const fullName = (first: string, last: string): string =>
  `${first.trim()} ${last.trim()}`.trim();

export function formatMemberName(p: NamedPerson | null | undefined): string {
  const name = fullName(p?.firstName ?? '', p?.lastName ?? '');
  if (name) return name;
  const email = (p?.email ?? '').trim();
  return email || NONE;
}

/** "JD" for "Jane Doe"; "J" for a single word; "ME" without a name. */
export function initials(name: string | null | undefined): string {
  const words = (name ?? '').trim().split(/\s+/).filter(Boolean);
  const first = words[0];
  if (first === undefined) return 'ME';
  const last = words.length > 1 ? words[words.length - 1] : undefined;
  return (
    (Array.from(first)[0] ?? '').toUpperCase() +
    (last ? (Array.from(last)[0] ?? '') : '').toUpperCase()
  );
}

/** The avatar's background: a gradient whose hue follows the name's first letter. */
export function avatarBackground(name: string | null | undefined): string {
  const first = (name ?? '').trim().charAt(0).toUpperCase();
  let position = 0;
  if (first !== '') {
    const code = first.charCodeAt(0);
    position = code >= 65 && code <= 90 ? code - 65 : code % 26;
  }
  const h = Math.round((position / 26) * 360);
  return `linear-gradient(135deg, hsl(${h}, 72%, 52%), hsl(${h + 40}, 78%, 42%))`;
}
