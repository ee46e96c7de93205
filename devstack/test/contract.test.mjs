// @ts-check
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { checkOperations } from '../contract/validate.mjs';
import { OPERATIONS, LATER_OPERATIONS } from './helpers.mjs';

const VALIDATE = new URL('../contract/validate.mjs', import.meta.url).pathname;

test('every operation the client sends validates against the schema, under a unique name', () => {
  assert.deepEqual(checkOperations(OPERATIONS), []);
  assert.equal(new Set(OPERATIONS.map((o) => o.name)).size, OPERATIONS.length);
});

test('the later documents the tests use validate too, and none is already in the contract', () => {
  assert.deepEqual(checkOperations(LATER_OPERATIONS), []);
  const inContract = new Set(OPERATIONS.flatMap((o) => [o.name, o.document]));
  const stale = LATER_OPERATIONS.filter((o) => inContract.has(o.name) || inContract.has(o.document)).map((o) => o.name);
  assert.deepEqual(stale, [], 'now generated into the contract: drop them from test/fixtures/later-operations.json');
});

test('the contract check lists every invalid document and exits non-zero', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'devstack-contract-'));
  const run = (/** @type {unknown} */ list) => {
    const file = path.join(dir, 'ops.json');
    fs.writeFileSync(file, JSON.stringify(list));
    return spawnSync(process.execPath, [VALIDATE, file], { encoding: 'utf8' });
  };
  try {
    const ok = run(OPERATIONS.slice(0, 3));
    assert.equal(ok.status, 0, ok.stderr);
    const bad = run([
      OPERATIONS[0],
      { name: 'unknownField', document: 'query { mySessionStatus { status flavour } }' },
      { name: 'wrongVariableType', document: 'query($id:Int!){ user(id:$id){ id } }' },
      { name: 'syntax', document: 'query {' },
      { name: 'notAString', document: 7 },
    ]);
    assert.equal(bad.status, 1);
    for (const n of ['unknownField', 'wrongVariableType', 'syntax', 'notAString']) assert.match(bad.stderr, new RegExp(`INVALID ${n}:`));
    assert.doesNotMatch(bad.stderr, new RegExp(`INVALID ${OPERATIONS[0].name}:`));
    assert.match(bad.stderr, /4 of 5 documents invalid/);
    assert.equal(run({ not: 'a list' }).status, 1);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
