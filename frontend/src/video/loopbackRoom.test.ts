// The local room's signalling against a stand-in signalling server on a real socket: joining,
// members coming and going, captions, a dropped socket that is resumed, and leaving.
import { createHash } from 'node:crypto';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { Duplex } from 'node:stream';
import { MessageChannel } from 'node:worker_threads';
// The WebSocket client the browsers' standard describes (Node's own in later versions).
import { WebSocket as StandardWebSocket } from 'undici';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openLoopbackRoom } from './loopback';
import type { RoomHandlers } from './room';

type Frame = Record<string, unknown>;

/** One client's socket on the stand-in server, speaking the WebSocket framing by hand. */
class Connection {
  readonly frames: Frame[] = [];
  private buffer = Buffer.alloc(0);

  constructor(
    private readonly socket: Duplex,
    private readonly onFrame: (conn: Connection, frame: Frame) => void,
  ) {
    socket.on('data', (chunk: Buffer) => this.read(chunk));
    socket.on('error', () => undefined);
  }

  send(frame: Frame): void {
    this.write(0x1, Buffer.from(JSON.stringify(frame)));
  }

  /** Closes the way the server does after a refusal. */
  close(code: number): void {
    const payload = Buffer.alloc(2);
    payload.writeUInt16BE(code);
    this.write(0x8, payload);
    this.socket.end();
  }

  /** The network goes away: no closing handshake. */
  drop(): void {
    this.socket.destroy();
  }

  private write(opcode: number, payload: Buffer): void {
    const head =
      payload.length < 126
        ? Buffer.from([0x80 | opcode, payload.length])
        : Buffer.from([0x80 | opcode, 126, payload.length >> 8, payload.length & 0xff]);
    if (!this.socket.destroyed) this.socket.write(Buffer.concat([head, payload]));
  }

  private read(chunk: Buffer): void {
    this.buffer = Buffer.concat([this.buffer, chunk]);
    for (;;) {
      if (this.buffer.length < 2) return;
      const opcode = (this.buffer[0] ?? 0) & 0x0f;
      let length = (this.buffer[1] ?? 0) & 0x7f;
      let at = 2;
      if (length === 126) {
        if (this.buffer.length < 4) return;
        length = this.buffer.readUInt16BE(2);
        at = 4;
      }
      if (this.buffer.length < at + 4 + length) return;
      const mask = this.buffer.subarray(at, at + 4);
      const payload = Buffer.from(this.buffer.subarray(at + 4, at + 4 + length));
      for (let i = 0; i < payload.length; i++) payload[i] = (payload[i] ?? 0) ^ (mask[i % 4] ?? 0);
      this.buffer = this.buffer.subarray(at + 4 + length);
      if (opcode === 0x8) {
        this.socket.end();
        return;
      }
      if (opcode === 0x1) {
        const frame = JSON.parse(payload.toString('utf8')) as Frame;
        this.frames.push(frame);
        this.onFrame(this, frame);
      }
    }
  }
}

class SignallingStub {
  readonly connections: Connection[] = [];
  onFrame: (conn: Connection, frame: Frame) => void = () => undefined;
  private readonly server: Server;

  constructor() {
    this.server = createServer();
    this.server.on('upgrade', (req, socket) => {
      const key = String(req.headers['sec-websocket-key']);
      const accept = createHash('sha1')
        .update(`${key}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`)
        .digest('base64');
      socket.write(
        'HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
          `Sec-WebSocket-Accept: ${accept}\r\n\r\n`,
      );
      this.connections.push(new Connection(socket, (c, f) => this.onFrame(c, f)));
    });
  }

  async start(): Promise<string> {
    await new Promise<void>((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    return `ws://127.0.0.1:${(this.server.address() as AddressInfo).port}/rtc/room-1`;
  }

  stop(): Promise<void> {
    for (const c of this.connections) c.drop();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }
}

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

let stub: SignallingStub;
let url: string;

/**
 * Node's own Event class. The page's globals here are jsdom's, but the WebSocket client fires
 * events through Node's event targets, which take only Node's events; one of Node's message
 * ports hands over an event of its kind.
 */
async function nodeEvent(): Promise<typeof Event> {
  const { port1, port2 } = new MessageChannel();
  const event = await new Promise<object>((resolve) => {
    port1.addEventListener('message', (e) => resolve(e as object), { once: true });
    port2.postMessage(null);
  });
  port1.close();
  let proto: unknown = Object.getPrototypeOf(event);
  while (proto && (proto as { constructor: { name: string } }).constructor.name !== 'Event') {
    proto = Object.getPrototypeOf(proto);
  }
  return (proto as { constructor: typeof Event }).constructor;
}

beforeEach(async () => {
  vi.stubGlobal('Event', await nodeEvent());
  vi.stubGlobal('WebSocket', StandardWebSocket);
  stub = new SignallingStub();
  url = await stub.start();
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
