// Turns any failure into one sentence for the user: a back-end failure that the back end has
// already phrased and numbered, a short refusal written for people, or a technical failure that
// gets a sentence from the message table and a fresh reference.

export type ErrorKind =
  'reported' | 'offline' | 'timeout' | 'auth' | 'permission' | 'server' | 'validation' | 'unknown';

/** What the failed operation did: only read, saved something, or anything else. */
export type Operation = 'read' | 'save' | 'other';

export interface ClassifiedError {
  kind: ErrorKind;
  message: string;
  retryable: boolean;
  /** The error text as received. */
  raw: string;
  /** "QRV-" and six characters; null only for "validation". */
  reference: string | null;
}

const REFERENCE_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
const REPORTED = /\(ref (QRV-[A-Z2-7]{6})\)/;

/** The reference a back-end error text ends in, when it carries one. */
export function referenceIn(text: string): string | null {
  return REPORTED.exec(text)?.[1] ?? null;
}

export function makeReference(random: () => number = Math.random): string {
  let out = 'QRV-';
  for (let i = 0; i < 6; i++) {
    out += REFERENCE_ALPHABET[Math.floor(random() * REFERENCE_ALPHABET.length)] ?? 'A';
  }
  return out;
}

/** The text of any thrown or rejected value. */
export function errorText(err: unknown): string {
  if (err === undefined || err === null) return '';
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  if (typeof err === 'object') {
    const message = (err as { message?: unknown }).message;
    if (typeof message === 'string') return message;
  }
  return String(err);
}

const ALNUM = /[\p{L}\p{N}]/u;

/** True when `word` occurs in `text` with no letter or digit directly before or after it. */
export function containsWord(text: string, word: string): boolean {
  for (let at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
    const before = at > 0 ? text[at - 1] : undefined;
    const after = text[at + word.length];
    if (
      (before === undefined || !ALNUM.test(before)) &&
      (after === undefined || !ALNUM.test(after))
    )
      return true;
  }
  return false;
}

interface Rule {
  kind: 'offline' | 'timeout' | 'auth' | 'permission' | 'server';
  phrases: string[];
  words: string[];
  retryable: boolean;
}

const RULES: Rule[] = [
  {
    kind: 'offline',
    phrases: [
      'no such host',
      "can't assign requested address",
      'cannot assign requested address',
      'connection refused',
      'connection reset',
      'network is unreachable',
      'network is down',
      'no route to host',
      'network error',
      'networkerror',
      'failed to fetch',
      'fetch failed',
      'load failed',
      'dial tcp',
      'read tcp',
      'write tcp',
      'wsarecv',
      'wsasend',
      'forcibly closed by the remote host',
      'actively refused it',
      'connectex',
    ],
    words: ['eof'],
    retryable: true,
  },
  {
    kind: 'timeout',
    phrases: [
      'i/o timeout',
      'context deadline exceeded',
      'tls handshake timeout',
      'timeout exceeded',
      'timed out',
      'the operation was aborted',
    ],
    words: [],
    retryable: true,
  },
  {
    kind: 'auth',
    phrases: [
      'unauthorized',
      'unauthorised',
      'unauthenticated',
      'token is expired',
      'token expired',
      'expired token',
      'invalid token',
      'missing token',
      'session expired',
      'session revoked',
      'session has ended',
    ],
    words: ['401'],
    retryable: false,
  },
  {
    kind: 'permission',
    phrases: ['forbidden', 'permission denied', 'not permitted', 'not allowed'],
    words: ['403'],
    retryable: false,
  },
  {
    kind: 'server',
    phrases: ['internal server error', 'bad gateway', 'service unavailable', 'gateway timeout'],
    words: ['500', '502', '503', '504'],
    retryable: true,
  },
];

type TableKind = Rule['kind'] | 'unknown';

const MESSAGES: Record<TableKind, Record<Operation, (subject: string) => string>> = {
  offline: {
    read: (s) =>
      `We couldn't reach Quorvel, so ${s} couldn't be loaded. Check your internet connection.`,
    save: (s) =>
      `You appear to be offline, so ${s} could not be sent. Nothing has been lost — stay on this screen and try again once you're back on the network.`,
    other: (s) =>
      `We couldn't reach Quorvel, so ${s} didn't go through. Check your internet connection and try again — nothing has been lost.`,
  },
  timeout: {
    read: (s) =>
      `Quorvel is taking longer than usual to respond, so ${s} couldn't be loaded. Try again in a moment.`,
    save: (s) =>
      `Quorvel is taking longer than usual to respond, so ${s} didn't finish. Your answers are still here — try again in a moment.`,
    other: (s) =>
      `Quorvel is taking longer than usual to respond, so ${s} didn't finish. Please try again in a moment.`,
  },
  auth: {
    read: (s) => `Your session has expired, so ${s} couldn't be loaded. Sign in again.`,
    save: (s) =>
      `Your session has expired, so ${s} could not be saved. Sign in again — your answers stay on this screen.`,
    other: (s) => `Your session has ended, so ${s} couldn't be completed. Please sign in again.`,
  },
  permission: {
    read: (s) =>
      `Your account doesn't have access to ${s}. Ask an administrator to check your access.`,
    save: (s) =>
      `You don't have permission to save ${s}. Ask an administrator to check your access.`,
    other: () =>
      "Your account doesn't have permission to do this. Ask an administrator to check your access.",
  },
  server: {
    read: (s) =>
      `Something went wrong on our side, so ${s} couldn't be loaded. Try again in a moment.`,
    save: (s) =>
      `The server couldn't save ${s} just now. Your answers are still here — try again in a moment.`,
    other: (s) =>
      `Something went wrong on our side and ${s} didn't finish. Please try again in a moment.`,
  },
  unknown: {
    read: (s) => `Something went wrong, so ${s} couldn't be loaded. Try again.`,
    save: (s) => `Something went wrong saving ${s}. Your answers are still here — try again.`,
    other: (s) => `Something went wrong and ${s} didn't finish. Please try again.`,
  },
};

const DEFAULT_SUBJECT: Record<Operation, string> = {
  read: 'this',
  save: 'your changes',
  other: 'that request',
};

const TECHNICAL_NAMES = new Set([
  'TypeError',
  'ReferenceError',
  'SyntaxError',
  'RangeError',
  'EvalError',
  'URIError',
]);

const TECHNICAL_PHRASES = [
  'cannot read properties of',
  'cannot read property',
  'undefined is not an object',
  'null is not an object',
  'is not a constructor',
  'is not iterable',
  'maximum call stack',
  'is not a function',
  'unexpected token',
  'unexpected end of json',
  'json.parse',
  'circular structure',
  '[object object]',
  '\n    at ',
  'http://',
  'https://',
];

function errorName(err: unknown): string {
  if (typeof err === 'object' && err !== null) {
    const name = (err as { name?: unknown }).name;
    if (typeof name === 'string') return name;
  }
  return '';
}

/** Failures that come from code or protocols rather than from people. */
export function isTechnical(err: unknown, text: string): boolean {
  if (TECHNICAL_NAMES.has(errorName(err))) return true;
  const lower = text.toLowerCase();
  return TECHNICAL_PHRASES.some((p) => lower.includes(p));
}

const STORE_PHRASES = [
  'foreign key',
  'constraint fail',
  'check constraint',
  'duplicate entry',
  'duplicated key',
  'sqlstate',
  'data truncated',
  'too many connections',
  'subquery returns',
  'where conditions required',
  'should be pointer to',
  'primary key required',
  'invalid connection',
  'bad connection',
  'internal system error',
  'record not found',
  'rpc error',
  'cannot query field',
];
const STORE_WORDS = [
  'sql',
  'mysql',
  'gorm',
  'graphql',
  'json',
  'jwt',
  'uuid',
  'nil',
  'null',
  'eof',
  'tcp',
  'grpc',
];
const CAMEL_ALLOWED = new Set([
  'iphone',
  'ipad',
  'ios',
  'ipados',
  'macos',
  'icloud',
  'imac',
  'ipod',
  'ebay',
]);
const FORBIDDEN_MARKS = ['`', '{', '}', '[', ']', '<', '>', '=', '\\', '|', '::', '\n', '\t'];

const SNAKE = /[\p{L}\p{N}]_[\p{L}\p{N}]/u;
const UUID_ANYWHERE = /[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/i;
const HEX_RUN = /(?:0x)?[0-9a-f]{16,}/i;
const DOTTED = /[A-Za-z_$][\w$]*\.[A-Za-z_$][\w$]*\.[A-Za-z_$][\w$]*/;
const SOURCE_FILE = /[\p{L}\p{N}_-]\.(?:go|tsx?|js|sql|py|env)(?![\p{L}\p{N}])/iu;
const DOT_ENV = /(?:^|[^\p{L}\p{N}])\.env(?![\p{L}\p{N}])/iu;
const STORE_CODES = [/error[\s:#]*\d{4}(?!\d)/i, /\(\d{5}\)/, /\(hy\d{3}/i, /\(\d{2}s\d{2}\)/i];

/** Whether a short text reads as a sentence written for people. */
export function readsAsProse(text: string): boolean {
  const t = text.trim();
  if (t.length < 1 || t.length > 280 || !t.includes(' ')) return false;
  if (!/^[\p{Lu}\p{N}"'“‘]/u.test(t)) return false;
  if (/\$[A-Za-z_]/.test(t)) return false;
  const named = t.replace(/“[^”]*”/g, '“name”');
  if (FORBIDDEN_MARKS.some((m) => named.includes(m))) return false;
  if (
    SNAKE.test(t) ||
    UUID_ANYWHERE.test(t) ||
    HEX_RUN.test(t) ||
    DOTTED.test(t) ||
    SOURCE_FILE.test(t) ||
    DOT_ENV.test(t)
  )
    return false;
  const lower = t.toLowerCase();
  if (STORE_CODES.some((re) => re.test(t))) return false;
  if (STORE_PHRASES.some((p) => lower.includes(p))) return false;
  if (STORE_WORDS.some((w) => containsWord(lower, w))) return false;
  for (const word of t.match(/[\p{L}\p{N}]+/gu) ?? []) {
    if (/^\p{Ll}.*\p{Lu}/u.test(word) && !CAMEL_ALLOWED.has(word.toLowerCase())) return false;
  }
  return true;
}

const CLOSED_SENTENCE = /[.!?…)"'”]$/;

/** Classifies a failure; never throws. */
export function classify(err: unknown, what = '', operation: Operation = 'other'): ClassifiedError {
  const raw = errorText(err);
  const reported = referenceIn(raw);
  if (reported !== null) {
    return { kind: 'reported', message: raw.trim(), retryable: false, raw, reference: reported };
  }
  const reference = makeReference();
  const subject = what.trim() !== '' ? what : DEFAULT_SUBJECT[operation];
  const lower = raw.toLowerCase();
  for (const rule of RULES) {
    if (
      rule.phrases.some((p) => lower.includes(p)) ||
      rule.words.some((w) => containsWord(lower, w))
    ) {
      const message = MESSAGES[rule.kind][operation](subject);
      return { kind: rule.kind, message, retryable: rule.retryable, raw, reference };
    }
  }
  const trimmed = raw.trim();
  if (trimmed !== '' && !isTechnical(err, raw) && readsAsProse(trimmed)) {
    const message = CLOSED_SENTENCE.test(trimmed) ? trimmed : `${trimmed}.`;
    return { kind: 'validation', message, retryable: true, raw, reference: null };
  }
  return {
    kind: 'unknown',
    message: MESSAGES.unknown[operation](subject),
    retryable: true,
    raw,
    reference,
  };
}

/** The text shown for an error made up by the front end itself, such as a media failure. */
export function withReference(message: string, reference: string): string {
  return `${message} (ref ${reference})`;
}
