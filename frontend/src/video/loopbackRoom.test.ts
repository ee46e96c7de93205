// The local room's signalling against a stand-in signalling server on a real socket: joining,
// members coming and going, captions, a dropped socket that is resumed, and leaving.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useStandardWebSocket, WebSocketStub, type Frame } from '../test/wsStub';
import { openLoopbackRoom } from './loopback';
import type { RoomHandlers } from './room';

function recorder() {
  const events: unknown[][] = [];
  const handlers: RoomHandlers = {
    sessionReconnecting: () => events.push(['reconnecting']),
    sessionReconnected: () => events.push(['reconnected']),
    sessionDisconnected: (reason) => events.push(['disconnected', reason]),
    streamCreated: (s) => events.push(['created', s.streamId]),
    streamDestroyed: (s, reason) => events.push(['destroyed', s.streamId, reason]),
    asrSignal: (data, from) => events.push(['asr', data, from]),
  };
  return { events, handlers };
}

const MEMBER = { peerId: 'm-1', role: 'member', streamId: 'S-mem' };

let stub: WebSocketStub;
let url: string;

beforeEach(async () => {
  await useStandardWebSocket();
  stub = new WebSocketStub();
  url = await stub.start('/rtc/room-1');
});

afterEach(async () => {
  vi.unstubAllGlobals();
  await stub.stop();
});

/** Answers joins as the room does: the first fresh, later ones of the same peer resumed. */
function answerJoins(peers: Frame[] = [MEMBER]) {
  const seen = new Set<unknown>();
  stub.onFrame = (conn, frame) => {
    if (frame.type !== 'join') return;
    const resumed = seen.has(frame.peerId);
    seen.add(frame.peerId);
    conn.send({
      type: 'joined',
      peerId: frame.peerId,
      streamId: 'S-att',
      role: 'attorney',
      resumed,
      peers,
    });
  };
}

describe('local room signalling', () => {
  it('joins, hears members and captions, resumes after a drop and leaves', async () => {
    answerJoins();
    const { events, handlers } = recorder();
    const room = openLoopbackRoom(url, handlers);
    await room.connect('tok-1');
    const first = stub.connections[0]!;
    expect(first.frames[0]).toMatchObject({ type: 'join', token: 'tok-1' });
    const peerId = first.frames[0]?.peerId;
    await vi.waitFor(() => expect(events).toContainEqual(['created', 'S-mem']));

    first.send({ type: 'ping' });
    first.send({ type: 'signal', signalType: 'asr', data: '{"text":"hola"}', from: 'm-1' });
    first.send({ type: 'signal', signalType: 'other', data: 'x', from: 'm-1' });
    await vi.waitFor(() => expect(events).toContainEqual(['asr', '{"text":"hola"}', 'm-1']));

    first.drop();
    await vi.waitFor(() => expect(events).toContainEqual(['reconnecting']));
    await vi.waitFor(() => expect(events).toContainEqual(['reconnected']), { timeout: 4_000 });
    const second = stub.connections[1]!;
    expect(second.frames[0]).toEqual({ type: 'join', token: 'tok-1', peerId });

    second.send({
      type: 'peer-left',
      peerId: 'm-1',
      streamId: 'S-mem',
      reason: 'clientDisconnected',
    });
    await vi.waitFor(() =>
      expect(events).toContainEqual(['destroyed', 'S-mem', 'clientDisconnected']),
    );

    room.disconnect();
    await vi.waitFor(() => expect(second.frames.at(-1)).toEqual({ type: 'leave' }));
    expect(events.filter(([e]) => e === 'disconnected')).toEqual([]);
    expect(events.filter(([e]) => e === 'created')).toHaveLength(1);
  });

  it('a refused join fails connecting with the room’s words', async () => {
    stub.onFrame = (conn) => {
      conn.send({ type: 'error', message: 'token expired' });
      conn.close(4401);
    };
    const { events, handlers } = recorder();
    const room = openLoopbackRoom(url, handlers);
    await expect(room.connect('old')).rejects.toThrow('token expired');
    expect(events).toEqual([]);
  });

  it('a room that forgot us while we were away is a disconnect, for a fresh join', async () => {
    stub.onFrame = (conn, frame) => {
      if (frame.type === 'join') {
        conn.send({
          type: 'joined',
          peerId: frame.peerId,
          streamId: 'S',
          resumed: false,
          peers: [],
        });
      }
    };
    const { events, handlers } = recorder();
    const room = openLoopbackRoom(url, handlers);
    await room.connect('tok');
    stub.connections[0]!.drop();
    await vi.waitFor(() => expect(events).toContainEqual(['disconnected', 'networkDisconnected']), {
      timeout: 4_000,
    });
    expect(events[0]).toEqual(['reconnecting']);
    expect(stub.connections[1]!.frames.at(-1)).toEqual({ type: 'leave' });
  });

  it('gives up 20 seconds after the drop while the room stays unreachable', async () => {
    answerJoins([]);
    const { events, handlers } = recorder();
    const room = openLoopbackRoom(url, handlers);
    await room.connect('tok');
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    try {
      // Every later join is refused, as during a network drop.
      stub.onFrame = (conn) => {
        conn.send({ type: 'error', message: 'network unreachable' });
        conn.close(4503);
      };
      stub.connections[0]!.drop();
      await vi.waitFor(() => expect(events).toEqual([['reconnecting']]));
      for (let s = 0; s < 19; s++) {
        vi.advanceTimersByTime(1_000);
        await new Promise((resolve) => setImmediate(resolve));
      }
      expect(events).toEqual([['reconnecting']]);
      vi.advanceTimersByTime(1_000);
      expect(events).toEqual([['reconnecting'], ['disconnected', 'networkDisconnected']]);
      expect(stub.connections.length).toBeGreaterThan(2);
    } finally {
      vi.useRealTimers();
    }
  });
});
