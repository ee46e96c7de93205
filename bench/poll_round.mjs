// @ts-check
// What staying online costs the back end: the CPU and wall time of the front end's polling
// round (assignments, waiting calls, presence heartbeat) against the stand-in services, then
// the process's CPU use while it idles online with only the heartbeat. Run by hand; prints
// numbers and asserts nothing.
//   node bench/poll_round.mjs [--rounds 300] [--idle-seconds 300]
// QRV_EXECUTABLE names another build of the client (an older commit, for before/after).
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { parseArgs } from 'node:util';
import {
  callBridge,
  demoPassword,
  executable,
  sleep,
  startBridge,
  startDevstack,
} from '../e2e/support.mjs';

const { values } = parseArgs({
  options: {
    rounds: { type: 'string', default: '300' },
    'idle-seconds': { type: 'string', default: '300' },
  },
});
const rounds = Number(values.rounds);
const idleSeconds = Number(values['idle-seconds']);
const heartbeatMs = 30_000;
const warmUpRounds = 20;
const queueId = '74eea6a3-695d-5414-a406-7e1bac374eb2';

const clockTicks = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

/** User plus system CPU seconds of a process so far, every thread included. @param {number} pid */
function cpuSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  // the fields after the command name, which is in brackets and may hold spaces
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const utime = Number(fields[11]);
  const stime = Number(fields[12]);
  return (utime + stime) / clockTicks;
}

/** @param {number[]} xs @param {number} q */
function quantile(xs, q) {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

const devstack = await startDevstack();
const bridge = await startBridge(devstack.clientEnv);
const pid = /** @type {number} */ (bridge.child.pid);
try {
  /** @param {string} method @param {unknown[]} args */
  const call = async (method, ...args) => {
    const { status, body } = await callBridge(bridge, method, args);
    if (status !== 200 || 'error' in body) throw new Error(`${method}: ${status} ${JSON.stringify(body)}`);
    return body.result;
  };
  await call('LoginAttorney', 'alice@demo.quorvel.test', demoPassword);
  const presenceId = await call('UpsertAttorneyPresence', '', 'online');
  await call('JoinAttorneyQueue', queueId, 'attorney', 1);

  const round = async () => {
    await call('PollAssignments', '');
    await call('WaitingCalls');
    await call('UpsertAttorneyPresence', presenceId, 'online');
  };
  for (let i = 0; i < warmUpRounds; i++) await round();

  /** @type {number[]} */
  const wall = [];
  const cpuBefore = cpuSeconds(pid);
  for (let i = 0; i < rounds; i++) {
    const t0 = performance.now();
    await round();
    wall.push(performance.now() - t0);
  }
  const cpu = cpuSeconds(pid) - cpuBefore;
  console.log(`binary: ${executable}`);
  console.log(
    `polling rounds (PollAssignments, WaitingCalls, presence heartbeat), ${rounds} after ${warmUpRounds} to warm up:`,
  );
  console.log(
    `  back-end CPU (user+sys, ${clockTicks} ticks/s): ${((cpu / rounds) * 1e3).toFixed(2)} ms per round, ` +
      `${((cpu / rounds / 3) * 1e3).toFixed(2)} ms per call (${(cpu * 1e3).toFixed(0)} ms in all)`,
  );
  console.log(
    `  wall per round: p50 ${quantile(wall, 0.5).toFixed(2)} ms, p95 ${quantile(wall, 0.95).toFixed(2)} ms`,
  );

  // Idle online: the heartbeat the front end keeps up, nothing else.
  let heartbeats = 0;
  const idleStart = performance.now();
  const idleCpuBefore = cpuSeconds(pid);
  const idleEnd = idleStart + idleSeconds * 1000;
  while (performance.now() < idleEnd) {
    await sleep(Math.min(heartbeatMs, idleEnd - performance.now()));
    if (performance.now() >= idleEnd) break;
    await call('UpsertAttorneyPresence', presenceId, 'online');
    heartbeats++;
  }
  const idleCpu = cpuSeconds(pid) - idleCpuBefore;
  const idleWall = (performance.now() - idleStart) / 1e3;
  console.log(`idle online for ${idleWall.toFixed(0)} s with ${heartbeats} heartbeats (one per ${heartbeatMs / 1e3} s):`);
  console.log(
    `  back-end CPU ${(idleCpu * 1e3).toFixed(0)} ms, ${((idleCpu / idleWall) * 100).toFixed(3)} % of one core`,
  );
} finally {
  await bridge.stop();
  await devstack.stop();
}
