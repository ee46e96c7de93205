// @ts-check
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { start } from './helpers.mjs';

describe('the gateway answers bad requests like a GraphQL server', () => {
  /** @type {Awaited<ReturnType<typeof start>>} */
  let t;
  /** @type {string} */
  let token;
  before(async () => {
    t = await start();
    token = (await t.login('alice')).accessToken;
  });
  after(() => t.close());

  test('malformed bodies and documents get errors with codes, and the server keeps serving', async () => {
    /** @type {[string, string | undefined, number, RegExp, string][]} body, method, status, message, code */
    const cases = [
      ['{not json', 'POST', 400, /JSON object with a "query"/, 'BAD_REQUEST'],
      [JSON.stringify({ query: 42 }), 'POST', 400, /"query" string/, 'BAD_REQUEST'],
      [JSON.stringify({ query: 'query { countries { id ' }), 'POST', 422, /Syntax Error/, 'GRAPHQL_PARSE_FAILED'],
      [JSON.stringify({ query: 'query { countries { id flag } }' }), 'POST', 422, /^Cannot query field "flag" on type "Country"/, 'GRAPHQL_VALIDATION_FAILED'],
      [JSON.stringify({ query: 'query($id: ID!) { user(id: $id) { id } }', variables: { id: { x: 1 } } }), 'POST', 200, /Variable "\$id" got invalid value/, 'BAD_USER_INPUT'],
      [JSON.stringify({ query: 'query($id: ID!) { user(id: $id) { id } }' }), 'POST', 200, /Variable "\$id" of required type "ID!" was not provided/, 'BAD_USER_INPUT'],
      [JSON.stringify({ query: 'query A { countries { id } } query B { countries { id } }' }), 'POST', 200, /operation name/i, 'BAD_USER_INPUT'],
      ['', 'GET', 405, /POST/, 'METHOD_NOT_ALLOWED'],
    ];
    for (const [body, method, status, message, code] of cases) {
      const res = await fetch(`${t.base}/query`, {
        method, headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` }, body: method === 'GET' ? undefined : body,
      });
      const json = await res.json();
      assert.equal(res.status, status, body);
      assert.match(json.errors[0].message, message, body);
      assert.equal(json.errors[0].extensions.code, code, body);
    }
    assert.ok((await t.op('countries', undefined, token)).body.data.countries.length > 0);
  });

  test('an authenticated field without a token is refused, a public one is not', async () => {
    const r = await t.op('mySessionStatus');
    assert.deepEqual(r.body.errors[0].extensions, { code: 'UNAUTHENTICATED' });
    assert.equal(r.body.errors[0].message, 'missing token');
    assert.equal((await t.op('requestLoginOtp', { email: 'someone@example.test' })).body.data.requestLoginOtp.sent, true);
  });
});

test('the server started as a program prints one line and hides the control API without --control', async () => {
  const child = spawn(process.execPath, ['server.mjs', '--port', '0', '--ring-every', '0', '--quiet'], {
    cwd: new URL('..', import.meta.url), stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, DEVSTACK_JWT_SECRET: '' },
  });
  try {
    const line = await new Promise((resolve, reject) => {
      let out = '';
      child.stdout.on('data', (d) => {
        out += d;
        if (out.includes('\n')) resolve(out);
      });
      child.once('exit', (c) => reject(new Error(`exited with ${c}`)));
    });
    assert.match(String(line), /^devstack: http:\/\/127\.0\.0\.1:\d+\n$/);
    const base = String(line).trim().slice('devstack: '.length);
    assert.equal((await fetch(`${base}/__control/users`)).status, 404);
    assert.equal((await fetch(`${base}/healthz`)).status, 200);
  } finally {
    child.kill('SIGTERM');
  }
});
