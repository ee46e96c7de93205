// @ts-check
// Queue membership, presence, assignments, waiting calls, call state, video
// room credentials, the call lists of the logs, and call-backs.
import crypto from 'node:crypto';
import { gqlError, trim, page, parseTime, newId } from '../util.mjs';
import { attorney, staff, ownLists } from '../world.mjs';
import { updateAssignment, endCall, RINGING } from '../calls.mjs';
import { signJwt } from '../jwt.mjs';
import { rtcUrl } from '../rtc.mjs';

/** @param {unknown} since */
function sinceMs(since) {
  const t = parseTime(since);
  return Number.isFinite(t) ? t : -Infinity;
}

/** @param {import('../world.mjs').World} world @param {any} cb */
export function callbackView(world, cb) {
  if (!cb) return null;
  return {
    ...cb, attorneyName: world.attorneyName(cb.attorneyId), createdAt: world.t(cb.createdAt), updatedAt: world.t(cb.updatedAt),
    recordingUrl: cb.recordingUrl ? world.url(cb.recordingUrl) : cb.recordingUrl,
    callbackCall: () => world.callView(world.state.calls.get(cb.callbackCallId)),
  };
}

/**
 * Every assignment addressed to one of the ids (each id once).
 * @param {import('../world.mjs').World} world @param {string[]} ids
 */
function assignmentsOf(world, ids) {
  return [...new Set(ids)].flatMap((id) => world.state.assignments.by('attorneyId', id));
}

/** Calls of the caller's organisation: rung at least one of its attorneys, or nobody at all. @param {import('../world.mjs').World} world @param {any} user */
function orgCallFilter(world, user) {
  /** @param {any} call */
  return (call) => {
    const rung = world.state.assignments.by('callId', call.id);
    if (rung.length === 0) return true;
    return rung.some((a) => world.userOfAttorney(a.attorneyId)?.organizationID === user.organizationID);
  };
}

/** @type {import('../schema.mjs').ResolverMap} */
export const callResolvers = {
  Mutation: {
    commsUpsertAttorneyQueueMember(_, { input }, ctx) {
      const a = attorney(ctx, input.attorneyId);
      ctx.world.state.queueMembers.set(`${trim(input.queueId)}|${a.attorneyId}`, {
        queueId: trim(input.queueId), attorneyId: a.attorneyId, role: input.role ?? 'attorney', weight: input.weight ?? 1,
      });
      return true;
    },
    commsRemoveAttorneyQueueMember(_, { queueId, attorneyId }, ctx) {
      const a = attorney(ctx, attorneyId);
      return ctx.world.state.queueMembers.delete(`${trim(queueId)}|${a.attorneyId}`) || true;
    },
    commsUpsertAttorneyPresence(_, { input }, ctx) {
      const a = attorney(ctx, input.attorneyId);
      const { world } = ctx;
      if (!world.state.partnerAttorneys.has(a.attorneyId)) {
        // the presence table references partner attorneys; a login without one cannot have a row
        throw gqlError('insert attorney_presence: violates foreign key constraint "fk_attorney_presence_attorney"', 'INTERNAL_SERVER_ERROR');
      }
      const existing = world.state.presence.get(a.attorneyId);
      if (input.id && existing && existing.id !== trim(input.id)) {
        throw gqlError('You are not allowed to change another attorney\'s presence.', 'FORBIDDEN');
      }
      const rec = existing ?? { id: newId(), attorneyId: a.attorneyId, state: 'offline', updatedAt: 0 };
      rec.state = String(input.state);
      rec.updatedAt = world.now();
      world.state.presence.set(a.attorneyId, rec);
      ctx.onPresence?.(a.attorneyId, rec.state);
      return { id: rec.id, attorneyId: rec.attorneyId, state: rec.state };
    },
    commsUpdateAttorneyCallAssignmentStatus(_, { input }, ctx) {
      const a = attorney(ctx);
      return updateAssignment(ctx.world, input, a.ids);
    },
    commsUpdateCallState(_, { input }, ctx) {
      const a = attorney(ctx);
      return endCall(ctx.world, input, a.ids);
    },
    commsCreateCallback(_, { input }, ctx) {
      const a = attorney(ctx, input.attorneyId);
      const { world } = ctx;
      const orig = world.state.calls.get(trim(input.originalCallId));
      if (!orig || !orgCallFilter(world, a.user)(orig)) throw gqlError('Call not found', 'NOT_FOUND');
      const member = world.state.users.get(orig.fromUserId);
      if (!member) throw gqlError('Member not found', 'NOT_FOUND');
      if (member.blocked) throw gqlError('This member is blocked from service.', 'MEMBER_BLOCKED');
      const now = world.now();
      // the call-back always dials the member's recorded number, never a number from the request
      const cbCall = {
        id: newId(), caseId: orig.caseId, jurisdictionId: orig.jurisdictionId, vonageUuid: newId(), fromUserId: member.id,
        toE164: member.phoneE164, direction: 'outbound', status: 'dialing', endReason: null, startedAt: now, answeredAt: null,
        endedAt: null, createdAt: now, videoRoomId: null, memberLat: null, memberLng: null, recordings: [],
      };
      world.state.calls.set(cbCall.id, cbCall);
      const cb = {
        id: newId(), originalCallId: orig.id, callbackCallId: cbCall.id, attorneyId: a.attorneyId,
        status: trim(input.status) || 'in_progress', dialStatus: null, twilioCallSid: null, recordingUrl: null, createdAt: now, updatedAt: now,
      };
      world.state.callbacks.set(cb.id, cb);
      return callbackView(world, cb);
    },
    commsUpdateCallbackStatus(_, { input }, ctx) {
      const a = attorney(ctx);
      const { world } = ctx;
      const cb = world.state.callbacks.get(trim(input.id));
      if (!cb) throw gqlError('Callback not found', 'NOT_FOUND');
      if (!a.ids.includes(cb.attorneyId)) throw gqlError('You are not allowed to change another attorney\'s call-back.', 'FORBIDDEN');
      const status = trim(input.status).toLowerCase();
      if (!['completed', 'failed', 'in_progress'].includes(status)) throw gqlError('status: must be one of completed, failed, in_progress', 'INVALID_STATUS');
      const now = world.now();
      cb.status = status;
      cb.updatedAt = now;
      if (input.twilioCallSid) cb.twilioCallSid = trim(input.twilioCallSid);
      if (status !== 'in_progress') {
        // a call still on the line ends with its call-back and leaves its final dial status;
        // a dial status the line already recorded is kept, only a call-back never dialled gets one here
        world.events.emit('callback', { type: 'finalised', callback: cb });
        cb.dialStatus ??= status === 'failed' ? 'failed' : 'completed';
        const call = world.state.calls.get(cb.callbackCallId);
        if (call && !call.endedAt) {
          call.endedAt = now;
          call.status = status;
          if (status === 'completed') call.answeredAt ??= call.startedAt;
        }
      }
      return true;
    },
    commsNotifyConsultantSessionExpiry(_, __, ctx) {
      const a = staff(ctx);
      ctx.world.state.clientErrors.push({ kind: 'session-expiry', subject: a.user.id, at: ctx.world.now() });
      return true;
    },
  },
  Query: {
    commsCallsAssignedToAttorney(_, args, ctx) {
      const a = ownLists(ctx, args.attorneyId);
      const { world } = ctx;
      const since = sinceMs(args.since);
      const status = trim(args.status).toUpperCase();
      const rows = assignmentsOf(world, a.ids)
        .filter((x) => x.assignedAt >= since && (!status || x.status.toUpperCase() === status))
        .sort((x, y) => y.assignedAt - x.assignedAt);
      return page(rows, args.limit, args.offset).map((x) => world.assignmentView(x));
    },
    commsMissedCallsForAttorney(_, args, ctx) {
      const a = ownLists(ctx, args.attorneyId);
      const { world } = ctx;
      const since = sinceMs(args.since);
      const rows = assignmentsOf(world, a.ids).filter((x) => {
        if (x.acceptedAt || x.assignedAt < since) return false;
        const call = world.state.calls.get(x.callId);
        return call && call.status === 'missed';
      }).sort((x, y) => y.assignedAt - x.assignedAt);
      return page(rows, args.limit, args.offset).map((x) => world.assignmentView(x));
    },
    commsWaitingCalls(_, __, ctx) {
      const { user } = staff(ctx);
      const { world } = ctx;
      const own = world.attorneyIdsOf(user);
      const waiting = [...world.state.calls.values()].filter((c) => c.status === 'ringing').sort((x, y) => x.startedAt - y.startedAt);
      return waiting.map((c, i) => {
        const rung = world.state.assignments.by('callId', c.id).filter((x) => x.status === RINGING);
        const member = world.state.users.get(c.fromUserId);
        const kase = c.caseId ? world.state.cases.get(c.caseId) : null;
        const type = kase ? world.state.incidentTypes.find((/** @type {any} */ t) => t.id === kase.incidentTypeId) : null;
        return {
          callId: c.id, position: i + 1, startedAt: world.t(c.startedAt), memberName: member?.displayName ?? null,
          memberPhone: member?.phoneE164 ?? null, incidentTypeCode: type?.code ?? null,
          ringingAttorneys: rung.length, ringingCaller: rung.some((x) => own.includes(x.attorneyId)),
        };
      });
    },
    commsVideoRoomCredentials(_, { roomId, role, ttlSec }, ctx) {
      const a = attorney(ctx);
      const { world } = ctx;
      const call = world.state.calls.by('videoRoomId', trim(roomId))[0];
      if (!call) throw gqlError('Video room not found', 'NOT_FOUND');
      const mine = world.state.assignments.by('callId', call.id).some((x) => x.status === 'ACCEPTED' && a.ids.includes(x.attorneyId));
      if (!mine) throw gqlError('You are not allowed to join a call you did not answer.', 'FORBIDDEN');
      const iat = Math.floor(world.now() / 1000);
      const ttl = typeof ttlSec === 'number' && ttlSec > 0 ? ttlSec : 3600;
      return {
        // "loopback": the client's own WebRTC video, signalled through this stand-in
        apiKey: 'loopback', sessionId: rtcUrl(ctx.localPort ?? world.config.port, call.videoRoomId),
        token: signJwt({ room: call.videoRoomId, role: role || 'publisher', sub: a.attorneyId, iat, exp: iat + ttl, nonce: crypto.randomUUID() }, world.config.secret),
      };
    },
    commsCallsByCase(_, { caseId, limit }, ctx) {
      staff(ctx);
      const { world } = ctx;
      const rows = [...world.state.calls.values()].filter((c) => c.caseId === trim(caseId)).sort((x, y) => y.startedAt - x.startedAt);
      return page(rows, limit, 0).map((c) => world.callView(c));
    },
    commsCallsAssignedToAttorneys(_, args, ctx) {
      const { user } = staff(ctx);
      const { world } = ctx;
      const ids = new Set(args.attorneyIds.map((/** @type {string} */ id) => world.canonicalAttorney(trim(id)))
        .filter((/** @type {string} */ id) => world.userOfAttorney(id)?.organizationID === user.organizationID));
      const since = sinceMs(args.since);
      const callIds = new Set(assignmentsOf(world, [...ids]).map((x) => x.callId));
      const rows = [...callIds].map((id) => world.state.calls.get(id)).filter((c) => c && c.direction === 'inbound' && c.startedAt >= since)
        .sort((x, y) => y.startedAt - x.startedAt);
      return page(rows, args.limit, args.offset).map((c) => world.callView(c));
    },
    commsSharedMissedCalls(_, args, ctx) {
      const { user } = staff(ctx);
      const { world } = ctx;
      const since = sinceMs(args.since);
      const inOrg = orgCallFilter(world, user);
      const rows = [...world.state.calls.values()]
        .filter((c) => c.direction === 'inbound' && c.status === 'missed' && c.startedAt >= since && inOrg(c))
        .sort((x, y) => y.startedAt - x.startedAt);
      return page(rows, args.limit, args.offset, 100).map((c) => {
        const member = world.state.users.get(c.fromUserId);
        const kase = c.caseId ? world.state.cases.get(c.caseId) : null;
        const type = kase ? world.state.incidentTypes.find((/** @type {any} */ t) => t.id === kase.incidentTypeId) : null;
        const cbs = world.state.callbacks.by('originalCallId', c.id).sort((x, y) => y.createdAt - x.createdAt);
        return {
          callId: c.id, caseId: c.caseId, startedAt: world.t(c.startedAt), endedAt: world.t(c.endedAt), endReason: c.endReason,
          memberName: member?.displayName ?? null, memberEmail: member?.email ?? null, memberPhone: member?.phoneE164 ?? null,
          incidentTypeId: type?.id ?? null, incidentTypeCode: type?.code ?? null,
          rungAttorneys: world.state.assignments.countBy('callId', c.id),
          callbackCount: cbs.length, lastCallback: cbs.length ? callbackView(world, cbs[0]) : null,
        };
      });
    },
    commsCallbacksByAttorney(_, args, ctx) {
      const a = ownLists(ctx, args.attorneyId);
      const { world } = ctx;
      const rows = a.ids.flatMap((id) => world.state.callbacks.by('attorneyId', id)).sort((x, y) => y.createdAt - x.createdAt);
      return page(rows, args.limit, args.offset).map((cb) => callbackView(world, cb));
    },
  },
};
