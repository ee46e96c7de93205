// @ts-check
// Simulated members: while an attorney is online, a member calls in every
// `ringEvery` seconds, rings the online attorneys who are not on a call,
// waits `ringTimeout` seconds and hangs up when nobody answers.
import { startMemberCall } from './calls.mjs';

export class Simulator {
  /** @param {import('./world.mjs').World} world @param {(line: string) => void} log */
  constructor(world, log) {
    this.world = world;
    this.log = log;
    /** @type {NodeJS.Timeout | null} */
    this.timer = null;
    if (world.config.ringEvery > 0) {
      this.timer = setInterval(() => this.tick(), world.config.ringEvery * 1000);
      this.timer.unref();
    }
  }

  stop() {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  /** Online attorneys who are not on a call now. */
  available() {
    const { state } = this.world;
    const busy = new Set();
    for (const a of state.assignments.values()) {
      if (a.status === 'ACCEPTED' && state.calls.get(a.callId)?.status === 'in_progress') busy.add(a.attorneyId);
    }
    return this.world.onlineAttorneys().filter((id) => !busy.has(id));
  }

  tick() {
    const ringing = [...this.world.state.calls.values()].some((c) => c.status === 'ringing');
    if (ringing || this.available().length === 0) return;
    this.ring({});
  }

  /**
   * A member calls now. Without `attorneyIds`, the call rings every available online attorney
   * (possibly nobody: then it waits in the queue until the member gives up).
   * @param {{memberId?: string, attorneyIds?: string[], ringSeconds?: number}} opts
   */
  ring(opts) {
    const targets = opts.attorneyIds?.length ? opts.attorneyIds.map((id) => this.world.canonicalAttorney(id)) : this.available();
    const out = startMemberCall(this.world, { memberId: opts.memberId, attorneyIds: targets, ringSeconds: opts.ringSeconds }, (call) => {
      this.log(`devstack: member call ${call.id} was not answered; the member hung up`);
    });
    const member = this.world.state.users.get(out.call.fromUserId);
    this.log(`devstack: ${member?.displayName ?? 'a member'} is calling (call ${out.call.id}), ringing ${targets.length} attorney(s)`);
    return out;
  }
}
