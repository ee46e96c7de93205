// @ts-check
// POST /query: the GraphQL gateway, executed by graphql-js.
import fs from 'node:fs';
import { parse, validate, execute, getOperationAST, GraphQLError, Kind } from 'graphql';
import { buildSchema } from './schema.mjs';
import { sessionResolvers } from './resolvers/session.mjs';
import { callResolvers } from './resolvers/calls.mjs';
import { caseResolvers } from './resolvers/cases.mjs';
import { orgResolvers } from './resolvers/org.mjs';
import { profileResolvers } from './resolvers/profile.mjs';
import { sendJson, readBody, parseJson } from './http.mjs';
import { applyFault } from './faults.mjs';
import { BEARER_REFUSED } from './util.mjs';

/** Merges the resolver maps of every area. */
function allResolvers() {
  /** @type {import('./schema.mjs').ResolverMap} */
  const out = {};
  for (const m of [sessionResolvers, callResolvers, caseResolvers, orgResolvers, profileResolvers]) {
    for (const [type, fields] of Object.entries(m)) out[type] = { ...(out[type] ?? {}), ...fields };
  }
  return out;
}

/** Document text -> name, from the contract list the desktop client is built against. */
function contractNames() {
  /** @type {Map<string, string>} */
  const map = new Map();
  try {
    const list = JSON.parse(fs.readFileSync(new URL('../contract/operations.json', import.meta.url), 'utf8'));
    for (const o of list) map.set(o.document, o.name);
  } catch {
    // no contract list: faults can still name operations and fields
  }
  return map;
}

/**
 * Variables as the request log keeps them: passwords are blanked out.
 * @param {unknown} v @param {string} [key]
 * @returns {unknown}
 */
export function redact(v, key = '') {
  if (/password/i.test(key) || key === 'p') return '[redacted]';
  if (Array.isArray(v)) return v.map((x) => redact(x));
  if (v && typeof v === 'object') return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, redact(x, k)]));
  return v;
}

/** Distinct documents whose parse and validation are kept (the client sends a few dozen). */
const MAX_KEPT_DOCUMENTS = 1000;

/** @param {readonly GraphQLError[]} errors @param {string} code */
function formatErrors(errors, code) {
  return errors.map((e) => {
    const json = /** @type {any} */ (e.toJSON());
    const orig = /** @type {any} */ (e.originalError);
    if (orig && !(orig instanceof GraphQLError) && !json.extensions?.code) {
      // an unexpected fault inside a resolver: the message stays, the code says what it is
      json.extensions = { code: 'INTERNAL_SERVER_ERROR' };
    }
    json.extensions = { code, ...(json.extensions ?? {}) };
    return json;
  });
}

export class Gateway {
  /**
   * @param {import('./world.mjs').World} world
   * @param {import('./faults.mjs').Faults} faults
   * @param {import('./faults.mjs').RequestLog} log
   * @param {{onPresence?: (attorneyId: string, state: string) => void, log?: (line: string) => void}} hooks
   */
  constructor(world, faults, log, hooks = {}) {
    this.world = world;
    this.faults = faults;
    this.log = log;
    this.hooks = hooks;
    this.resolvers = allResolvers();
    this.contract = contractNames();
    /** @type {Set<string>} */
    this.disabled = new Set();
    this.schema = buildSchema(this.resolvers);
    /**
     * Parsed documents and their validation against the schema they were checked with: the
     * client sends the same few documents thousands of times (a context read per log row).
     * @type {Map<string, {doc?: import('graphql').DocumentNode, parseError?: GraphQLError,
     *   schema?: import('graphql').GraphQLSchema, invalid?: readonly GraphQLError[]}>}
     */
    this.documents = new Map();
  }

  /** @param {string} text */
  document(text) {
    let entry = this.documents.get(text);
    if (!entry) {
      if (this.documents.size >= MAX_KEPT_DOCUMENTS) this.documents.clear();
      entry = {};
      try {
        entry.doc = parse(text);
      } catch (e) {
        entry.parseError = /** @type {GraphQLError} */ (e);
      }
      this.documents.set(text, entry);
    }
    return entry;
  }

  /** Validation errors of a parsed document against the current schema. @param {{doc?: import('graphql').DocumentNode, schema?: import('graphql').GraphQLSchema, invalid?: readonly GraphQLError[]}} entry */
  validation(entry) {
    if (entry.schema !== this.schema || !entry.invalid) {
      entry.invalid = validate(this.schema, /** @type {import('graphql').DocumentNode} */ (entry.doc));
      entry.schema = this.schema;
    }
    return entry.invalid;
  }

  /** Switches schema fields off ("Type.field"), or all back on with an empty list. @param {Iterable<string>} fields */
  setDisabled(fields) {
    this.disabled = new Set(fields);
    this.schema = buildSchema(this.resolvers, this.disabled);
  }

  /** @param {import('node:http').IncomingMessage} req @param {import('node:http').ServerResponse} res */
  async handle(req, res) {
    if (req.method !== 'POST') {
      return sendJson(res, 405, { errors: [{ message: 'the gateway takes POST requests only', extensions: { code: 'METHOD_NOT_ALLOWED' } }] }, { Allow: 'POST' });
    }
    const body = parseJson(await readBody(req));
    /** @type {import('./auth.mjs').AuthResult | undefined} */
    let authResult;
    const authOnce = () => (authResult ??= this.world.auth.authenticate(req.headers.authorization));
    const subjectOf = () => { const a = authOnce(); return a.ok ? a.user.id : a.user?.id ?? null; };
    if (!body || typeof body !== 'object' || typeof body.query !== 'string') {
      this.log.add({ kind: 'graphql', method: 'POST', path: '/query', operationName: null, operation: null, fields: [], variables: null, subject: subjectOf() });
      return sendJson(res, 400, { errors: [{ message: 'the request body must be a JSON object with a "query" string', extensions: { code: 'BAD_REQUEST' } }] });
    }
    const operationName = typeof body.operationName === 'string' ? body.operationName : undefined;
    const variables = body.variables && typeof body.variables === 'object' ? body.variables : undefined;
    const contractName = this.contract.get(body.query) ?? null;
    const parsed = this.document(body.query);
    const { doc, parseError } = parsed;
    const op = doc ? getOperationAST(doc, operationName) : null;
    const fields = op ? op.selectionSet.selections.flatMap((s) => (s.kind === Kind.FIELD ? [s.name.value] : [])) : [];
    const entry = this.log.add({
      kind: 'graphql', method: 'POST', path: '/query', operationName: op?.name?.value ?? null, operation: contractName,
      fields, variables: variables ? redact(variables) : null, subject: subjectOf(),
    });
    const fault = this.faults.take({ names: [op?.name?.value, contractName, ...fields] });
    if (fault) {
      entry.fault = fault.action;
      if (await applyFault(fault, req, res, true)) return;
    }
    if (parseError || !doc) return sendJson(res, 422, { errors: formatErrors([/** @type {GraphQLError} */ (parseError)], 'GRAPHQL_PARSE_FAILED') });
    const invalid = this.validation(parsed);
    if (invalid.length) return sendJson(res, 422, { errors: formatErrors(invalid, 'GRAPHQL_VALIDATION_FAILED') });
    const contextValue = {
      world: this.world, authResult: authOnce, onPresence: this.hooks.onPresence, log: this.hooks.log,
      // the port this request came in on: addresses handed out are built from it, never from the Host header
      localPort: req.socket.localPort ?? this.world.config.port,
    };
    let result;
    try {
      result = await execute({ schema: this.schema, document: doc, variableValues: variables, operationName, contextValue });
    } catch (e) {
      return sendJson(res, 400, { errors: [{ message: /** @type {Error} */ (e).message, extensions: { code: 'BAD_REQUEST' } }] });
    }
    if (result.errors && !('data' in result && result.data !== undefined)) {
      // variables that do not fit their declared types
      return sendJson(res, 200, { errors: formatErrors(result.errors, 'BAD_USER_INPUT') });
    }
    const out = /** @type {any} */ ({ data: result.data ?? null });
    if (result.errors?.length) out.errors = formatErrors(result.errors, 'INTERNAL_SERVER_ERROR');
    // a missing or bad bearer is refused at the HTTP level too, with the GraphQL error as the body
    const refused = result.errors?.some((e) => /** @type {any} */ (e.originalError)?.[BEARER_REFUSED]);
    if (refused) return sendJson(res, 401, out, { 'WWW-Authenticate': 'Bearer' });
    return sendJson(res, 200, out);
  }
}
