// The stand-in's call-back line: which addresses it accepts, how its frames are read, and its
// signalling against a stand-in server on a real socket. The audio itself needs a browser and is
// proven end to end.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useStandardWebSocket, WebSocketStub, type Frame } from '../test/wsStub';
import { createDevice, type VoiceDevice, type VoiceError } from './device';
import {
  createLoopbackDevice,
  expiryWarningDelay,
  loopbackLineUrl,
  readLineFrame,
} from './loopback';

vi.mock('./vendor', () => ({ createVendorDevice: vi.fn(() => ({ vendor: true })) }));

const OPTIONS = { closeProtection: true, logLevel: 2, tokenRefreshMs: 60_000 } as const;

function jwt(claims: Record<string, unknown>): string {
  const part = (value: object) => btoa(JSON.stringify(value)).replace(/=+$/, '');
  return `${part({ alg: 'HS256', typ: 'JWT' })}.${part(claims)}.signature`;
}

describe('choosing the line from the token', () => {
  it.each([
    ['ws://127.0.0.1:4100/voice', true],
    ['ws://localhost:4100/voice', true],
    ['ws://[::1]:4100/voice', true],
    ['wss://127.0.0.1:4100/voice', false],
    ['http://127.0.0.1:4100/voice', false],
    ['ws://192.168.1.9:4100/voice', false],
    ['ws://127.0.0.1.example.com/voice', false],
    ['ws://127.0.0.1@example.com/voice', false],
    [4100, false],
    [null, false],
  ])('claim %j is a local line: %s', (claim, local) => {
    expect(loopbackLineUrl(claim) !== null).toBe(local);
  });

  it('takes the stand-in for a loopback claim, refuses a bad one, and the vendor otherwise', async () => {
    const local = await createDevice(jwt({ loopback: 'ws://127.0.0.1:4100/voice' }), OPTIONS);
    expect(local).not.toHaveProperty('vendor');
    local.destroy();

    const refused = createDevice(jwt({ loopback: 'ws://203.0.113.5/voice' }), OPTIONS);
    await expect(refused).rejects.toMatchObject({ code: 20101 });
    await expect(createDevice(jwt({ loopback: true }), OPTIONS)).rejects.toMatchObject({
      code: 20101,
    });

    expect(await createDevice(jwt({ identity: 'a-1' }), OPTIONS)).toEqual({ vendor: true });
    expect(await createDevice('not-a-jwt-at-all-but-long', OPTIONS)).toEqual({ vendor: true });
  });
});

describe('token expiry warning', () => {
  const now = 1_000_000_000_000;
  it.each([
    [now / 1000 + 3600, 3_540_000],
    [now / 1000 + 61, 1_000],
    [now / 1000 + 60, null],
    [now / 1000 + 5, null],
    [null, null],
  ])('a token running out at %j is warned of after %j ms', (exp, delay) => {
    expect(expiryWarningDelay(exp, now, 60_000)).toBe(delay);
  });
});

describe('reading frames', () => {
  it.each<[string, unknown]>([
    ['{"type":"registered"}', { type: 'registered' }],
    [
      '{"type":"ringing","ref":"r1","callSid":"CA1"}',
      { type: 'ringing', ref: 'r1', callSid: 'CA1' },
    ],
    [
      '{"type":"disconnect","ref":"r1","callSid":"CA1","reason":"busy"}',
      { type: 'disconnect', ref: 'r1', callSid: 'CA1', reason: 'busy' },
    ],
    [
      '{"type":"candidate","callSid":"CA1","candidate":{"candidate":"candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host","sdpMid":"0","sdpMLineIndex":0}}',
      {
        type: 'candidate',
        callSid: 'CA1',
        candidate: {
          candidate: 'candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host',
          sdpMid: '0',
          sdpMLineIndex: 0,
        },
      },
    ],
    [
      '{"type":"candidate","callSid":"CA1","candidate":{"candidate":"candidate:2 1 udp 2122260223 192.168.1.20 50001 typ host"}}',
      null,
    ],
    ['{"type":"ringing"}', null],
    ['{"type":"answer","callSid":"CA1"}', null],
    ['{"type":"offer","callSid":"CA1","sdp":"v=0"}', null],
    ['not json', null],
    ['[1,2]', null],
  ])('%s', (data, frame) => {
    expect(readLineFrame(data)).toEqual(frame);
  });

  it('turns refusals into errors with the service’s code', () => {
    const expired = readLineFrame('{"type":"error","code":20104,"message":"Access token expired"}');
    expect(expired).toMatchObject({
      type: 'error',
      error: { code: 20104, message: 'Access token expired' },
    });
    const declined = readLineFrame(
      '{"type":"call-error","ref":"r1","code":31603,"message":"The callback could not be placed."}',
    );
    expect(declined).toMatchObject({
      type: 'call-error',
      ref: 'r1',
      error: { code: 31603, message: 'The callback could not be placed.' },
    });
  });
});

describe('the line on a real socket', () => {
  let stub: WebSocketStub;
  let url: string;
  let device: VoiceDevice;
  const events: unknown[][] = [];
  const track = { enabled: true, stop: vi.fn() };
  const microphone = vi.fn(async (_c: MediaStreamConstraints): Promise<MediaStream> => {
    const stream = { getTracks: () => [track], getAudioTracks: () => [track] };
    return stream as unknown as MediaStream;
  });

  beforeEach(async () => {
    await useStandardWebSocket();
    vi.stubGlobal('navigator', { mediaDevices: { getUserMedia: microphone } });
    stub = new WebSocketStub();
    url = await stub.start('/voice');
    events.length = 0;
    track.enabled = true;
    track.stop = vi.fn();
    microphone.mockImplementation(async () => {
      const stream = { getTracks: () => [track], getAudioTracks: () => [track] };
      return stream as unknown as MediaStream;
    });
    device = createLoopbackDevice('token-one', url, OPTIONS);
    for (const name of ['registered', 'unregistered', 'tokenWillExpire'] as const) {
      device.on(name, () => events.push([name]));
    }
    device.on('error', (e: VoiceError) => events.push(['error', e.code]));
  });

  afterEach(async () => {
    device.destroy();
    vi.unstubAllGlobals();
    await stub.stop();
  });

  /** Answers registrations as the stand-in does, refusing the token "expired". */
  function answerRegistrations() {
    stub.onFrame = (conn, frame: Frame) => {
      if (frame.type !== 'register' && frame.type !== 'updateToken') return;
      if (frame.token === 'expired') {
        conn.send({ type: 'error', code: 20104, message: 'Access token expired' });
      } else {
        conn.send({ type: frame.type === 'register' ? 'registered' : 'tokenUpdated' });
      }
    };
  }

  it('registers, takes later tokens, and hears of an expiry', async () => {
    answerRegistrations();
    await device.register();
    const conn = stub.connections[0]!;
    expect(conn.frames).toEqual([{ type: 'register', token: 'token-one' }]);
    device.updateToken('token-two');
    await vi.waitFor(() =>
      expect(conn.frames.at(-1)).toEqual({ type: 'updateToken', token: 'token-two' }),
    );

    conn.send({ type: 'error', code: 20104, message: 'Access token expired' });
    conn.send({ type: 'unregistered' });
    await vi.waitFor(() =>
      expect(events).toEqual([['registered'], ['error', 20104], ['unregistered']]),
    );

    // Unregistered, a new token waits for the next registration, which sends it.
    device.updateToken('expired');
    await expect(device.register()).rejects.toMatchObject({ code: 20104 });
    device.updateToken('token-three');
    await device.register();
    expect(conn.frames.slice(-2)).toEqual([
      { type: 'register', token: 'expired' },
      { type: 'register', token: 'token-three' },
    ]);
    expect(stub.connections).toHaveLength(1);
  });

  it('places a call that the service declines: its error, then its end', async () => {
    answerRegistrations();
    await device.register();
    const conn = stub.connections[0]!;
    const call = await device.connect(
      { To: '+15550100', CallbackId: 'cb-1' },
      { echoCancellation: true },
    );
    expect(microphone).toHaveBeenCalledWith({ audio: { echoCancellation: true } });
    await vi.waitFor(() => expect(conn.frames.at(-1)?.type).toBe('connect'));
    const connect = conn.frames.at(-1)!;
    expect(connect).toMatchObject({ params: { To: '+15550100', CallbackId: 'cb-1' } });
    expect(call.status()).toBe('connecting');

    const heard: unknown[] = [];
    call.on('error', (e) => heard.push(['error', e.code]));
    call.on('disconnect', () => heard.push(['disconnect', call.status()]));
    conn.send({ type: 'ringing', ref: connect.ref, callSid: 'CA0001' });
    await vi.waitFor(() => expect(call.status()).toBe('ringing'));
    expect(call.parameters.CallSid).toBe('CA0001');
    conn.send({
      type: 'call-error',
      ref: connect.ref,
      code: 31603,
      message: 'The callback could not be placed.',
    });
    await vi.waitFor(() =>
      expect(heard).toEqual([
        ['error', 31603],
        ['disconnect', 'closed'],
      ]),
    );
    expect(track.stop).toHaveBeenCalled();
  });

  it('hangs up by reference before the call has an id, and by id after', async () => {
    answerRegistrations();
    await device.register();
    const conn = stub.connections[0]!;
    const first = await device.connect({ To: '+15550100', CallbackId: 'cb-1' }, {});
    await vi.waitFor(() => expect(conn.frames.at(-1)?.type).toBe('connect'));
    const ref = conn.frames.at(-1)!.ref;
    first.disconnect();
    await vi.waitFor(() => expect(conn.frames.at(-1)).toEqual({ type: 'hangup', ref }));

    const second = await device.connect({ To: '+15550100', CallbackId: 'cb-2' }, {});
    await vi.waitFor(() => expect(conn.frames.at(-1)?.type).toBe('connect'));
    conn.send({ type: 'ringing', ref: conn.frames.at(-1)!.ref, callSid: 'CA0002' });
    await vi.waitFor(() => expect(second.status()).toBe('ringing'));
    second.mute(true);
    expect(track.enabled).toBe(false);
    second.disconnect();
    await vi.waitFor(() =>
      expect(conn.frames.at(-1)).toEqual({ type: 'hangup', callSid: 'CA0002' }),
    );
  });

  it('a member who hangs up ends the call', async () => {
    answerRegistrations();
    await device.register();
    const conn = stub.connections[0]!;
    const call = await device.connect({ To: '+15550100', CallbackId: 'cb-1' }, {});
    const ended = vi.fn();
    call.on('disconnect', ended);
    await vi.waitFor(() => expect(conn.frames.at(-1)?.type).toBe('connect'));
    conn.send({
      type: 'disconnect',
      ref: conn.frames.at(-1)!.ref,
      callSid: 'CA9',
      reason: 'remote',
    });
    await vi.waitFor(() => expect(ended).toHaveBeenCalledTimes(1));
    expect(call.status()).toBe('closed');
  });

  it('a dropped socket ends the call with a connection error and unregisters; the next registration reconnects', async () => {
    answerRegistrations();
    await device.register();
    const call = await device.connect({ To: '+15550100', CallbackId: 'cb-1' }, {});
    const heard: unknown[] = [];
    call.on('error', (e) => heard.push(['error', e.code]));
    call.on('disconnect', () => heard.push(['disconnect']));
    stub.connections[0]!.drop();
    await vi.waitFor(() => expect(heard).toEqual([['error', 31005], ['disconnect']]));
    expect(events).toEqual([['registered'], ['unregistered'], ['error', 31005]]);

    await device.register();
    expect(stub.connections).toHaveLength(2);
    expect(stub.connections[1]!.frames).toEqual([{ type: 'register', token: 'token-one' }]);
  });

  it('a refused microphone places no call', async () => {
    answerRegistrations();
    await device.register();
    microphone.mockRejectedValueOnce(new DOMException('Permission denied', 'NotAllowedError'));
    await expect(device.connect({ To: '+15550100', CallbackId: 'cb-1' }, {})).rejects.toMatchObject(
      {
        name: 'NotAllowedError',
      },
    );
    expect(stub.connections[0]!.frames.map((f) => f.type)).toEqual(['register']);
  });
});
