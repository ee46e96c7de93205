#!/usr/bin/env node
// @ts-check
// Validates a JSON array of {name, document} against the stand-in's gateway
// schema. Exits 0 when every document is valid, 1 listing every invalid one,
// 2 when the file itself cannot be read.
import fs from 'node:fs';
import { parse, validate } from 'graphql';
import { buildSchema } from '../lib/schema.mjs';

/**
 * @param {unknown} list
 * @returns {{name: string, errors: string[]}[]} one entry per invalid document
 */
export function checkOperations(list) {
  if (!Array.isArray(list)) return [{ name: '(file)', errors: ['expected a JSON array of {name, document}'] }];
  const schema = buildSchema();
  /** @type {{name: string, errors: string[]}[]} */
  const bad = [];
  list.forEach((item, i) => {
    const name = item && typeof item.name === 'string' && item.name ? item.name : `#${i}`;
    if (!item || typeof item.document !== 'string') {
      bad.push({ name, errors: ['document must be a string'] });
      return;
    }
    try {
      const errors = validate(schema, parse(item.document));
      if (errors.length) bad.push({ name, errors: errors.map((e) => e.message) });
    } catch (e) {
      bad.push({ name, errors: [/** @type {Error} */ (e).message] });
    }
  });
  return bad;
}

const isMain = process.argv[1] && new URL(import.meta.url).pathname === fs.realpathSync(process.argv[1]);
if (isMain) {
  const file = process.argv[2];
  if (!file) {
    console.error('usage: node contract/validate.mjs FILE.json');
    process.exit(2);
  }
  let list;
  try {
    list = JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (e) {
    console.error(`cannot read ${file}: ${/** @type {Error} */ (e).message}`);
    process.exit(2);
  }
  const bad = checkOperations(list);
  const total = Array.isArray(list) ? list.length : 0;
  if (bad.length) {
    for (const b of bad) console.error(`INVALID ${b.name}:\n  ${b.errors.join('\n  ')}`);
    console.error(`${bad.length} of ${total} documents invalid`);
    process.exit(1);
  }
  console.log(`all ${total} documents valid`);
}
