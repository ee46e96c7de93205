// What the call-back voice line needs from a voice device, whoever runs it: the local stand-in's
// plain WebRTC line, or the voice vendor's service through its browser library. The shape follows
// the vendor's device and call objects, so that the line reads the same either way.

/** A failure of the device or of a call. `code` is the voice service's number when it gave one. */
export interface VoiceError {
  code?: number;
  message: string;
  /** The failure this one wraps, when there is one. */
  cause?: unknown;
  /** The failure's kind as the browser names it ("NotAllowedError"), when known. */
  name?: string;
}

/** Makes a `VoiceError` that is also an `Error`, so that reports keep its stack. */
export function voiceError(message: string, code?: number, cause?: unknown): Error & VoiceError {
  const error: Error & VoiceError = new Error(message, cause === undefined ? undefined : { cause });
  if (code !== undefined) error.code = code;
  return error;
}

export type CallStatus = 'pending' | 'connecting' | 'ringing' | 'open' | 'reconnecting' | 'closed';

export interface CallEvents {
  /** The member answered; `parameters.CallSid` is known from here on. */
  accept: [];
  disconnect: [];
  cancel: [];
  error: [VoiceError];
}

export interface DeviceEvents {
  registered: [];
  unregistered: [];
  /** The token runs out soon: a fresh one should be given through `updateToken`. */
  tokenWillExpire: [];
  error: [VoiceError];
  incoming: [VoiceCall];
}

type Listener<A extends unknown[]> = (...args: A) => void;

/** A small typed event emitter; a listener that throws does not stop the others. */
export class Emitter<E extends { [K in keyof E]: unknown[] }> {
  private readonly listeners = new Map<keyof E, Set<unknown>>();

  on<K extends keyof E>(event: K, listener: Listener<E[K]>): void {
    const set = this.listeners.get(event) ?? new Set();
    set.add(listener);
    this.listeners.set(event, set);
  }

  off<K extends keyof E>(event: K, listener: Listener<E[K]>): void {
    this.listeners.get(event)?.delete(listener);
  }

  emit<K extends keyof E>(event: K, ...args: E[K]): void {
    for (const listener of [...(this.listeners.get(event) ?? [])]) {
      try {
        (listener as Listener<E[K]>)(...args);
      } catch (err) {
        console.error(`voice "${String(event)}" listener failed`, err);
      }
    }
  }

  removeAllListeners(): void {
    this.listeners.clear();
  }
}

export interface VoiceCall {
  /** The service's parameters of the call; `CallSid` once the service has named it. */
  readonly parameters: Readonly<Record<string, string>>;
  on<K extends keyof CallEvents>(event: K, listener: Listener<CallEvents[K]>): void;
  mute(muted: boolean): void;
  /** Ends the call from this side; "disconnect" follows. */
  disconnect(): void;
  /** Turns down an incoming call. */
  reject(): void;
  status(): CallStatus;
}

/** Choosing where the call's sound plays. */
export interface SpeakerChoice {
  /** The browser lets a page pick its audio output. */
  readonly selectionSupported: boolean;
  /** The ids of the audio outputs the browser lists. */
  outputIds(): Promise<string[]>;
  setSpeaker(deviceId: string): Promise<void>;
}

export interface CallParams {
  /** The member's phone number. */
  To: string;
  /** The recorded call-back the call belongs to. */
  CallbackId: string;
}

export interface VoiceDevice {
  on<K extends keyof DeviceEvents>(event: K, listener: Listener<DeviceEvents[K]>): void;
  register(): Promise<void>;
  updateToken(token: string): void;
  /** Places a call; resolves with it as soon as it is under way. */
  connect(params: CallParams, audio: MediaTrackConstraints): Promise<VoiceCall>;
  /** Ends every call and lets go of the service; the device cannot be used again. */
  destroy(): void;
  /** Speaker selection, when the implementation offers it. */
  readonly speakers?: SpeakerChoice;
  /** Resumes the shared audio output (browsers suspend it until the page is used). */
  resumeAudio?(): Promise<void>;
}

export interface DeviceOptions {
  /** Warn before the window closes during a call. */
  closeProtection: boolean;
  /**
   * The library's console logging (0 trace, 1 debug, 2 info, 3 warn, 4 error). Debug prints every
   * signalling message, the access token included, and the shell can copy the console into its
   * diagnostic log; info is the most it may say.
   */
  logLevel: 2 | 3 | 4;
  /** How long before the token's expiry "tokenWillExpire" comes. */
  tokenRefreshMs: number;
}

export type CreateDevice = (token: string, options: DeviceOptions) => Promise<VoiceDevice>;

/** The token's payload claims, or null when they cannot be read. Nothing is verified here. */
export function tokenClaims(token: string): Record<string, unknown> | null {
  const part = token.split('.')[1];
  if (!part) return null;
  try {
    const base64 = part.replace(/-/g, '+').replace(/_/g, '/');
    const padded = base64 + '='.repeat((4 - (base64.length % 4)) % 4);
    const payload: unknown = JSON.parse(atob(padded));
    return typeof payload === 'object' && payload !== null && !Array.isArray(payload)
      ? (payload as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

/**
 * Makes the device for a token. A token that carries a `loopback` claim belongs to the local
 * stand-in's line; any other to the vendor's service, whose large library is only fetched then.
 */
export async function createDevice(token: string, options: DeviceOptions): Promise<VoiceDevice> {
  const claims = tokenClaims(token);
  if (claims !== null && 'loopback' in claims) {
    const { createLoopbackDevice } = await import('./loopback');
    return createLoopbackDevice(token, claims.loopback, options);
  }
  const { createVendorDevice } = await import('./vendor');
  return createVendorDevice(token, options);
}
