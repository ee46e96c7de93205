// @ts-check
// Starts the stand-in in-process on a free loopback port for a test, and
// talks to it the way the desktop client does.
import fs from 'node:fs';
import { startDevstack } from '../server.mjs';
import { DEFAULT_DEMO_PASSWORD, DEMO_DOMAIN } from '../seed.mjs';

export const PASSWORD = DEFAULT_DEMO_PASSWORD;
/** @param {string} key */
export const email = (key) => `${key}@${DEMO_DOMAIN}`;

/** @type {{name: string, document: string}[]} */
export const OPERATIONS = JSON.parse(fs.readFileSync(new URL('../contract/operations.json', import.meta.url), 'utf8'));

/**
 * Documents of the client's later areas (call logs, call-backs) that
 * are not in the generated contract yet; the stand-in serves them and the tests use them.
 * @type {{name: string, document: string}[]}
 */
export const LATER_OPERATIONS = JSON.parse(fs.readFileSync(new URL('./fixtures/later-operations.json', import.meta.url), 'utf8'));

/** A document by its contract name, else by its name among the later documents. @param {string} name */
export function doc(name) {
  const op = OPERATIONS.find((o) => o.name === name) ?? LATER_OPERATIONS.find((o) => o.name === name);
  if (!op) throw new Error(`no operation ${name}`);
  return op.document;
}

/**
 * @param {import('../server.mjs').Options} [opts]
 */
export async function start(opts = {}) {
  // the member's browser only where a test asks for it
  const ds = await startDevstack({ port: 0, control: true, ringEvery: 0, chatReplyMs: 0, quiet: true, env: {}, memberBrowser: false, ...opts });
  const base = ds.url;

  /**
   * @param {string} query @param {Record<string, unknown> | undefined} [variables] @param {string} [token]
   * @returns {Promise<{status: number, body: any}>}
   */
  async function gql(query, variables, token) {
    const res = await fetch(`${base}/query`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
      body: JSON.stringify(variables ? { query, variables } : { query }),
    });
    const text = await res.text();
    let body;
    try { body = JSON.parse(text); } catch { body = text; }
    return { status: res.status, body };
  }

  /** Runs a contract operation by name. @param {string} name @param {Record<string, unknown>} [variables] @param {string} [token] */
  const op = (name, variables, token) => gql(doc(name), variables, token);

  /** @param {string} key @param {string} [password] */
  async function login(key, password = PASSWORD) {
    const r = await op('login', { input: { email: email(key), password } });
    if (r.body.errors) throw new Error(`login ${key}: ${r.body.errors[0].message}`);
    return /** @type {{accessToken: string, refreshToken: string, userID: string, roles: string[], otherSessionsRevoked: boolean}} */ (r.body.data.login);
  }

  /** @param {string} method @param {string} path @param {unknown} [body] */
  async function control(method, path, body) {
    const res = await fetch(`${base}/__control${path}`, {
      method, headers: body ? { 'Content-Type': 'application/json' } : {}, body: body ? JSON.stringify(body) : undefined,
    });
    return { status: res.status, body: await res.json() };
  }

  /** @param {string} path @param {{token?: string, method?: string, body?: unknown, bare?: boolean}} [o] */
  async function rest(path, o = {}) {
    /** @type {Record<string, string>} */
    const headers = {};
    if (o.token) headers.Authorization = o.bare ? o.token : `Bearer ${o.token}`;
    if (o.body !== undefined) headers['Content-Type'] = 'application/json';
    const res = await fetch(`${base}${path}`, { method: o.method ?? 'GET', headers, body: o.body === undefined ? undefined : JSON.stringify(o.body) });
    const text = await res.text();
    let body;
    try { body = JSON.parse(text); } catch { body = text; }
    return { status: res.status, body };
  }

  /** @returns {Promise<any[]>} */
  async function users() {
    return (await control('GET', '/users')).body.users;
  }

  return { ds, base, gql, op, login, control, rest, users, close: () => ds.close() };
}
