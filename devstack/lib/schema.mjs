// @ts-check
// Builds the gateway schema from schema.graphql, attaches the resolvers and
// lets the control API switch single fields off (queries that use a switched
// off field then fail validation with graphql's own "Cannot query field" error).
import fs from 'node:fs';
import { buildASTSchema, parse, Kind } from 'graphql';

const SDL_PATH = new URL('./schema.graphql', import.meta.url);

/** @type {import('graphql').DocumentNode | undefined} */
let sdlDocument;

/** @returns {import('graphql').DocumentNode} */
export function schemaDocument() {
  if (!sdlDocument) sdlDocument = parse(fs.readFileSync(SDL_PATH, 'utf8'));
  return sdlDocument;
}

/**
 * @typedef {(source: any, args: any, ctx: any, info: import('graphql').GraphQLResolveInfo) => any} Resolver
 * @typedef {Record<string, Record<string, Resolver>>} ResolverMap  type name -> field name -> resolver
 */

/**
 * Builds an executable schema.
 * @param {ResolverMap} [resolvers]
 * @param {Iterable<string>} [disabled] "Type.field" names to leave out
 * @returns {import('graphql').GraphQLSchema}
 */
export function buildSchema(resolvers = {}, disabled = []) {
  const off = new Set(disabled);
  const doc = schemaDocument();
  /** @type {import('graphql').DocumentNode} */
  const filtered = off.size === 0 ? doc : {
    ...doc,
    definitions: doc.definitions.map((def) => {
      if (def.kind !== Kind.OBJECT_TYPE_DEFINITION || !def.fields) return def;
      const typeName = def.name.value;
      return { ...def, fields: def.fields.filter((f) => !off.has(`${typeName}.${f.name.value}`)) };
    }),
  };
  const schema = buildASTSchema(filtered);
  for (const [typeName, fields] of Object.entries(resolvers)) {
    const type = schema.getType(typeName);
    if (!type || !('getFields' in type)) throw new Error(`resolver for unknown type ${typeName}`);
    const typeFields = /** @type {import('graphql').GraphQLObjectType} */ (type).getFields();
    for (const [fieldName, fn] of Object.entries(fields)) {
      const field = typeFields[fieldName];
      if (field) field.resolve = fn;
      else if (!off.has(`${typeName}.${fieldName}`)) throw new Error(`resolver for unknown field ${typeName}.${fieldName}`);
    }
  }
  return schema;
}

/**
 * Lists every "Type.field" of the object types, for the control API's checks.
 * @returns {Set<string>}
 */
export function knownFields() {
  const out = new Set();
  for (const def of schemaDocument().definitions) {
    if (def.kind === Kind.OBJECT_TYPE_DEFINITION) {
      for (const f of def.fields ?? []) out.add(`${def.name.value}.${f.name.value}`);
    }
  }
  return out;
}
