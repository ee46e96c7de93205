// A voice device for tests: it stands where the voice service would be, and lets a test play the
// service's part (registrations, errors, calls that ring, answer and end).
import { vi } from 'vitest';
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
} from './device';

export class FakeCall extends Emitter<CallEvents> implements VoiceCall {
  parameters: Record<string, string> = {};
  state: CallStatus = 'connecting';
  readonly mute = vi.fn<(muted: boolean) => void>();
  readonly reject = vi.fn<() => void>();
  /** Ends the call and says so at once, as the vendor's calls do. */
  readonly disconnect = vi.fn(() => {
    if (this.state === 'closed') return;
    this.state = 'closed';
    this.emit('disconnect');
  });

  status(): CallStatus {
    return this.state;
  }

  /** The member picks up. */
  answer(callSid: string): void {
    this.parameters.CallSid = callSid;
    this.state = 'open';
    this.emit('accept');
  }

  /** The member (or the service) ends the call. */
  end(): void {
    this.state = 'closed';
    this.emit('disconnect');
  }
}

export class FakeDevice extends Emitter<DeviceEvents> implements VoiceDevice {
  readonly calls: FakeCall[] = [];
  destroyed = false;
  speakers?: SpeakerChoice;
  readonly register = vi.fn(async () => {
    this.emit('registered');
  });
  readonly updateToken = vi.fn<(token: string) => void>();
  readonly destroy = vi.fn(() => {
    this.destroyed = true;
  });
  readonly connect = vi.fn(async (_params: CallParams, _audio: MediaTrackConstraints) => {
    const call = new FakeCall();
    this.calls.push(call);
    return call as VoiceCall;
  });

  constructor(
    readonly token: string,
    readonly options: DeviceOptions,
  ) {
    super();
  }

  get lastCall(): FakeCall {
    const call = this.calls.at(-1);
    if (!call) throw new Error('no call was placed');
    return call;
  }
}

/** A `CreateDevice` that makes fake devices and keeps them for the test. */
export function fakeDevices() {
  const made: FakeDevice[] = [];
  const create = vi.fn(async (token: string, options: DeviceOptions) => {
    const device = new FakeDevice(token, options);
    made.push(device);
    return device as VoiceDevice;
  });
  return {
    made,
    create,
    get last(): FakeDevice {
      const device = made.at(-1);
      if (!device) throw new Error('no device was made');
      return device;
    },
  };
}
