// The call-back voice line against a fake voice service: setting up and renewing the line, placing
// and ending calls, and what the workflow and the reports hear about each.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetOptionalMethods } from '../shared/optional';
import { call as backendCall, fake } from '../test/fakeBackend';
import type { CallEndedNotice } from './line';
import { FakeCall, FakeDevice, fakeDevices } from './fakeDevice';
import {
  ALREADY_ON_CALL,
  CALL_AUDIO,
  CALLBACK_NOT_PLACED,
  LINE_UNAVAILABLE,
  MICROPHONE_UNAVAILABLE,
  MISSING_NUMBER,
  NO_CALLBACK,
  NO_LINE_REASON,
  VoiceLine,
} from './voiceLine';
import { voiceError } from './device';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));

const TOKEN = 'session-token-aaaaaaaaaaaaaaaa';
const FRESH = 'renewed-token-bbbbbbbbbbbbbbbbb';
const IDENTITY = 'attorney-7';
const REFERENCED = / \(ref QRV-[A-Z2-7]{6}\)$/;

/** The reports sent as [reference, kind, where, what, shown, raw]. */
const reports = () => fake.calls('RecordClientError');
const reportedAt = (where: string) => reports().filter((r) => r[2] === where);

let devices: ReturnType<typeof fakeDevices>;
let line: VoiceLine;
let notices: CallEndedNotice[];

/** A line set up and registered with the session's token. */
async function readyLine(): Promise<FakeDevice> {
  line.setCredentials({ token: TOKEN, identity: IDENTITY });
  await vi.waitFor(() => expect(line.isReady()).toBe(true));
  return devices.last;
}

async function placedCall(device?: FakeDevice) {
  const d = device ?? (await readyLine());
  await line.placeCall('+15550100', 'cb-1');
  return d.lastCall;
}

beforeEach(() => {
  fake.reset();
  resetOptionalMethods();
  fake.handle('LogClientEvent', null);
  fake.handle('RecordClientError', null);
  fake.handle('GetVonageClientCredentials', { jwt: FRESH, user: IDENTITY });
  devices = fakeDevices();
  line = new VoiceLine(devices.create);
  notices = [];
  line.onCallEnded((n) => notices.push(n));
});

afterEach(() => {
  line.shutdown();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('setting up the line', () => {
  it('makes no device for a token of 20 characters, and says why no call can be placed', async () => {
    line.setCredentials({ token: 'x'.repeat(20), identity: IDENTITY });
    expect(await line.makeReady()).toBe(false);
    expect(devices.create).not.toHaveBeenCalled();

    await expect(line.placeCall('+15550100', 'cb-1')).rejects.toThrow(LINE_UNAVAILABLE);
    const message = line.lineUnavailableMessage();
    expect(message.startsWith(`${LINE_UNAVAILABLE} (ref QRV-`)).toBe(true);
    expect(message).toMatch(REFERENCED);
    const [ref, kind, where, what, shown, raw] = reportedAt('voice.callback.line').at(-1)!;
    expect([kind, where, what, shown, raw]).toEqual([
      'server',
      'voice.callback.line',
      'the call-back',
      message,
      NO_LINE_REASON,
    ]);
    expect(message).toContain(String(ref));

    line.setCredentials({ token: 'x'.repeat(21), identity: IDENTITY });
    await vi.waitFor(() => expect(line.isReady()).toBe(true));
    expect(devices.last.options).toEqual({
      closeProtection: true,
      logLevel: 2,
      tokenRefreshMs: 60_000,
    });
  });

  it('updates the token for the same identity and starts over for another', async () => {
    const first = await readyLine();
    line.setCredentials({ token: FRESH, identity: IDENTITY });
    expect(first.updateToken).toHaveBeenCalledWith(FRESH);
    expect(first.register).toHaveBeenCalledTimes(1);

    // Unregistered meanwhile: the later token registers again.
    first.emit('unregistered');
    line.setCredentials({ token: `${FRESH}-2`, identity: IDENTITY });
    await vi.waitFor(() => expect(line.isReady()).toBe(true));
    expect(first.register).toHaveBeenCalledTimes(2);

    line.setCredentials({ token: FRESH, identity: 'attorney-8' });
    expect(first.destroy).toHaveBeenCalled();
    await vi.waitFor(() => expect(devices.made).toHaveLength(2));
    expect(devices.last.token).toBe(FRESH);
  });

  it('drops a setup that newer credentials overtook, and destroys its device', async () => {
    let release!: () => void;
    devices.create.mockImplementationOnce(async (token, options) => {
      await new Promise<void>((resolve) => (release = resolve));
      const device = new FakeDevice(token, options);
      devices.made.push(device);
      return device;
    });
    line.setCredentials({ token: TOKEN, identity: IDENTITY });
    line.setCredentials({ token: FRESH, identity: IDENTITY });
    await vi.waitFor(() => expect(line.isReady()).toBe(true));
    const current = devices.last;
    release();
    await vi.waitFor(() => expect(devices.made).toHaveLength(2));
    const late = devices.made.find((d) => d.token === TOKEN)!;
    expect(late.destroy).toHaveBeenCalled();
    expect(late.register).not.toHaveBeenCalled();
    expect(current.token).toBe(FRESH);
    expect(line.isReady()).toBe(true);
  });

  it('reports a failed registration, and later names it as the reason the line is down', async () => {
    devices.create.mockImplementationOnce(async (token, options) => {
      const device = new FakeDevice(token, options);
      device.register.mockRejectedValue(voiceError('Registration failed', 31204));
      devices.made.push(device);
      return device;
    });
    line.setCredentials({ token: TOKEN, identity: IDENTITY });
    await vi.waitFor(() => expect(reportedAt('voice.init')).toHaveLength(1));
    expect(reportedAt('voice.init')[0]?.[3]).toBe('setting up voice calling');
    expect(line.isReady()).toBe(false);

    line.lineUnavailableMessage();
    expect(reportedAt('voice.callback.line')[0]?.[5]).toBe(
      'setting up the line: Registration failed (code 31204)',
    );
  });

  it('is let go at sign-out, ending its call as this side', async () => {
    const placed = await placedCall();
    placed.answer('CA1');
    line.setCredentials(null);
    expect(placed.disconnect).toHaveBeenCalled();
    expect(devices.last.destroy).toHaveBeenCalled();
    expect(notices).toEqual([{ memberEnded: false, callSid: 'CA1', error: null }]);
    expect(line.isReady()).toBe(false);
  });
});

describe('renewing the token', () => {
  it.each([
    [31205, true],
    [20104, true],
    [20101, true],
    [31204, true],
    [31000, false],
    [53000, false],
  ])('device error %i renews and registers again: %s', async (code, renews) => {
    const device = await readyLine();
    device.emit('unregistered');
    device.emit('error', voiceError('Something failed', code));
    if (renews) {
      await vi.waitFor(() => expect(line.isReady()).toBe(true));
      expect(fake.calls('GetVonageClientCredentials')).toEqual([
        [{ user: IDENTITY, ttlSeconds: 3600 }],
      ]);
      expect(device.updateToken).toHaveBeenCalledWith(FRESH);
      expect(device.register).toHaveBeenCalledTimes(2);
      expect(reports()).toEqual([]);
    } else {
      await vi.waitFor(() => expect(reportedAt('voice.device.error')).toHaveLength(1));
      expect(reportedAt('voice.device.error')[0]?.[5]).toBe(`Something failed (code ${code})`);
      expect(fake.calls('GetVonageClientCredentials')).toEqual([]);
    }
  });

  it('shares one request among renewals that run together', async () => {
    const device = await readyLine();
    let answer!: (value: unknown) => void;
    fake.handle('GetVonageClientCredentials', () => new Promise((resolve) => (answer = resolve)));
    device.emit('unregistered');
    device.emit('error', voiceError('Token expired', 20104));
    device.emit('error', voiceError('Token expired', 20104));
    device.emit('tokenWillExpire');
    const ready = line.makeReady();
    await vi.waitFor(() => expect(fake.calls('GetVonageClientCredentials')).toHaveLength(1));
    answer({ jwt: FRESH });
    expect(await ready).toBe(true);
    expect(fake.calls('GetVonageClientCredentials')).toHaveLength(1);
    expect(device.updateToken).toHaveBeenCalledTimes(1);
  });

  it('renews without registering before the token runs out', async () => {
    const device = await readyLine();
    device.emit('tokenWillExpire');
    await vi.waitFor(() => expect(device.updateToken).toHaveBeenCalledWith(FRESH));
    expect(device.register).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['the token cannot be fetched', 'fetch', 'token renewal: fetch failed'],
    ['no usable token comes back', 'short', 'token renewal: no usable token came back'],
    ['registering hangs', 'hang', 're-register after token renewal: register timed out'],
  ])('fails when %s, and keeps the reason', async (_label, how, reason) => {
    const device = await readyLine();
    device.emit('unregistered');
    if (how === 'fetch') fake.fail('GetVonageClientCredentials', 'dial tcp: connection refused');
    if (how === 'short') fake.handle('GetVonageClientCredentials', { jwt: 'short' });
    if (how === 'hang') {
      vi.useFakeTimers();
      device.register.mockImplementation(() => new Promise<void>(() => undefined));
    }
    const ready = line.makeReady();
    if (how === 'hang') await vi.advanceTimersByTimeAsync(10_000);
    expect(await ready).toBe(false);
    line.lineUnavailableMessage();
    expect(reportedAt('voice.callback.line')[0]?.[5]).toBe(reason);
  });

  it('never sends the token to the log or the reports', async () => {
    const device = await readyLine();
    device.emit('error', voiceError('Something failed', 31000));
    device.emit('error', voiceError('Token expired', 20104));
    await vi.waitFor(() => expect(device.updateToken).toHaveBeenCalledWith(FRESH));
    line.lineUnavailableMessage();
    const sent = JSON.stringify(backendCall.mock.calls);
    expect(sent).not.toContain(TOKEN);
    expect(sent).not.toContain(FRESH);
  });
});

describe('placing a call', () => {
  it.each([
    ['', 'cb-1', MISSING_NUMBER],
    ['   ', 'cb-1', MISSING_NUMBER],
    ['+15550100', '', NO_CALLBACK],
    ['+15550100', '  ', NO_CALLBACK],
  ])('refuses number %j with call-back %j', async (number, callbackId, text) => {
    await readyLine();
    await expect(line.placeCall(number, callbackId)).rejects.toThrow(text);
    expect(devices.last.connect).not.toHaveBeenCalled();
  });

  it('dials with the call-back, the voice clean-up switched on and the microphone open', async () => {
    const device = await readyLine();
    const placed = await placedCall(device);
    expect(device.connect).toHaveBeenCalledWith(
      { To: '+15550100', CallbackId: 'cb-1' },
      { echoCancellation: true, noiseSuppression: true, autoGainControl: true },
    );
    expect(CALL_AUDIO).toEqual(device.connect.mock.calls[0]?.[1]);
    expect(placed.mute).toHaveBeenCalledWith(false);
    await expect(line.placeCall('+15550101', 'cb-2')).rejects.toThrow(ALREADY_ON_CALL);
    expect(device.connect).toHaveBeenCalledTimes(1);
  });

  it('registers first when the line dropped its registration', async () => {
    const device = await readyLine();
    device.emit('unregistered');
    await line.placeCall('+15550100', 'cb-1');
    expect(fake.calls('GetVonageClientCredentials')).toHaveLength(1);
    expect(device.connect).toHaveBeenCalledTimes(1);
  });

  it.each([
    [
      'refused',
      new DOMException('Permission denied', 'NotAllowedError'),
      MICROPHONE_UNAVAILABLE,
      1,
    ],
    [
      'missing',
      new DOMException('Requested device not found', 'NotFoundError'),
      MICROPHONE_UNAVAILABLE,
      1,
    ],
    [
      'unreachable',
      new Error('dial tcp: connection refused'),
      "We couldn't reach Quorvel, so connecting the call didn't go through. Check your internet connection and try again — nothing has been lost.",
      1,
    ],
  ])('a %s connect fails with a sentence for the user', async (_label, error, shown, reported) => {
    const device = await readyLine();
    device.connect.mockRejectedValueOnce(error);
    await expect(line.placeCall('+15550100', 'cb-1')).rejects.toThrow(shown);
    expect(reportedAt('voice.connect')).toHaveLength(reported);
    for (const r of reportedAt('voice.connect')) expect(r[3]).toBe('connecting the call');
    // The line is free again.
    await line.placeCall('+15550100', 'cb-1');
  });
});

describe('how a call ends', () => {
  it('the member hangs up after answering', async () => {
    const placed = await placedCall();
    placed.answer('CA0123');
    placed.end();
    placed.end();
    expect(notices).toEqual([{ memberEnded: true, callSid: 'CA0123', error: null }]);
  });

  it('the attorney hangs up, once, even when the call never says it ended', async () => {
    const placed = await placedCall();
    placed.answer('CA0123');
    line.hangUp();
    expect(placed.disconnect).toHaveBeenCalled();
    placed.end();
    expect(notices).toEqual([{ memberEnded: false, callSid: 'CA0123', error: null }]);

    const silent = await placedCall(devices.last);
    silent.disconnect.mockImplementation(() => undefined);
    line.hangUp();
    expect(notices[1]).toEqual({ memberEnded: false, callSid: '', error: null });
    line.hangUp();
    expect(notices).toHaveLength(2);
  });

  it.each([
    ['declined', voiceError('The callback could not be placed.', 31603), CALLBACK_NOT_PLACED],
    ['not found', voiceError('Not Found', 31404), CALLBACK_NOT_PLACED],
    [
      'declined underneath',
      voiceError('ConnectionError (31005): Error sent from gateway', 31005, voiceError('x', 31002)),
      CALLBACK_NOT_PLACED,
    ],
    ['without a microphone', voiceError('PermissionDeniedError', 31401), MICROPHONE_UNAVAILABLE],
    [
      'failing',
      voiceError('Service unavailable', 31000),
      "Something went wrong on our side and the call didn't finish. Please try again in a moment.",
    ],
  ])('a call %s ends with its error for the user', async (_label, error, shown) => {
    const placed = await placedCall();
    placed.emit('error', error);
    placed.end();
    expect(notices).toEqual([{ memberEnded: false, callSid: '', error: shown }]);
    expect(reportedAt('voice.outgoing.error')).toHaveLength(1);
  });

  it('a call whose end was never announced is ended by the status check', async () => {
    vi.useFakeTimers();
    const placed = await placedCall();
    placed.answer('CA77');
    await vi.advanceTimersByTimeAsync(3_000);
    expect(notices).toEqual([]);
    placed.state = 'closed';
    await vi.advanceTimersByTimeAsync(3_000);
    expect(notices).toEqual([{ memberEnded: true, callSid: 'CA77', error: null }]);
  });
});

describe('the rest of the line', () => {
  it('turns down an incoming call during a call, and leaves others alone', async () => {
    const device = await readyLine();
    const idle = new FakeCall();
    device.emit('incoming', idle);
    expect(idle.reject).not.toHaveBeenCalled();
    await placedCall(device);
    const during = new FakeCall();
    device.emit('incoming', during);
    expect(during.reject).toHaveBeenCalled();
  });

  it.each([
    [['speaker-2', 'default', 'speaker-3'], 'default'],
    [['speaker-2', 'speaker-3'], 'speaker-2'],
    [[], null],
  ])('plays through the default speaker, else the first (%j)', async (ids, chosen) => {
    vi.stubGlobal('navigator', { mediaDevices: { enumerateDevices: async () => [] } });
    const setSpeaker = vi.fn(async () => undefined);
    devices.create.mockImplementationOnce(async (token, options) => {
      const device = new FakeDevice(token, options);
      device.speakers = { selectionSupported: true, outputIds: async () => ids, setSpeaker };
      devices.made.push(device);
      return device;
    });
    await readyLine();
    if (chosen === null) await new Promise((r) => setTimeout(r, 0));
    else await vi.waitFor(() => expect(setSpeaker).toHaveBeenCalledWith(chosen));
    if (chosen === null) expect(setSpeaker).not.toHaveBeenCalled();
  });
});
