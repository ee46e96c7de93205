#!/usr/bin/env node
// @ts-check
// Quorvel devstack: the stand-in for the gateway (POST /query), the comms
// service (/api/..., /ws/attorney-chat), the update feed (/feed/...) and the
// photo storage (/storage/...), on one loopback port.
import http from 'node:http';
import crypto from 'node:crypto';
import { fileURLToPath } from 'node:url';
import { World } from './lib/world.mjs';
import { Gateway } from './lib/gateway.mjs';
import { Faults, RequestLog, applyFault } from './lib/faults.mjs';
import { Chat } from './lib/chat.mjs';
import { Comms } from './lib/comms.mjs';
import { Feed, loadReleaseKey } from './lib/feed.mjs';
import { Simulator } from './lib/simulator.mjs';
import { Control } from './lib/control.mjs';
import { handleStorage } from './lib/storage.mjs';
import { Rtc, roomIdOf } from './lib/rtc.mjs';
import { Members } from './lib/members.mjs';
import { Voice } from './lib/voice.mjs';
import { serveSim } from './lib/sim.mjs';
import { endCallByMember } from './lib/calls.mjs';
import { sendJson } from './lib/http.mjs';
import { STAFF, DEMO_DOMAIN, DEMO_PASSWORD_ENV, QUEUE_ID, demoPassword } from './seed.mjs';

export const HOST = '127.0.0.1';

const FLAGS = {
  '--port': 'port', '--token-ttl': 'tokenTtl', '--refresh-ttl': 'refreshTtl', '--ring-every': 'ringEvery',
  '--ring-timeout': 'ringTimeout', '--presence-ttl': 'presenceTtl', '--ws-ping': 'wsPing', '--chat-reply-ms': 'chatReplyMs',
  '--rtc-away': 'rtcAway', '--rtc-ping': 'rtcPing',
};

/**
 * @typedef {{port?: number, tokenTtl?: number, refreshTtl?: number, ringEvery?: number, ringTimeout?: number,
 *   presenceTtl?: number, wsPing?: number, chatReplyMs?: number, rtcAway?: number, rtcPing?: number, control?: boolean,
 *   quiet?: boolean, memberBrowser?: boolean, env?: NodeJS.ProcessEnv}} Options
 * `rtcAway`, `rtcPing`: seconds (fractions allowed); `memberBrowser: false` never starts the member's browser.
 */

/**
 * @param {string[]} argv
 * @returns {Options}
 */
export function parseArgs(argv) {
  /** @type {Record<string, any>} */
  const o = {};
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const [flag, inline] = a.includes('=') ? a.split(/=(.*)/s) : [a, undefined];
    if (flag === '--control') { o.control = true; continue; }
    if (flag === '--quiet') { o.quiet = true; continue; }
    if (flag === '--help' || flag === '-h') { o.help = true; continue; }
    const key = /** @type {Record<string, string>} */ (FLAGS)[flag];
    if (!key) throw new Error(`unknown flag ${a}`);
    const v = inline ?? argv[++i];
    const n = Number(v);
    if (v === undefined || !Number.isFinite(n) || n < 0) throw new Error(`${flag} needs a number of 0 or more`);
    o[key] = n;
  }
  return o;
}

/**
 * The signing key: DEVSTACK_JWT_SECRET when set, else fresh random bytes for this run.
 * @param {NodeJS.ProcessEnv} env
 */
function signingKey(env) {
  const s = env.DEVSTACK_JWT_SECRET;
  if (s) {
    if (s.length < 16) throw new Error('DEVSTACK_JWT_SECRET must be at least 16 characters');
    return { secret: Buffer.from(s, 'utf8'), fromEnv: true };
  }
  return { secret: crypto.randomBytes(32), fromEnv: false };
}

/**
 * Starts the stand-in. Resolves once it listens.
 * @param {Options} [opts]
 */
export async function startDevstack(opts = {}) {
  const env = opts.env ?? process.env;
  const key = signingKey(env);
  /** @type {import('./lib/world.mjs').Config} */
  const config = {
    port: opts.port ?? 0, host: HOST, tokenTtl: opts.tokenTtl || 900, refreshTtl: opts.refreshTtl || 7 * 24 * 3600,
    ringEvery: opts.ringEvery ?? 45, ringTimeout: opts.ringTimeout ?? 30, presenceTtl: opts.presenceTtl || 120,
    wsPing: opts.wsPing || 25, chatReplyMs: opts.chatReplyMs ?? 1500, control: Boolean(opts.control), secret: key.secret, secretFromEnv: key.fromEnv,
    password: demoPassword(env), quiet: Boolean(opts.quiet),
  };
  const say = (/** @type {string} */ line) => { if (!config.quiet) process.stderr.write(`${line}\n`); };
  const world = new World(config);
  const faults = new Faults();
  const log = new RequestLog();
  const sim = new Simulator(world, say);
  const gateway = new Gateway(world, faults, log, {
    log: (line) => process.stderr.write(`${line}\n`),
    onPresence: (id, state) => { if (state === 'online') say(`devstack: attorney ${world.attorneyName(id) || id} is online`); },
  });
  if (world.state.countries.length < 100) say('devstack: iso-codes tables missing: the profile form offers a short built-in list of countries and languages');
  const chat = new Chat(world);
  const release = loadReleaseKey(env);
  if (!release.key) process.stderr.write(`devstack: no release key at ${release.file}: update manifests are published unsigned\n`);
  const feed = new Feed({ key: release.key });
  const rtc = new Rtc(world, {
    awayMs: (opts.rtcAway ?? 30) * 1000, pingMs: (opts.rtcPing || 10) * 1000,
    // the member hanging up in the room ends the call
    onMemberLeave: (roomId) => {
      const call = world.state.calls.by('videoRoomId', roomId)[0];
      if (endCallByMember(world, call)) say(`devstack: the member left call ${call.id}`);
    },
  });
  world.events.on('reset', () => rtc.clear());
  const members = new Members(world, rtc, {
    enabled: opts.memberBrowser ?? true, env, say, warn: (line) => process.stderr.write(`${line}\n`),
  });
  const voice = new Voice(world, { members, say });
  const comms = new Comms(world, chat, voice);
  const control = config.control ? new Control({ world, faults, log, gateway, chat, feed, sim, rtc, members, voice }) : null;

  const server = http.createServer(async (req, res) => {
    try {
      const url = new URL(req.url ?? '/', `http://${HOST}`);
      const path = url.pathname;
      if (path === '/query') return await gateway.handle(req, res);
      if (path === '/__control' || path.startsWith('/__control/')) {
        if (!control) return sendJson(res, 404, { error: 'not found' });
        return await control.handle(req, res, url);
      }
      if (path === '/healthz') return sendJson(res, 200, { ok: true });
      if (path.startsWith('/sim/')) return serveSim(req, res, path);
      const auth = world.auth.authenticate(req.headers.authorization);
      const isApi = path.startsWith('/api/');
      const fault = faults.take({ path });
      log.add({ kind: 'rest', method: req.method ?? 'GET', path, subject: auth.ok ? auth.user.id : auth.user?.id ?? null, ...(fault ? { fault: fault.action } : {}) });
      if (fault && (await applyFault(fault, req, res, false))) return;
      if (isApi) return await comms.handle(req, res, url, auth);
      if (path.startsWith('/feed/')) return feed.handle(req, res, url);
      if (await handleStorage(world, req, res, url)) return;
      return sendJson(res, 404, { error: 'not found' });
    } catch (e) {
      if (!res.headersSent) sendJson(res, 500, { error: `internal error: ${/** @type {Error} */ (e).message}` });
      else res.destroy();
    }
  });
  server.on('upgrade', async (req, socket, head) => {
    socket.on('error', () => {});
    let url;
    try {
      url = new URL(req.url ?? '/', `http://${HOST}`);
    } catch {
      socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n');
      return;
    }
    const roomId = roomIdOf(url.pathname);
    if (roomId) return rtc.upgrade(req, socket, head, roomId);
    if (voice.upgrade(req, socket, head, url)) return;
    if (url.pathname !== '/ws/attorney-chat') {
      socket.end('HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n');
      return;
    }
    const fault = faults.take({ path: url.pathname });
    if (fault?.action === 'delay') await new Promise((r) => setTimeout(r, fault.delayMs ?? 1000));
    else if (fault?.action === 'stall') return chat.hold(socket);
    else if (fault && fault.action !== 'close') {
      if (fault.action === 'reset') socket.destroy();
      else socket.end(`HTTP/1.1 ${fault.status ?? 503} Injected\r\nConnection: close\r\n\r\n`);
      return;
    }
    chat.upgrade(req, socket, head, url, (e) => log.add(e), fault ? { closeAtOnce: fault.status ?? 1011 } : {});
  });
  server.on('clientError', (_err, socket) => socket.destroy());

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(config.port, HOST, () => resolve(undefined));
  });
  const addr = /** @type {import('node:net').AddressInfo} */ (server.address());
  config.port = addr.port;
  world.baseUrl = `http://${HOST}:${addr.port}`;
  return {
    url: world.baseUrl, port: addr.port, world, faults, log, gateway, chat, feed, sim, rtc, members, voice, config,
    /** Stops timers, sockets, the member's browser and the listener. */
    async close() {
      sim.stop();
      voice.close();
      await members.close();
      rtc.close();
      chat.close();
      server.closeAllConnections?.();
      await new Promise((r) => server.close(() => r(undefined)));
    },
  };
}

/** The demo credentials, one line each. @param {string} password */
export function credentialLines(password) {
  return STAFF.map((s) => `devstack: login ${s.key}@${DEMO_DOMAIN} ${s.hasPassword ? `password ${password}` : '(no password: sign in with an emailed code)'} - ${s.note}`);
}

async function main() {
  let opts;
  try {
    opts = parseArgs(process.argv.slice(2));
  } catch (e) {
    process.stderr.write(`devstack: ${/** @type {Error} */ (e).message}\n`);
    process.exit(2);
  }
  if (/** @type {any} */ (opts).help) {
    process.stdout.write('usage: node server.mjs [--port N] [--token-ttl S] [--refresh-ttl S] [--ring-every S] [--ring-timeout S] [--presence-ttl S] [--ws-ping S] [--chat-reply-ms MS] [--rtc-away S] [--rtc-ping S] [--control] [--quiet]\n');
    return;
  }
  const ds = await startDevstack(opts);
  process.stdout.write(`devstack: ${ds.url}\n`);
  if (!ds.config.quiet) {
    for (const line of credentialLines(ds.config.password)) process.stderr.write(`${line}\n`);
    process.stderr.write(`devstack: demo password from ${DEMO_PASSWORD_ENV}${process.env[DEMO_PASSWORD_ENV] ? '' : ' (unset: default used)'}; signing key ${ds.config.secretFromEnv ? 'from DEVSTACK_JWT_SECRET' : 'random for this run'}\n`);
    process.stderr.write(`devstack: queue id ${QUEUE_ID}; members call every ${ds.config.ringEvery || 'never'}${ds.config.ringEvery ? ' s' : ''}; control API ${ds.config.control ? 'on' : 'off'}\n`);
  }
  let stopping = false;
  const stop = () => {
    if (stopping) return;
    stopping = true;
    ds.close().finally(() => process.exit(0));
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) main();
