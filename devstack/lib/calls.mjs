// @ts-check
// Life of a member call: it starts, rings attorneys through assignments, is
// accepted by one of them (the others are released) or is hung up by the
// member when nobody answers, and ends when the attorney ends it.
import { newId, gqlError, stableId } from './util.mjs';
import { QUEUE_ID, HOTLINE } from '../seed.mjs';

export const RINGING = 'RINGING';

/**
 * Starts a member call that rings the given attorneys (canonical attorney ids).
 * @param {import('./world.mjs').World} world
 * @param {{memberId?: string, attorneyIds: string[], ringSeconds?: number}} opts
 * @param {(call: any) => void} onTimeout called when nobody answered in time
 */
export function startMemberCall(world, opts, onTimeout) {
  const members = [...world.state.users.values()].filter((u) => u.member && !u.blocked);
  const member = opts.memberId ? world.state.users.get(opts.memberId) : members[Math.floor(Math.random() * members.length)];
  if (!member || !member.member) throw new Error('unknown member');
  const now = world.now();
  const openCase = [...world.state.cases.values()].find((c) => c.userId === member.id && c.status === 'open');
  const id = newId();
  const call = {
    id, caseId: openCase?.id ?? null, jurisdictionId: member.member.jur, vonageUuid: newId(), fromUserId: member.id,
    toE164: HOTLINE, direction: 'inbound', status: 'ringing', endReason: null, startedAt: now, answeredAt: null,
    endedAt: null, createdAt: now, videoRoomId: `room-${id.slice(0, 8)}`,
    memberLat: member.member.lat + (Math.random() - 0.5) / 100, memberLng: member.member.lng + (Math.random() - 0.5) / 100,
    recordings: [],
  };
  world.state.calls.set(id, call);
  const assignments = [];
  for (const attorneyId of new Set(opts.attorneyIds)) {
    const a = {
      id: newId(), callId: id, queueId: QUEUE_ID, attorneyId, assignedAt: now, acceptedAt: null, releasedAt: null, status: RINGING,
    };
    world.state.assignments.set(a.id, a);
    // the offer's time to the millisecond, so a test can measure how long the client takes to ring
    world.state.offers.push({
      callId: id, assignmentId: a.id, attorneyId, memberId: member.id, offeredAt: new Date(now).toISOString(), offeredAtMs: now,
    });
    assignments.push(a);
  }
  const ringMs = (opts.ringSeconds ?? world.config.ringTimeout) * 1000;
  if (ringMs > 0) {
    const timer = setTimeout(() => {
      if (hangUpUnanswered(world, call, 'no_answer')) onTimeout(call);
    }, ringMs);
    timer.unref();
  }
  return { call, assignments };
}

/**
 * The member gives up: an unanswered call ends, its ringing assignments are missed.
 * @param {import('./world.mjs').World} world @param {any} call @param {string} reason
 * @returns {boolean} whether the call was still waiting
 */
export function hangUpUnanswered(world, call, reason) {
  if (call.status !== 'ringing') return false;
  const now = world.now();
  call.status = 'missed';
  call.endReason = reason;
  call.endedAt = now;
  for (const a of world.state.assignments.by('callId', call.id)) {
    if (!a.acceptedAt) {
      if (a.status === RINGING) a.status = 'MISSED';
      a.releasedAt ??= now;
    }
  }
  return true;
}

/**
 * Moves an assignment. Only the attorney it is addressed to may move it.
 * @param {import('./world.mjs').World} world
 * @param {{id: string, status: string, acceptedAt?: string|null, releasedAt?: string|null}} input
 * @param {string[]} ownIds the caller's attorney ids
 */
export function updateAssignment(world, input, ownIds) {
  const a = world.state.assignments.get(String(input.id).trim());
  if (!a) throw gqlError('Assignment not found', 'NOT_FOUND');
  if (!ownIds.includes(a.attorneyId)) throw gqlError('You are not allowed to change a call offered to another attorney.', 'FORBIDDEN');
  const call = world.state.calls.get(a.callId);
  const now = world.now();
  const status = String(input.status);
  switch (status) {
    case 'ACCEPTED': {
      if (a.status === 'ACCEPTED') return true;
      const other = world.state.assignments.by('callId', a.callId).find((x) => x.id !== a.id && x.status === 'ACCEPTED');
      if (other) throw gqlError('CALL_ALREADY_ANSWERED', 'CALL_ALREADY_ANSWERED');
      if (!call || call.status !== 'ringing') throw gqlError('CALL_ENDED', 'CALL_ENDED');
      a.status = 'ACCEPTED';
      a.acceptedAt = now;
      call.status = 'in_progress';
      call.answeredAt = now;
      for (const x of world.state.assignments.by('callId', a.callId)) {
        if (x.id !== a.id && x.status === RINGING) {
          x.status = 'RELEASED';
          x.releasedAt = now;
        }
      }
      world.events.emit('call', { type: 'accepted', call });
      return true;
    }
    case 'REJECTED':
    case 'DECLINED':
    case 'RELEASED':
      if (a.status === 'ACCEPTED' && call?.status === 'in_progress') {
        throw gqlError('You are on this call: end it instead of releasing it.', 'CALL_IN_PROGRESS');
      }
      a.status = status;
      a.releasedAt = now;
      return true;
    default:
      throw gqlError('status: must be one of ACCEPTED, REJECTED, DECLINED, RELEASED', 'INVALID_STATUS');
  }
}

/**
 * Ends a call the caller accepted.
 * @param {import('./world.mjs').World} world
 * @param {{id: string, status: string, endedAt?: string|null}} input
 * @param {string[]} ownIds
 */
export function endCall(world, input, ownIds) {
  const call = world.state.calls.get(String(input.id).trim());
  if (!call) throw gqlError('Call not found', 'NOT_FOUND');
  const mine = world.state.assignments.by('callId', call.id).some((a) => a.status === 'ACCEPTED' && ownIds.includes(a.attorneyId));
  if (!mine) throw gqlError('You are not allowed to change a call you did not answer.', 'FORBIDDEN');
  if (String(input.status).toLowerCase() !== 'completed') throw gqlError('status: must be completed', 'INVALID_STATUS');
  if (call.status === 'completed') return true;
  const at = input.endedAt ? Date.parse(input.endedAt) : NaN;
  finish(world, call, Number.isFinite(at) ? at : world.now(), null);
  return true;
}

/**
 * The member hangs up a call in progress (from the video room, or by the control API).
 * @param {import('./world.mjs').World} world @param {any} call
 * @returns {boolean} whether the call was still in progress
 */
export function endCallByMember(world, call) {
  if (!call || call.status !== 'in_progress') return false;
  finish(world, call, world.now(), 'caller_hangup');
  return true;
}

/** @param {import('./world.mjs').World} world @param {any} call @param {number} endedAt @param {string | null} reason */
function finish(world, call, endedAt, reason) {
  call.status = 'completed';
  call.endedAt = endedAt;
  if (reason) call.endReason = reason;
  if (Math.random() < 0.5) {
    call.recordings.push({
      id: stableId(`rec:${call.id}`), vonageRecordingUrl: `/storage/recordings/${call.id}.mp3`, playbackUrl: '',
      s3Key: `recordings/${call.id}.mp3`, format: 'mp3', durationSec: Math.round((call.endedAt - (call.answeredAt ?? call.startedAt)) / 1000), createdAt: call.endedAt,
    });
  }
  world.events.emit('call', { type: 'ended', call });
}
