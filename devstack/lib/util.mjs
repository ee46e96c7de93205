// @ts-check
// Small helpers shared by the stand-in's areas.
import crypto from 'node:crypto';
import { GraphQLError } from 'graphql';

/**
 * A stable UUID derived from a name, so that seeded ids are the same on every run.
 * @param {string} name
 */
export function stableId(name) {
  const h = crypto.createHash('sha1').update(`quorvel-devstack:${name}`).digest('hex');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-5${h.slice(13, 16)}-${((parseInt(h[16], 16) & 3) | 8).toString(16)}${h.slice(17, 20)}-${h.slice(20, 32)}`;
}

/** A fresh random UUID. */
export const newId = () => crypto.randomUUID();

/** @type {Map<number, string>} */
const isoKept = new Map();
const MAX_ISO_KEPT = 100_000;

/**
 * RFC 3339 UTC with whole seconds. The logs format the same few thousand stored times on every
 * page, so the texts are kept.
 * @param {number} ms
 */
export function iso(ms) {
  const s = Math.floor(ms / 1000);
  let text = isoKept.get(s);
  if (text === undefined) {
    if (isoKept.size >= MAX_ISO_KEPT) isoKept.clear();
    text = new Date(s * 1000).toISOString().replace('.000Z', 'Z');
    isoKept.set(s, text);
  }
  return text;
}

/**
 * A GraphQL error carrying `extensions.code`.
 * @param {string} message
 * @param {string} code
 */
export function gqlError(message, code) {
  return new GraphQLError(message, { extensions: { code } });
}

/** Marks an error thrown because the bearer token was missing, unreadable, expired or revoked. */
export const BEARER_REFUSED = Symbol('bearer refused');

/**
 * The GraphQL error for a refused bearer token; the gateway answers it with HTTP 401.
 * @param {string} message
 * @param {string} code
 */
export function bearerError(message, code) {
  const e = gqlError(message, code);
  /** @type {any} */ (e)[BEARER_REFUSED] = true;
  return e;
}

/** @param {unknown} v */
export const trim = (v) => (typeof v === 'string' ? v.trim() : '');

/**
 * Parses an RFC 3339 text; NaN when absent or unreadable.
 * @param {unknown} v
 */
export function parseTime(v) {
  if (typeof v !== 'string' || !v.trim()) return NaN;
  return Date.parse(v);
}

/**
 * The most rows one page gives. The log screens page on until a page comes back short, so a
 * limit they ask for must be honoured (a silent cap below it would end their paging early);
 * this is as far as they page at all.
 */
export const MAX_PAGE = 10_000;

/**
 * Applies limit and offset the way the gateway pages lists.
 * @template T
 * @param {T[]} rows
 * @param {number | null | undefined} limit
 * @param {number | null | undefined} offset
 * @param {number} [fallback]
 */
export function page(rows, limit, offset, fallback = 50) {
  const lim = typeof limit === 'number' && limit > 0 ? Math.min(limit, MAX_PAGE) : fallback;
  const off = typeof offset === 'number' && offset > 0 ? offset : 0;
  return rows.slice(off, off + lim);
}

/** @param {string} a @param {string} b */
export const sameId = (a, b) => trim(a).toLowerCase() === trim(b).toLowerCase();
