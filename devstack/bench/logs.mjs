// @ts-check
// Hand-run measurement of the stand-in with its year of history: how long the seed takes to
// build, and how long the log lists and the per-row context reads the client makes take over
// HTTP. Prints medians; asserts nothing. Run: node bench/logs.mjs
import os from 'node:os';
import { buildSeed } from '../seed.mjs';
import { start } from '../test/helpers.mjs';

/** @param {number[]} xs */
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
/** @template T @param {() => Promise<T>} fn @param {number} runs */
async function timed(fn, runs) {
  const ms = [];
  let last;
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    last = await fn();
    ms.push(performance.now() - t0);
  }
  return { ms: median(ms), last };
}

const builds = [];
for (let i = 0; i < 5; i++) {
  const t0 = performance.now();
  buildSeed({ now: Date.now(), setPassword: () => {}, password: 'x' });
  builds.push(performance.now() - t0);
}
console.log(`load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}, ${os.cpus().length} cores`);
console.log(`seed build: first ${builds[0].toFixed(0)} ms, median of the next four ${median(builds.slice(1)).toFixed(0)} ms`);

const t = await start();
try {
  const users = await t.users();
  const alice = users.find((u) => u.key === 'alice');
  const s = await t.login('alice');
  const orgIds = (await t.op('partnerAttorneysByOrganization', { orgId: alice.organizationId }, s.accessToken)).body.data.partnerAttorneysByOrganization.map((/** @type {any} */ p) => p.id);
  /** @type {[string, string, Record<string, unknown>, string][]} */
  const lists = [
    ['commsSharedMissedCalls limit 2000', 'sharedMissedCalls', { limit: 2000, offset: 0 }, 'commsSharedMissedCalls'],
    ['commsSharedMissedCalls limit 10000', 'sharedMissedCalls', { limit: 10_000, offset: 0 }, 'commsSharedMissedCalls'],
    ['commsCallsAssignedToAttorney (My Calls) limit 500', 'myCallHistory', { attorneyId: alice.attorneyId, limit: 500, offset: 0 }, 'commsCallsAssignedToAttorney'],
    ['commsCallsAssignedToAttorney (My Calls) limit 2000', 'myCallHistory', { attorneyId: alice.attorneyId, limit: 2000, offset: 0 }, 'commsCallsAssignedToAttorney'],
    ['commsCallsAssignedToAttorneys (global log) limit 2000', 'globalIncidentLog', { ids: orgIds, limit: 2000, offset: 0 }, 'commsCallsAssignedToAttorneys'],
    ['commsMissedCallsForAttorney limit 2000', 'ownMissedCallsForCancelLog', { attorneyId: alice.attorneyId, limit: 2000, offset: 0 }, 'commsMissedCallsForAttorney'],
    ['commsCallbacksByAttorney limit 500', 'callbackHistoryWithDialStatus', { attorneyId: alice.attorneyId, limit: 500, offset: 0 }, 'commsCallbacksByAttorney'],
  ];
  for (const [label, name, vars, field] of lists) {
    const r = await timed(() => t.op(name, vars, s.accessToken), 7);
    console.log(`${label}: ${r.ms.toFixed(1)} ms for ${r.last.body.data[field].length} rows`);
  }

  // the context reads the client makes per row, 12 at a time, for the answered calls of the global log
  const rows = (await t.op('globalIncidentLog', { ids: orgIds, limit: 2000, offset: 0 }, s.accessToken)).body.data.commsCallsAssignedToAttorneys;
  /** @param {(row: any) => Promise<unknown>} read */
  const perRow = async (read) => {
    const queue = [...rows];
    const t0 = performance.now();
    await Promise.all(Array.from({ length: 12 }, async () => { for (let r = queue.shift(); r; r = queue.shift()) await read(r); }));
    return (performance.now() - t0);
  };
  const ctx = await perRow((r) => t.rest(`/api/calls/context?callId=${r.id}`, { token: s.accessToken }));
  console.log(`GET /api/calls/context x ${rows.length}, 12 at a time: ${ctx.toFixed(0)} ms (${(ctx / rows.length).toFixed(2)} ms each)`);
  const withCase = rows.filter((/** @type {any} */ r) => r.caseId);
  const details = await perRow(async (r) => {
    if (!r.caseId) return;
    await t.op('case', { id: r.caseId }, s.accessToken);
    await t.op('caseIncidentTypeCode', { id: r.caseId }, s.accessToken);
    await t.op('caseIncidentForm', { caseID: r.caseId, callID: r.id }, s.accessToken);
  });
  console.log(`case + incident type + form answers x ${withCase.length}, 12 at a time: ${details.toFixed(0)} ms (${(details / withCase.length / 3).toFixed(2)} ms a request)`);
} finally {
  await t.close();
}
