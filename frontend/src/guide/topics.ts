// The in-app guide's topics. Their text lives in docs/guide/topics.json, which the user manual is
// built from as well, so the help panel and the manual never disagree. The JSON is edited by
// hand: it is checked here, so that a bad edit fails a unit test instead of breaking the panel.

import source from '../../../docs/guide/topics.json';
import type { ScreenKey } from '../frame/screens';

export type TopicKey = ScreenKey | 'activeCall' | 'callback' | 'profile';

/** Every topic, in the order the "All topics" list shows them. */
export const TOPIC_KEYS: readonly TopicKey[] = [
  'dashboard',
  'activeCall',
  'callback',
  'callHistory',
  'cancelLogs',
  'callbackHistory',
  'globalIncidentLog',
  'teamChat',
  'profile',
];

export type CalloutTone = 'warning' | 'info' | 'tip';

export interface FieldItem {
  /** Usually a label or message of the screen. */
  name: string;
  text: string;
}

export type Block =
  | { kind: 'text'; text: string }
  | { kind: 'steps'; title?: string; items: readonly string[] }
  | { kind: 'rules'; title?: string; items: readonly string[] }
  | { kind: 'fields'; title?: string; items: readonly FieldItem[] }
  | { kind: 'callout'; tone: CalloutTone; text: string };

export interface Section {
  id: string;
  title: string;
  blocks: readonly Block[];
}

export interface Topic {
  key: TopicKey;
  title: string;
  summary: string;
  /** YYYY-MM-DD. */
  lastChecked: string;
  related: readonly TopicKey[];
  sections: readonly Section[];
}

export type GuideResult =
  { ok: true; topics: readonly Topic[] } | { ok: false; errors: readonly string[] };

type Json = Record<string, unknown>;

const SECTION_ID = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;
const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const TONES: readonly string[] = ['warning', 'info', 'tip'];

function isRecord(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isTopicKey(value: unknown): value is TopicKey {
  return typeof value === 'string' && (TOPIC_KEYS as readonly string[]).includes(value);
}

function isRealDate(text: string): boolean {
  const m = DATE.exec(text);
  if (!m) return false;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(Date.UTC(y, mo - 1, d));
  return date.getUTCFullYear() === y && date.getUTCMonth() === mo - 1 && date.getUTCDate() === d;
}

/** Collects the faults of one guide file, each with the path to it. */
class Checker {
  readonly errors: string[] = [];

  fail(path: string, message: string): void {
    this.errors.push(`${path}: ${message}`);
  }

  /** Only the members named may appear: a misspelt one would otherwise vanish silently. */
  members(value: Json, path: string, allowed: readonly string[]): void {
    for (const key of Object.keys(value)) {
      if (!allowed.includes(key)) this.fail(path, `unknown member "${key}"`);
    }
  }

  /** A non-empty text whose bold marks (**…**) come in pairs. */
  text(value: unknown, path: string): string {
    if (typeof value !== 'string' || value.trim() === '') {
      this.fail(path, 'must be a non-empty text');
      return '';
    }
    if (value.split('**').length % 2 === 0) this.fail(path, 'has an unpaired **');
    return value;
  }

  optionalTitle(value: Json, path: string): { title?: string } {
    return value.title === undefined ? {} : { title: this.text(value.title, `${path}.title`) };
  }

  list<T>(value: unknown, path: string, item: (v: unknown, p: string) => T): T[] {
    if (!Array.isArray(value) || value.length === 0) {
      this.fail(path, 'must be a non-empty list');
      return [];
    }
    return value.map((v, i) => item(v, `${path}[${i}]`));
  }

  field(value: unknown, path: string): FieldItem {
    if (!isRecord(value)) {
      this.fail(path, 'must be an object with a name and a text');
      return { name: '', text: '' };
    }
    this.members(value, path, ['name', 'text']);
    return {
      name: this.text(value.name, `${path}.name`),
      text: this.text(value.text, `${path}.text`),
    };
  }

  block(value: unknown, path: string): Block {
    const fallback: Block = { kind: 'text', text: '' };
    if (!isRecord(value)) {
      this.fail(path, 'must be an object');
      return fallback;
    }
    switch (value.kind) {
      case 'text':
        this.members(value, path, ['kind', 'text']);
        return { kind: 'text', text: this.text(value.text, `${path}.text`) };
      case 'steps':
      case 'rules': {
        this.members(value, path, ['kind', 'title', 'items']);
        const items = this.list(value.items, `${path}.items`, (v, p) => this.text(v, p));
        return { kind: value.kind, ...this.optionalTitle(value, path), items };
      }
      case 'fields': {
        this.members(value, path, ['kind', 'title', 'items']);
        const items = this.list(value.items, `${path}.items`, (v, p) => this.field(v, p));
        return { kind: 'fields', ...this.optionalTitle(value, path), items };
      }
      case 'callout': {
        this.members(value, path, ['kind', 'tone', 'text']);
        const tone = value.tone;
        if (typeof tone !== 'string' || !TONES.includes(tone)) {
          this.fail(`${path}.tone`, `must be one of ${TONES.join(', ')}`);
        }
        const text = this.text(value.text, `${path}.text`);
        return {
          kind: 'callout',
          tone: (TONES.includes(String(tone)) ? tone : 'info') as CalloutTone,
          text,
        };
      }
      default:
        this.fail(`${path}.kind`, `unknown block kind ${JSON.stringify(value.kind)}`);
        return fallback;
    }
  }

  section(value: unknown, path: string): Section {
    if (!isRecord(value)) {
      this.fail(path, 'must be an object');
      return { id: '', title: '', blocks: [] };
    }
    this.members(value, path, ['id', 'title', 'blocks']);
    const id = typeof value.id === 'string' ? value.id : '';
    if (!SECTION_ID.test(id)) this.fail(`${path}.id`, 'must be lower-case words joined by "-"');
    return {
      id,
      title: this.text(value.title, `${path}.title`),
      blocks: this.list(value.blocks, `${path}.blocks`, (v, p) => this.block(v, p)),
    };
  }

  topic(value: unknown, path: string): Topic | null {
    if (!isRecord(value)) {
      this.fail(path, 'must be an object');
      return null;
    }
    this.members(value, path, ['key', 'title', 'summary', 'lastChecked', 'related', 'sections']);
    if (!isTopicKey(value.key)) {
      this.fail(`${path}.key`, `unknown topic key ${JSON.stringify(value.key)}`);
      return null;
    }
    const key = value.key;
    const lastChecked = typeof value.lastChecked === 'string' ? value.lastChecked : '';
    if (!isRealDate(lastChecked)) this.fail(`${path}.lastChecked`, 'must be a date as YYYY-MM-DD');
    const related: TopicKey[] = [];
    if (!Array.isArray(value.related)) this.fail(`${path}.related`, 'must be a list of topic keys');
    for (const [i, r] of (Array.isArray(value.related) ? value.related : []).entries()) {
      if (!isTopicKey(r))
        this.fail(`${path}.related[${i}]`, `unknown topic key ${JSON.stringify(r)}`);
      else if (r === key) this.fail(`${path}.related[${i}]`, 'a topic cannot be related to itself');
      else if (related.includes(r)) this.fail(`${path}.related[${i}]`, `"${r}" is listed twice`);
      else related.push(r);
    }
    const sections = this.list(value.sections, `${path}.sections`, (v, p) => this.section(v, p));
    const ids = new Set<string>();
    sections.forEach((s, i) => {
      if (s.id && ids.has(s.id)) this.fail(`${path}.sections[${i}].id`, `"${s.id}" is used twice`);
      ids.add(s.id);
    });
    return {
      key,
      title: this.text(value.title, `${path}.title`),
      summary: this.text(value.summary, `${path}.summary`),
      lastChecked,
      related,
      sections,
    };
  }
}

/** Checks a guide file and returns its topics in the fixed order, or every fault found. */
export function parseGuide(raw: unknown): GuideResult {
  const check = new Checker();
  if (!isRecord(raw) || !Array.isArray(raw.topics)) {
    return { ok: false, errors: ['the file must be an object with a "topics" list'] };
  }
  check.members(raw, 'guide', ['topics']);
  const byKey = new Map<TopicKey, Topic>();
  raw.topics.forEach((value, i) => {
    const topic = check.topic(value, `topics[${i}]`);
    if (!topic) return;
    if (byKey.has(topic.key)) check.fail(`topics[${i}].key`, `"${topic.key}" is used twice`);
    else byKey.set(topic.key, topic);
  });
  for (const key of TOPIC_KEYS) {
    if (!byKey.has(key)) check.fail('topics', `the topic "${key}" is missing`);
  }
  // The manual prints the topics in the file's order: it must be the panel's order too.
  const order = raw.topics.map((t: unknown) => (isRecord(t) ? t.key : undefined));
  if (check.errors.length === 0 && order.some((key, i) => key !== TOPIC_KEYS[i])) {
    check.fail('topics', `must be listed in this order: ${TOPIC_KEYS.join(', ')}`);
  }
  if (check.errors.length > 0) return { ok: false, errors: check.errors };
  return { ok: true, topics: TOPIC_KEYS.map((key) => byKey.get(key) as Topic) };
}

/** The guide the app carries, checked once when the help panel first loads. */
export const GUIDE: GuideResult = parseGuide(source);

/** "2026-09-30" as the app writes dates: "09/30/2026" (no time zone can shift a plain date). */
export function formatCheckedDate(date: string): string {
  const m = DATE.exec(date);
  return m ? `${m[2]}/${m[3]}/${m[1]}` : date;
}

/** Splits a text at its bold marks: the odd pieces are bold. */
export function inlinePieces(text: string): { text: string; bold: boolean }[] {
  return text
    .split('**')
    .map((piece, i) => ({ text: piece, bold: i % 2 === 1 }))
    .filter((piece) => piece.text !== '');
}
