// The voice vendor's service through its browser library. Only ever loaded on demand (see
// device.ts), so the library stays out of the app's first download.

import { Call, Device } from '@twilio/voice-sdk';
import {
  Emitter,
  type CallEvents,
  type CallParams,
  type CallStatus,
  type DeviceEvents,
  type DeviceOptions,
  type SpeakerChoice,
  type VoiceCall,
  type VoiceDevice,
  type VoiceError,
} from './device';

/** The library's errors carry their code and, for some, the browser's failure they wrap. */
function mapError(error: unknown): VoiceError {
  if (typeof error !== 'object' || error === null) return { message: String(error) };
  const e = error as { code?: unknown; message?: unknown; name?: unknown; originalError?: unknown };
  const mapped: VoiceError = { message: typeof e.message === 'string' ? e.message : '' };
  if (typeof e.code === 'number') mapped.code = e.code;
  if (typeof e.name === 'string') mapped.name = e.name;
  if (e.originalError !== undefined && e.originalError !== null) {
    mapped.cause = mapError(e.originalError);
  }
  return mapped;
}

const STATUS: Record<Call.State, CallStatus> = {
  [Call.State.Pending]: 'pending',
  [Call.State.Connecting]: 'connecting',
  [Call.State.Ringing]: 'ringing',
  [Call.State.Open]: 'open',
  [Call.State.Reconnecting]: 'reconnecting',
  [Call.State.Closed]: 'closed',
};

class VendorCall extends Emitter<CallEvents> implements VoiceCall {
  constructor(private readonly inner: Call) {
    super();
    inner.on('accept', () => this.emit('accept'));
    inner.on('cancel', () => this.emit('cancel'));
    inner.on('error', (error: unknown) => this.emit('error', mapError(error)));
    // The library closes a call whose microphone could not be opened before it tells why; the
    // line must hear the reason before the end, or the call would read as ended by the member.
    inner.on('disconnect', () => queueMicrotask(() => this.emit('disconnect')));
  }

  get parameters(): Readonly<Record<string, string>> {
    return this.inner.parameters;
  }

  mute(muted: boolean): void {
    this.inner.mute(muted);
  }

  disconnect(): void {
    this.inner.disconnect();
  }

  reject(): void {
    this.inner.reject();
  }

  status(): CallStatus {
    return STATUS[this.inner.status()];
  }
}

class VendorSpeakers implements SpeakerChoice {
  constructor(private readonly device: Device) {}

  get selectionSupported(): boolean {
    return this.device.audio?.isOutputSelectionSupported ?? false;
  }

  async outputIds(): Promise<string[]> {
    return [...(this.device.audio?.availableOutputDevices.keys() ?? [])];
  }

  async setSpeaker(deviceId: string): Promise<void> {
    await this.device.audio?.speakerDevices.set(deviceId);
  }
}

class VendorDevice extends Emitter<DeviceEvents> implements VoiceDevice {
  readonly speakers: SpeakerChoice;

  constructor(private readonly inner: Device) {
    super();
    this.speakers = new VendorSpeakers(inner);
    inner.on('registered', () => this.emit('registered'));
    inner.on('unregistered', () => this.emit('unregistered'));
    inner.on('tokenWillExpire', () => this.emit('tokenWillExpire'));
    inner.on('error', (error: unknown) => this.emit('error', mapError(error)));
    inner.on('incoming', (call: Call) => this.emit('incoming', new VendorCall(call)));
  }

  register(): Promise<void> {
    return this.inner.register();
  }

  updateToken(token: string): void {
    this.inner.updateToken(token);
  }

  async connect(params: CallParams, audio: MediaTrackConstraints): Promise<VoiceCall> {
    const call = await this.inner.connect({
      params: { To: params.To, CallbackId: params.CallbackId },
      rtcConstraints: { audio },
    });
    return new VendorCall(call);
  }

  destroy(): void {
    this.removeAllListeners();
    this.inner.destroy();
  }

  async resumeAudio(): Promise<void> {
    await Device.audioContext?.resume();
  }
}

export function createVendorDevice(token: string, options: DeviceOptions): VoiceDevice {
  return new VendorDevice(
    new Device(token, {
      closeProtection: options.closeProtection,
      logLevel: options.logLevel,
      tokenRefreshMs: options.tokenRefreshMs,
    }),
  );
}
