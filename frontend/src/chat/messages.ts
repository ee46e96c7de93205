// The chat's message conventions and display rules, free of React: stickers and animated
// pictures, previews, files, grouping by day and by run, the "New messages" divider, people
// search and avatars.

import type { ChatAttachment, ChatMessage, ChatPeer } from './api';

export const ZWSP = '\u200b';
export const STICKER_MARK = `${ZWSP}[sticker]`;
export const GIF_MARK = `${ZWSP}[gif]`;
export const PAGE_SIZE = 20;
export const SEARCH_LIMIT = 50;
export const SNIPPET_MAX = 120;
export const MAX_FILES = 5;
export const TOO_MANY_FILES = 'You can send up to 5 files at once';

export const stickerBody = (glyph: string): string => `${STICKER_MARK}${glyph}`;

/** The glyph of a sticker message, else null. */
export function stickerGlyph(body: string): string | null {
  return body.startsWith(STICKER_MARK) ? body.slice(STICKER_MARK.length) : null;
}

/** The address of an animated-picture message (http or https), else null. */
export function gifUrl(body: string): string | null {
  if (!body.startsWith(GIF_MARK)) return null;
  const url = body.slice(GIF_MARK.length).trim();
  return /^https?:\/\/\S+$/i.test(url) ? url : null;
}

const LOOPBACK = new Set(['127.0.0.1', 'localhost', '[::1]']);

/**
 * Whether a picture may be loaded from `url`: https only, and plain http on this machine's
 * loopback address in a development build (where the stand-in services serve files).
 */
export function loadableMedia(url: string, allowLoopback: boolean): boolean {
  try {
    const u = new URL(url);
    if (u.protocol === 'https:') return true;
    return allowLoopback && u.protocol === 'http:' && LOOPBACK.has(u.hostname);
  } catch {
    return false;
  }
}

/** The text of an HTML body, read on an inert document (nothing in it loads or runs). */
export function plainText(html: string): string {
  const spaced = html.replace(/<(br|\/p|\/div|\/li)\b[^>]*>/gi, '$& ');
  const doc = new DOMParser().parseFromString(spaced, 'text/html');
  return (doc.body.textContent ?? '').replace(/\s+/g, ' ').trim();
}

export const isRich = (m: Pick<ChatMessage, 'format'>): boolean => m.format === 'html';

/** What "Copy" puts on the clipboard and what search and quotes work from. */
export const messageText = (m: Pick<ChatMessage, 'format' | 'body'>): string =>
  isRich(m) ? plainText(m.body) : m.body;

/** A message's files: its list, else the single file it names. */
export function filesOf(m: ChatMessage): ChatAttachment[] {
  if (m.attachments.length > 0) return m.attachments;
  if (!m.attachmentName && !m.attachmentKey) return [];
  return [
    {
      key: m.attachmentKey,
      name: m.attachmentName,
      size: m.attachmentSize,
      type: m.attachmentType,
      url: m.attachmentUrl,
    },
  ];
}

/** Preview for the colleague list and search results. */
export function listPreview(m: ChatMessage): string {
  if (m.body.startsWith(GIF_MARK)) return 'GIF';
  const glyph = stickerGlyph(m.body);
  if (glyph !== null) return `Sticker ${glyph}`;
  const body = messageText(m).trim();
  if (body) return body;
  if (m.groupTitle) return `📎 ${m.groupTitle}`;
  if (m.attachments.length > 1) return `📎 ${m.attachments.length} files`;
  const files = filesOf(m);
  return files.length === 1 ? `📎 ${files[0]?.name ?? ''}` : '';
}

/**
 * Preview for the new-message alert and for summaries that live messages update. A rich body is
 * given as its text and an animated picture as "GIF": this line is never rendered as HTML.
 */
export function livePreview(m: ChatMessage): string {
  if (stickerGlyph(m.body) !== null) return 'Sticker';
  if (m.body.startsWith(GIF_MARK)) return 'GIF';
  const body = messageText(m);
  if (body) return body;
  if (m.groupTitle) return `📎 ${m.groupTitle}`;
  if (m.attachments.length > 0) return `📎 ${m.attachments.length} files`;
  return m.attachmentName ? `📎 ${m.attachmentName}` : '';
}

/** The conversation identifier of two users: both ids in ascending order, joined by "_". */
export const conversationId = (a: string, b: string): string => [a, b].sort().join('_');

/** The colleague on the other side of a message. */
export const otherSide = (m: ChatMessage, me: string): string => (m.from === me ? m.to : m.from);

export const snippet = (text: string, max = SNIPPET_MAX): string =>
  Array.from(text).slice(0, max).join('');

// ---- files ---------------------------------------------------------------------------------

const IMAGE_NAME = /\.(png|jpe?g|gif|webp|heic|heif|bmp|svg|avif|tiff?)$/i;
const EMBED_NAME = /\.(pdf|txt|csv|json|log)$/i;
const EMBED_TYPE = /^(application\/pdf|text\/|application\/json|application\/xml|text\/xml)/i;
const OFFICE_NAME = /\.(docx?|xlsx?|pptx?|pages|numbers|key)$/i;
const OFFICE_TYPE =
  /^(application\/(msword|vnd\.ms-|vnd\.openxmlformats-officedocument|vnd\.oasis\.opendocument|vnd\.apple\.))/i;

export const isImageFile = (f: Pick<ChatAttachment, 'name' | 'type'>): boolean =>
  f.type.toLowerCase().startsWith('image/') || IMAGE_NAME.test(f.name);

export type FileKind = 'image' | 'pdf' | 'text' | 'office' | 'other';

/** How the viewer shows a file. */
export function fileKind(f: Pick<ChatAttachment, 'name' | 'type'>): FileKind {
  if (isImageFile(f)) return 'image';
  if (OFFICE_NAME.test(f.name) || OFFICE_TYPE.test(f.type)) return 'office';
  if (/\.pdf$/i.test(f.name) || /^application\/pdf/i.test(f.type)) return 'pdf';
  if (EMBED_NAME.test(f.name) || EMBED_TYPE.test(f.type)) return 'text';
  return 'other';
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

// ---- time and grouping ---------------------------------------------------------------------

const time = (s: string): number => {
  const t = Date.parse(s);
  return Number.isNaN(t) ? 0 : t;
};

const dayKey = (d: Date): string => `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;

/** The local calendar day a message was sent on, as a stable key. */
export const dayOf = (createdAt: string): string => dayKey(new Date(time(createdAt)));

/** "Today", "Yesterday", or the short weekday, month and day. */
export function dayLabel(createdAt: string, now: Date = new Date()): string {
  const d = new Date(time(createdAt));
  if (dayKey(d) === dayKey(now)) return 'Today';
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (dayKey(d) === dayKey(yesterday)) return 'Yesterday';
  return d.toLocaleDateString(undefined, { weekday: 'short', month: 'short', day: 'numeric' });
}

export const sameDay = (a: string, b: string): boolean =>
  dayKey(new Date(time(a))) === dayKey(new Date(time(b)));

const RUN_GAP_MS = 4 * 60_000;

/** Whether message `i` ends a run and so shows its time. */
export function endsRun(list: readonly ChatMessage[], i: number): boolean {
  const m = list[i];
  const next = list[i + 1];
  if (!m || !next) return true;
  return (
    next.from !== m.from ||
    !sameDay(m.createdAt, next.createdAt) ||
    time(next.createdAt) - time(m.createdAt) > RUN_GAP_MS
  );
}

/**
 * Where the "New messages" divider stands: before the n-th message from the colleague counted
 * from the end (the earliest of theirs when fewer are loaded); -1 for none.
 */
export function newMessagesIndex(list: readonly ChatMessage[], peer: string, n: number): number {
  if (n <= 0) return -1;
  let seen = 0;
  let at = -1;
  for (let i = list.length - 1; i >= 0; i--) {
    if (list[i]?.from !== peer) continue;
    seen += 1;
    at = i;
    if (seen === n) break;
  }
  return at;
}

// ---- people --------------------------------------------------------------------------------

export interface Contact {
  id: string;
  name: string;
  email: string;
  avatarUrl: string;
  role: string;
  kind: string;
  support: boolean;
  online: boolean;
}

export function contactOf(p: ChatPeer): Contact {
  return {
    id: p.id,
    name: p.name.trim() || p.email.trim() || 'Teammate',
    email: p.email,
    avatarUrl: p.avatarUrl,
    role: p.role,
    kind: p.kind,
    support: p.kind === 'support',
    online: p.online,
  };
}

/** People matching a search, best first; support staff lead. */
export function searchPeople(contacts: readonly Contact[], query: string): Contact[] {
  const q = query.trim().toLowerCase();
  if (!q) return [];
  const scored: { c: Contact; score: number }[] = [];
  for (const c of contacts) {
    const name = c.name.toLowerCase();
    const email = c.email.toLowerCase();
    let score = 0;
    if (name.startsWith(q)) score = 400;
    else if (name.split(/\s+/).some((w) => w.startsWith(q))) score = 300;
    else if (name.includes(q)) score = 200;
    else if (email.startsWith(q)) score = 150;
    else if (email.includes(q)) score = 100;
    else if (c.role.toLowerCase().includes(q)) score = 50;
    if (score === 0) continue;
    scored.push({ c, score: score + (c.support ? 1000 : 0) });
  }
  const label = (c: Contact) => (c.name || c.email).toLowerCase();
  return scored
    .sort((a, b) => b.score - a.score || label(a.c).localeCompare(label(b.c)))
    .map((s) => s.c);
}

/** First letters of the first two words, upper case; "?" without a name. */
export function chatInitials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean).slice(0, 2);
  const out = words.map((w) => (Array.from(w)[0] ?? '').toUpperCase()).join('');
  return out || '?';
}

/** The avatar's gradient, its hue a hash of the name. */
export function chatAvatarBackground(name: string): string {
  let h = 0;
  for (let i = 0; i < name.length; i++) h = (Math.imul(h, 31) + name.charCodeAt(i)) >>> 0;
  const hue = h % 360;
  return `linear-gradient(135deg, hsl(${hue}, 58%, 52%), hsl(${hue + 42}, 60%, 40%))`;
}

export const SUPPORT_AVATAR = 'linear-gradient(135deg, #6366f1, #8b5cf6)';

// ---- links in plain text -------------------------------------------------------------------

export type TextPiece = { text: string } | { url: string };

/** Splits plain text into text and http(s) links; trailing punctuation stays text. */
export function linkify(text: string): TextPiece[] {
  const out: TextPiece[] = [];
  const re = /https?:\/\/[^\s<>"]+/gi;
  let last = 0;
  for (const m of text.matchAll(re)) {
    let url = m[0];
    const trail = /[.,;:!?)\]}'’”]+$/.exec(url)?.[0] ?? '';
    url = url.slice(0, url.length - trail.length);
    const start = m.index;
    if (start > last) out.push({ text: text.slice(last, start) });
    out.push({ url });
    last = start + url.length;
  }
  if (last < text.length) out.push({ text: text.slice(last) });
  return out;
}

/**
 * Whether a message opens a new block of a long thread. Decided by the message's id alone, so
 * that a block keeps its members however many older or newer messages are loaded around it:
 * about one message in 32 opens one.
 */
export function opensBlock(msgId: string): boolean {
  let h = 0x811c9dc5;
  for (let i = 0; i < msgId.length; i++) h = Math.imul(h ^ msgId.charCodeAt(i), 0x01000193);
  return (h >>> 0) % 32 === 0;
}
