// @ts-check
// Injected faults and the log of received requests, both driven by the
// control API. A fault names a GraphQL operation (its operation name, a
// top-level field, or its name in contract/operations.json) or a request path,
// and applies to the next `count` matching requests.

/**
 * @typedef {{id: number, operation?: string, path?: string, remaining: number,
 *   action: 'status'|'error'|'reset'|'delay'|'close'|'stall', status?: number, body?: string,
 *   message?: string, code?: string, delayMs?: number}} Fault
 * @typedef {{seq: number, at: string, kind: 'graphql'|'rest'|'ws', method: string, path: string,
 *   operationName?: string|null, operation?: string|null, fields?: string[], variables?: unknown,
 *   subject: string|null, fault?: string}} LoggedRequest
 */

export const ACTIONS = ['status', 'error', 'reset', 'delay', 'close', 'stall'];
/** Actions that only make sense for the chat socket's upgrade. */
export const SOCKET_ACTIONS = ['close', 'stall'];
export const CHAT_SOCKET_PATH = '/ws/attorney-chat';

export class Faults {
  constructor() {
    /** @type {Fault[]} */
    this.list = [];
    this.nextId = 1;
  }

  /** @param {Omit<Fault, 'id'|'remaining'> & {count?: number}} input */
  add(input) {
    const f = /** @type {Fault} */ ({ ...input, id: this.nextId++, remaining: Math.max(1, Math.floor(input.count ?? 1)) });
    delete (/** @type {any} */ (f)).count;
    this.list.push(f);
    return f;
  }

  clear() {
    this.list = [];
  }

  /**
   * Takes one use of the first fault matching any of the names (GraphQL) or the path (REST).
   * @param {{names?: (string|null|undefined)[], path?: string}} what
   * @returns {Fault | null}
   */
  take(what) {
    const names = new Set((what.names ?? []).filter(Boolean));
    const i = this.list.findIndex((f) => (f.operation && names.has(f.operation)) || (f.path && what.path && f.path === what.path));
    if (i < 0) return null;
    const f = this.list[i];
    f.remaining -= 1;
    if (f.remaining <= 0) this.list.splice(i, 1);
    return f;
  }
}

export class RequestLog {
  constructor(max = 5000) {
    /** @type {LoggedRequest[]} */
    this.entries = [];
    this.seq = 0;
    this.max = max;
  }

  /** @param {Omit<LoggedRequest, 'seq'|'at'>} e */
  add(e) {
    const entry = /** @type {LoggedRequest} */ ({ seq: ++this.seq, at: new Date().toISOString(), ...e });
    this.entries.push(entry);
    if (this.entries.length > this.max) this.entries.shift();
    return entry;
  }

  /** @param {number} since */
  after(since) {
    return this.entries.filter((e) => e.seq > since);
  }

  clear() {
    this.entries = [];
  }
}

/**
 * Applies a fault to a response. Returns true when the request is finished
 * (answered or dropped); a delay returns false after waiting, and the request goes on.
 * @param {Fault} f @param {import('node:http').IncomingMessage} req @param {import('node:http').ServerResponse} res
 * @param {boolean} graphql
 */
export async function applyFault(f, req, res, graphql) {
  if (f.action === 'delay') {
    await new Promise((r) => setTimeout(r, f.delayMs ?? 1000));
    return false;
  }
  if (f.action === 'reset') {
    req.socket.destroy();
    return true;
  }
  if (f.action === 'error') {
    const message = f.message ?? 'injected failure';
    const body = graphql
      ? JSON.stringify({ data: null, errors: [{ message, ...(f.code ? { extensions: { code: f.code } } : {}) }] })
      : JSON.stringify({ error: message, ...(f.code ? { code: f.code } : {}) });
    res.writeHead(graphql ? (f.status ?? 200) : (f.status ?? 500), { 'Content-Type': 'application/json' });
    res.end(body);
    return true;
  }
  const body = f.body ?? '';
  res.writeHead(f.status ?? 500, { 'Content-Type': body.trim().startsWith('{') ? 'application/json' : 'text/plain; charset=utf-8' });
  res.end(body);
  return true;
}
