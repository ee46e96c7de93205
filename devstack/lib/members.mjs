// @ts-check
// The simulated members' side of the video and of call-backs: one headless
// Chromium, started on first need, with one tab per call in progress running
// the member page (sim/member.html) against the call's signalling room, and
// one tab per answered call-back running the member's phone (sim/voice.html).
// Without Chromium the stand-in works as before, just without a member in the
// room or on the line.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import crypto from 'node:crypto';
import { spawn } from 'node:child_process';
import { signJwt } from './jwt.mjs';
import { rtcUrl } from './rtc.mjs';

export const DEFAULT_CHROMIUM = '/usr/bin/chromium';
/** How long a member page's room token lives: longer than any demo call. */
const MEMBER_TOKEN_TTL_S = 4 * 3600;
const LAUNCH_TIMEOUT_MS = 20_000;
const STOP_GRACE_MS = 3000;
const LEAVE_WAIT_MS = 2000;

const FLAGS = [
  '--headless=new', '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
  '--allow-loopback-in-peer-connection', '--autoplay-policy=no-user-gesture-required',
  '--no-first-run', '--no-default-browser-check',
];

/**
 * The room token of a call's member, for the member page.
 * @param {import('./world.mjs').World} world @param {any} call
 */
export function memberToken(world, call) {
  const iat = Math.floor(world.now() / 1000);
  return signJwt({ room: call.videoRoomId, role: 'member', sub: call.fromUserId, iat, exp: iat + MEMBER_TOKEN_TTL_S, nonce: crypto.randomUUID() }, world.config.secret);
}

/**
 * Why no member browser runs, or null when one may.
 * @param {NodeJS.ProcessEnv} env @param {string} bin
 */
function unavailable(env, bin) {
  if (env.DEVSTACK_NO_MEMBER_BROWSER === '1') return 'DEVSTACK_NO_MEMBER_BROWSER=1';
  try {
    fs.accessSync(bin, fs.constants.X_OK);
    return null;
  } catch {
    return `${bin} not found (set DEVSTACK_CHROMIUM)`;
  }
}

/** @typedef {{proc: import('node:child_process').ChildProcess, port: number, dir: string, exited: Promise<void>, onExit: () => void}} Browser */

export class Members {
  /**
   * @param {import('./world.mjs').World} world
   * @param {import('./rtc.mjs').Rtc} rtc
   * @param {{enabled: boolean, env: NodeJS.ProcessEnv, say: (line: string) => void, warn: (line: string) => void}} opts
   */
  constructor(world, rtc, opts) {
    this.world = world;
    this.rtc = rtc;
    this.opts = opts;
    this.bin = opts.env.DEVSTACK_CHROMIUM || DEFAULT_CHROMIUM;
    /** @type {Map<string, {tabId: string | null, ended: boolean}>} callId -> the member's tab */
    this.tabs = new Map();
    /** @type {Map<string, {tabId: string | null, ended: boolean}>} call-back call SID -> the member's phone tab */
    this.voiceTabs = new Map();
    /** @type {Promise<Browser> | null} */
    this.browser = null;
    this.closed = false;
    this.off = opts.enabled ? unavailable(opts.env, this.bin) : 'switched off';
    if (opts.enabled && this.off) opts.warn(`devstack: no simulated member video (${this.off}); calls work without it`);
    /** @type {Set<Promise<unknown>>} tab work in flight, waited for on close */
    this.work = new Set();
    this.onCall = (/** @type {{type: string, call: any}} */ e) => {
      if (this.off || this.closed) return;
      this.track(e.type === 'accepted' ? this.open(e.call) : this.hangUp(e.call));
    };
    this.onReset = () => {
      for (const callId of this.tabs.keys()) this.track(this.hangUp({ id: callId, videoRoomId: null }));
      for (const callSid of this.voiceTabs.keys()) this.closeVoice(callSid);
    };
    world.events.on('call', this.onCall);
    world.events.on('reset', this.onReset);
  }

  /** @param {Promise<unknown>} p */
  track(p) {
    const q = p.catch((e) => this.fail(e)).finally(() => this.work.delete(q));
    this.work.add(q);
  }

  /** One line on the first failure; later calls go on without a member. @param {unknown} e */
  fail(e) {
    if (this.off) return;
    this.off = `failed: ${/** @type {Error} */ (e).message}`;
    if (!this.closed) this.opts.warn(`devstack: simulated member video ${this.off}; calls go on without it`);
  }

  /** The member page's address for a call. @param {any} call */
  pageUrl(call) {
    const room = rtcUrl(this.world.config.port, call.videoRoomId);
    const frag = new URLSearchParams({ room, token: memberToken(this.world, call), call: call.id });
    return `${this.world.baseUrl}/sim/member.html#${frag}`;
  }

  /** @param {any} call */
  async open(call) {
    const entry = { tabId: /** @type {string | null} */ (null), ended: false };
    this.tabs.set(call.id, entry);
    const b = await this.launch();
    if (entry.ended || this.closed) return;
    entry.tabId = await this.newTab(b, this.pageUrl(call));
    this.opts.say(`devstack: the member of call ${call.id} joins the video room`);
    if (entry.ended) await this.closeTab(b, entry.tabId);
  }

  /**
   * Opens the member's phone for an answered call-back (the page at `url`). Resolves true once
   * its tab is open, false when there is no browser for it (then the call goes on without media).
   * @param {string} callSid @param {string} url
   * @returns {Promise<boolean>}
   */
  openVoice(callSid, url) {
    if (this.off || this.closed) return Promise.resolve(false);
    const entry = { tabId: /** @type {string | null} */ (null), ended: false };
    this.voiceTabs.set(callSid, entry);
    const opening = (async () => {
      const b = await this.launch();
      if (entry.ended || this.closed) return false;
      entry.tabId = await this.newTab(b, url);
      if (entry.ended) await this.closeTab(b, entry.tabId);
      return !entry.ended;
    })();
    this.track(opening);
    return opening.catch(() => {
      this.voiceTabs.delete(callSid);
      return false;
    });
  }

  /** The call-back is over: its phone tab closes. @param {string} callSid */
  closeVoice(callSid) {
    const entry = this.voiceTabs.get(callSid);
    if (!entry) return;
    entry.ended = true;
    this.voiceTabs.delete(callSid);
    const browser = this.browser;
    if (entry.tabId && browser) this.track(browser.then((b) => this.closeTab(b, /** @type {string} */ (entry.tabId))));
  }

  /** Opens a tab on `url`; its DevTools target id. @param {Browser} b @param {string} url */
  async newTab(b, url) {
    const res = await fetch(`http://127.0.0.1:${b.port}/json/new?${encodeURIComponent(url)}`, { method: 'PUT' });
    if (!res.ok) throw new Error(`opening a tab: HTTP ${res.status}`);
    return String((await res.json()).id);
  }

  /** The call is over: the member page hangs up, then its tab closes. @param {{id: string, videoRoomId: string | null}} call */
  async hangUp(call) {
    const entry = this.tabs.get(call.id);
    if (!entry) return;
    entry.ended = true;
    this.tabs.delete(call.id);
    if (call.videoRoomId && this.rtc.command(call.videoRoomId, { command: 'leave' }) > 0) {
      await this.rtc.memberGone(call.videoRoomId, LEAVE_WAIT_MS);
    }
    if (entry.tabId && this.browser) await this.closeTab(await this.browser, entry.tabId);
  }

  /** @param {Browser} b @param {string} tabId */
  async closeTab(b, tabId) {
    await fetch(`http://127.0.0.1:${b.port}/json/close/${encodeURIComponent(tabId)}`).then((r) => r.text()).catch(() => {});
  }

  /** Open member tabs: callId -> DevTools target id (null while opening). */
  openTabs() {
    return Object.fromEntries([...this.tabs.entries()].map(([k, v]) => [k, v.tabId]));
  }

  /** Open member phone tabs: call SID -> DevTools target id (null while opening). */
  openVoiceTabs() {
    return Object.fromEntries([...this.voiceTabs.entries()].map(([k, v]) => [k, v.tabId]));
  }

  /** The one browser, started on first need. @returns {Promise<Browser>} */
  launch() {
    this.browser ??= this.start();
    return this.browser;
  }

  /** @returns {Promise<Browser>} */
  async start() {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'devstack-member-'));
    const args = [...FLAGS, `--user-data-dir=${dir}`, '--remote-debugging-port=0'];
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    args.push('about:blank');
    // its own process group, so the renderers and helpers go with it
    const proc = spawn(this.bin, args, { detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
    let tail = '';
    proc.stderr?.on('data', (d) => { tail = (tail + d.toString()).slice(-2000); });
    const exited = new Promise((resolve) => proc.once('exit', () => resolve(undefined)));
    proc.once('error', () => {});
    // a stand-in that exits without close() must not leave the browser behind
    const onExit = () => killGroup(proc, 'SIGKILL');
    process.once('exit', onExit);
    /** @type {Browser} */
    const b = { proc, port: 0, dir, exited, onExit };
    try {
      b.port = await devToolsPort(dir, exited);
    } catch (e) {
      await stop(b);
      throw new Error(`${/** @type {Error} */ (e).message}${tail ? `: ${tail.trim().split('\n').pop()}` : ''}`);
    }
    return b;
  }

  /** Closes every tab and the browser, and removes its profile. */
  async close() {
    this.closed = true;
    this.world.events.off('call', this.onCall);
    this.world.events.off('reset', this.onReset);
    await Promise.allSettled([...this.work]);
    const pending = this.browser;
    this.browser = null;
    if (pending) await stop(await pending.catch(() => null));
  }
}

/** Waits for the browser to write its DevTools port. @param {string} dir @param {Promise<void>} exited */
async function devToolsPort(dir, exited) {
  let gone = false;
  exited.then(() => { gone = true; });
  const file = path.join(dir, 'DevToolsActivePort');
  const until = Date.now() + LAUNCH_TIMEOUT_MS;
  while (Date.now() < until) {
    if (gone) throw new Error('the browser exited at start');
    try {
      const port = Number(fs.readFileSync(file, 'utf8').split('\n')[0]);
      if (port > 0) return port;
    } catch {
      // not written yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('the browser did not open its DevTools port');
}

/** @param {import('node:child_process').ChildProcess} proc @param {NodeJS.Signals} sig */
function killGroup(proc, sig) {
  if (!proc.pid) return;
  try {
    process.kill(-proc.pid, sig);
  } catch {
    // already gone
  }
}

/** Ends the browser's process group and removes its profile. @param {Browser | null} b */
async function stop(b) {
  if (!b) return;
  killGroup(b.proc, 'SIGTERM');
  /** @type {NodeJS.Timeout | undefined} */
  let t;
  await Promise.race([b.exited, new Promise((r) => { t = setTimeout(r, STOP_GRACE_MS); })]);
  clearTimeout(t);
  // helpers that outlive the main process (or a main process that ignored SIGTERM)
  killGroup(b.proc, 'SIGKILL');
  process.off('exit', b.onExit);
  fs.rmSync(b.dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
}
