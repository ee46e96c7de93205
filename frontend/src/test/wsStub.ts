// A stand-in WebSocket server on a real loopback socket, for tests of the page's own socket
// clients: it speaks the WebSocket framing by hand and lets a test answer frames as the
// stand-in's server would.
import { createHash } from 'node:crypto';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { Duplex } from 'node:stream';
import { MessageChannel } from 'node:worker_threads';
// The WebSocket client the browsers' standard describes (Node's own in later versions).
import { WebSocket as StandardWebSocket } from 'undici';
import { vi } from 'vitest';

export type Frame = Record<string, unknown>;

/** One client's socket on the stand-in server. */
export class StubConnection {
  readonly frames: Frame[] = [];
  private buffer = Buffer.alloc(0);

  constructor(
    private readonly socket: Duplex,
    private readonly onFrame: (conn: StubConnection, frame: Frame) => void,
  ) {
    socket.on('data', (chunk: Buffer) => this.read(chunk));
    socket.on('error', () => undefined);
  }

  send(frame: Frame): void {
    this.write(0x1, Buffer.from(JSON.stringify(frame)));
  }

  /** Closes with a closing handshake, as the server does after a refusal. */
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

export class WebSocketStub {
  readonly connections: StubConnection[] = [];
  onFrame: (conn: StubConnection, frame: Frame) => void = () => undefined;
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
      this.connections.push(new StubConnection(socket, (c, f) => this.onFrame(c, f)));
    });
  }

  /** Listens on a free loopback port; returns the ws: address with `path`. */
  async start(path: string): Promise<string> {
    await new Promise<void>((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    return `ws://127.0.0.1:${(this.server.address() as AddressInfo).port}${path}`;
  }

  stop(): Promise<void> {
    for (const c of this.connections) c.drop();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }
}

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

/** Puts the standard WebSocket client in the page's place; undo with `vi.unstubAllGlobals()`. */
export async function useStandardWebSocket(): Promise<void> {
  vi.stubGlobal('Event', await nodeEvent());
  vi.stubGlobal('WebSocket', StandardWebSocket);
}
