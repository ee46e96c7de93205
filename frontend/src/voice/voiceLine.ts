// The call-back voice line itself, apart from React: the device for the session's voice token,
// its registration and token renewals, the one call it may carry, and the notice when that call
// ends. VoiceLineProvider owns one and hands its operations to the call-back workflow.

import { call } from '../shared/backend';
import { classify, errorText, makeReference, type ClassifiedError } from '../shared/errors';
import { logEvent } from '../shared/log';
import { classifyAndReport, report, reportOwnError } from '../shared/report';
import type { CreateDevice, DeviceOptions, VoiceCall, VoiceDevice } from './device';
import type { CallEndedNotice } from './line';

export const MISSING_NUMBER = 'Missing member number.';
export const NO_CALLBACK = 'No callback was recorded for this call.';
export const ALREADY_ON_CALL = 'Already on a call.';
export const CALLBACK_NOT_PLACED =
  "Quorvel didn't place this callback. Go back to the table and click the phone icon again.";
export const MICROPHONE_UNAVAILABLE =
  "Quorvel can't use your microphone. Allow microphone access (or plug one in) and click the phone icon again.";
export const LINE_UNAVAILABLE =
  "The call-back line isn't connected, so no call was placed. Video calls aren't affected. Try again in a few minutes, and contact support if it keeps happening.";
/** What a line-unavailable report says when nothing better is known. */
export const NO_LINE_REASON = 'the call-back line is not registered, and Twilio gave no reason';
const NO_REGISTER_REASON = 'the Twilio Device did not register and gave no reason';

export const DEVICE_OPTIONS: DeviceOptions = {
  closeProtection: true,
  logLevel: 2,
  tokenRefreshMs: 60_000,
};
export const REGISTER_TIMEOUT_MS = 10_000;
export const END_CHECK_MS = 3_000;
const MIN_TOKEN_LENGTH = 21;

export const CALL_AUDIO: MediaTrackConstraints = {
  echoCancellation: true,
  noiseSuppression: true,
  autoGainControl: true,
};

/** Device errors that mean the token must be renewed and the line registered again. */
const RENEW_CODES: ReadonlySet<number> = new Set([20101, 20104, 31204, 31205]);
/** Call errors that mean the service declined to place the call-back. */
const DECLINED_CODES: ReadonlySet<number> = new Set([31404, 31002, 31603]);
/** Call errors for a microphone that was refused or could not be opened. */
const MICROPHONE_CODES: ReadonlySet<number> = new Set([31401, 31402]);
/** The browser's names for a refused or missing microphone (the older ones included). */
const MICROPHONE_NAMES: ReadonlySet<string> = new Set([
  'NotAllowedError',
  'NotFoundError',
  'PermissionDeniedError',
  'DevicesNotFoundError',
]);

export interface VoiceCredentials {
  token: string;
  identity: string;
}

function field(value: unknown, name: string): unknown {
  return typeof value === 'object' && value !== null
    ? (value as Record<string, unknown>)[name]
    : undefined;
}

function codeOf(error: unknown): number | undefined {
  const code = field(error, 'code');
  return typeof code === 'number' ? code : undefined;
}

/** The error itself and the one it wraps. */
function withCause(error: unknown): unknown[] {
  const cause = field(error, 'cause');
  return cause === undefined ? [error] : [error, cause];
}

function hasCode(error: unknown, codes: ReadonlySet<number>): boolean {
  return withCause(error).some((e) => {
    const code = codeOf(e);
    return code !== undefined && codes.has(code);
  });
}

/** A refused or missing microphone, as the browser or the voice service tells it. */
export function isMicrophoneFailure(error: unknown): boolean {
  if (hasCode(error, MICROPHONE_CODES)) return true;
  return withCause(error).some((e) => {
    const name = field(e, 'name');
    return typeof name === 'string' && MICROPHONE_NAMES.has(name);
  });
}

/** A voice error's text: its message, and its code when it has one. */
export function voiceErrorText(error: unknown): string {
  const message = errorText(error);
  const code = codeOf(error);
  return code === undefined ? message : `${message} (code ${code})`;
}

/**
 * Classifies a failure of the line and always reports it: the voice service's own sentences read
 * as prose, but they are faults to look into, not refusals meant for the user.
 */
function classifyFailure(error: unknown, what: string, where: string): ClassifiedError {
  const classified = classify(error, what);
  const reference = classified.reference ?? makeReference();
  report(error, { reference, kind: classified.kind, where, what, shown: classified.message });
  return classified;
}

/** Settles with `work`, or rejects with `message` after `ms`. */
function within<T>(work: Promise<T>, ms: number, message: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(message)), ms);
  });
  return Promise.race([work, timeout]).finally(() => clearTimeout(timer));
}

interface Renewal {
  device: VoiceDevice;
  registers: boolean;
  result: Promise<boolean>;
}

export class VoiceLine {
  private credentials: VoiceCredentials | null = null;
  private device: VoiceDevice | null = null;
  private deviceIdentity = '';
  /** Rises whenever the device is let go, so that older work drops its results. */
  private generation = 0;
  private setup: { generation: number; done: Promise<void> } | null = null;
  private registered = false;
  private renewal: Renewal | null = null;
  private active: VoiceCall | null = null;
  /** A call is being placed and is not yet the active one. */
  private placing = false;
  private hungUpByUs = false;
  private callSid = '';
  private callError = '';
  private lastLineProblem = '';
  private endCheck: ReturnType<typeof setInterval> | undefined;
  private readonly listeners = new Set<(notice: CallEndedNotice) => void>();

  constructor(private readonly createDevice: CreateDevice) {}

  // ---- credentials -------------------------------------------------------------------------

  /** The session's voice credentials changed (null: signed out or none). */
  setCredentials(next: VoiceCredentials | null): void {
    const previous = this.credentials;
    this.credentials = next;
    if (!next || next.token.length < MIN_TOKEN_LENGTH) {
      this.letGo();
      this.lastLineProblem = '';
      return;
    }
    if (previous && previous.token === next.token && previous.identity === next.identity) {
      if (this.device || this.setup) return;
    }
    if (this.device && !this.setup && this.deviceIdentity === next.identity) {
      this.takeLaterToken(this.device, next.token);
      return;
    }
    this.startSetup(next);
  }

  /** The provider is going away: no device, no call, no credentials. */
  shutdown(): void {
    this.credentials = null;
    this.letGo();
  }

  private startSetup(credentials: VoiceCredentials): void {
    this.letGo();
    const generation = this.generation;
    const done = this.runSetup(credentials, generation).finally(() => {
      if (this.setup?.generation === generation) this.setup = null;
    });
    this.setup = { generation, done };
  }

  private async runSetup(credentials: VoiceCredentials, generation: number): Promise<void> {
    let device: VoiceDevice;
    try {
      device = await this.createDevice(credentials.token, DEVICE_OPTIONS);
    } catch (error) {
      if (generation === this.generation) this.setupFailed(error);
      return;
    }
    if (generation !== this.generation) {
      destroyQuietly(device);
      return;
    }
    this.device = device;
    this.deviceIdentity = credentials.identity;
    this.listen(device);
    try {
      await device.register();
    } catch (error) {
      if (generation === this.generation) this.setupFailed(error);
      return;
    }
    if (generation !== this.generation) return;
    this.registered = true;
    void this.chooseSpeaker(device);
  }

  private setupFailed(error: unknown): void {
    const text = voiceErrorText(error).trim() || this.lastLineProblem || NO_REGISTER_REASON;
    this.lastLineProblem = `setting up the line: ${text}`;
    classifyFailure(text, 'setting up voice calling', 'voice.init');
  }

  private takeLaterToken(device: VoiceDevice, token: string): void {
    try {
      device.updateToken(token);
    } catch (error) {
      logEvent('WARN', 'voice:updateToken', { error: voiceErrorText(error) });
    }
    if (this.registered) return;
    device.register().then(
      () => {
        if (this.device === device) this.registered = true;
      },
      (error: unknown) => {
        if (this.device !== device) return;
        this.lastLineProblem = `re-register with the session token: ${voiceErrorText(error)}`;
      },
    );
  }

  /** Ends the call, destroys the device and forgets everything that belonged to it. */
  private letGo(): void {
    this.generation++;
    this.setup = null;
    this.renewal = null;
    this.registered = false;
    const device = this.device;
    this.device = null;
    this.deviceIdentity = '';
    const active = this.active;
    if (active) {
      this.hungUpByUs = true;
      try {
        active.disconnect();
      } catch {
        // The device goes anyway.
      }
      this.endCall(active);
    }
    if (device) destroyQuietly(device);
  }

  private listen(device: VoiceDevice): void {
    const current = () => this.device === device;
    device.on('registered', () => {
      if (current()) this.registered = true;
    });
    device.on('unregistered', () => {
      if (current()) this.registered = false;
    });
    device.on('tokenWillExpire', () => {
      if (current()) void this.renew(false);
    });
    device.on('error', (error) => {
      if (!current()) return;
      const text = voiceErrorText(error);
      this.lastLineProblem = `device error: ${text}`;
      if (hasCode(error, RENEW_CODES)) {
        classify(text, 'the call');
        void this.renew(true).then((ok) => {
          if (!ok || !current()) return;
          this.registered = true;
          this.callError = '';
        });
        return;
      }
      classifyFailure(text, 'the call', 'voice.device.error');
    });
    device.on('incoming', (incoming) => {
      incoming.on('error', (error) => {
        classifyAndReport(voiceErrorText(error), {
          where: 'voice.incoming.error',
          report: false,
        });
      });
      // Incoming calls are never offered on this line; one that comes during a call is turned
      // down at once, any other is left to ring out.
      if (!current() || !this.active) return;
      try {
        incoming.reject();
      } catch (error) {
        classifyAndReport(voiceErrorText(error), {
          where: 'voice.incoming.error',
          report: false,
        });
      }
    });
  }

  // ---- renewal -----------------------------------------------------------------------------

  /** A fresh token for the device; with `register`, registered again. One request at a time. */
  private renew(register: boolean): Promise<boolean> {
    const device = this.device;
    if (!device) return Promise.resolve(false);
    const running = this.renewal;
    if (running && running.device === device && (running.registers || !register)) {
      return running.result;
    }
    const entry: Renewal = {
      device,
      registers: register,
      result: this.runRenewal(device, register),
    };
    this.renewal = entry;
    const settled = () => {
      if (this.renewal === entry) this.renewal = null;
    };
    entry.result.then(settled, settled);
    return entry.result;
  }

  private async runRenewal(device: VoiceDevice, register: boolean): Promise<boolean> {
    const failed = (problem: string) => {
      if (this.device === device) this.lastLineProblem = problem;
      return false;
    };
    let token: unknown;
    try {
      const answer = await call<unknown>('GetVonageClientCredentials', {
        user: this.deviceIdentity,
        ttlSeconds: 3600,
      });
      token = field(answer, 'jwt');
    } catch {
      return failed('token renewal: fetch failed');
    }
    if (this.device !== device) return false;
    if (typeof token !== 'string' || token.length < MIN_TOKEN_LENGTH) {
      return failed('token renewal: no usable token came back');
    }
    try {
      device.updateToken(token);
    } catch (error) {
      return failed(`token renewal: ${voiceErrorText(error)}`);
    }
    if (!register) return true;
    try {
      await within(device.register(), REGISTER_TIMEOUT_MS, 'register timed out');
    } catch (error) {
      return failed(`re-register after token renewal: ${voiceErrorText(error)}`);
    }
    if (this.device !== device) return false;
    this.registered = true;
    return true;
  }

  // ---- operations offered to the workflow ---------------------------------------------------

  isReady(): boolean {
    return this.device !== null && this.registered;
  }

  async makeReady(): Promise<boolean> {
    // A line still being set up (just after sign-in) is waited for rather than renewed over.
    const setup = this.setup;
    if (setup) {
      await within(setup.done, REGISTER_TIMEOUT_MS, 'setup timed out').catch(() => undefined);
    }
    if (this.isReady()) return true;
    if (!this.device) return false;
    return this.renew(true);
  }

  async placeCall(number: string, callbackId: string): Promise<void> {
    if (number.trim() === '') throw new Error(MISSING_NUMBER);
    if (callbackId.trim() === '') throw new Error(NO_CALLBACK);
    if (!this.isReady() && !(await this.makeReady())) {
      throw new Error(this.lineUnavailableMessage());
    }
    if (this.active || this.placing) throw new Error(ALREADY_ON_CALL);
    const device = this.device;
    if (!device) throw new Error(this.lineUnavailableMessage());
    this.callError = '';
    this.placing = true;
    device.resumeAudio?.().catch(() => undefined);
    let placed: VoiceCall;
    try {
      placed = await device.connect(
        { To: number.trim(), CallbackId: callbackId.trim() },
        CALL_AUDIO,
      );
    } catch (error) {
      const classified = classifyFailure(
        codeOf(error) === undefined ? error : voiceErrorText(error),
        'connecting the call',
        'voice.connect',
      );
      throw new Error(isMicrophoneFailure(error) ? MICROPHONE_UNAVAILABLE : classified.message, {
        cause: error,
      });
    } finally {
      this.placing = false;
    }
    if (this.device !== device) {
      // The line went away (sign-out) while the call was being placed.
      try {
        placed.disconnect();
      } catch {
        // Gone with its device.
      }
      throw new Error(this.lineUnavailableMessage());
    }
    this.active = placed;
    this.hungUpByUs = false;
    this.callSid = '';
    this.follow(device, placed);
    try {
      placed.mute(false);
    } catch {
      // A call that cannot be unmuted still connects; the member hears nothing until it can.
    }
  }

  private follow(device: VoiceDevice, placed: VoiceCall): void {
    placed.on('accept', () => {
      if (this.active !== placed) return;
      this.callSid = placed.parameters.CallSid ?? '';
      void this.chooseSpeaker(device);
    });
    placed.on('error', (error) => {
      const classified = classifyFailure(voiceErrorText(error), 'the call', 'voice.outgoing.error');
      if (this.active !== placed) return;
      this.callError = hasCode(error, DECLINED_CODES)
        ? CALLBACK_NOT_PLACED
        : isMicrophoneFailure(error)
          ? MICROPHONE_UNAVAILABLE
          : classified.message;
    });
    placed.on('disconnect', () => this.endCall(placed));
    placed.on('cancel', () => this.endCall(placed));
    clearInterval(this.endCheck);
    this.endCheck = setInterval(() => {
      if (this.active !== placed) return;
      let status: string;
      try {
        status = placed.status();
      } catch {
        return;
      }
      // A call whose "disconnect" got lost still ends.
      if (status === 'closed') this.endCall(placed);
    }, END_CHECK_MS);
  }

  private endCall(ended: VoiceCall): void {
    if (this.active !== ended) return;
    clearInterval(this.endCheck);
    this.endCheck = undefined;
    const notice: CallEndedNotice = {
      memberEnded: !this.hungUpByUs && this.callError === '',
      callSid: this.callSid,
      error: this.callError === '' ? null : this.callError,
    };
    this.active = null;
    this.callSid = '';
    this.callError = '';
    this.hungUpByUs = false;
    for (const listener of [...this.listeners]) {
      try {
        listener(notice);
      } catch (err) {
        console.error('call-ended listener failed', err);
      }
    }
  }

  hangUp(): void {
    const active = this.active;
    if (!active) return;
    this.hungUpByUs = true;
    try {
      active.disconnect();
    } catch (error) {
      classifyFailure(voiceErrorText(error), 'ending the call', 'voice.hangup');
    }
    // The call is forgotten here even when its "disconnect" does not come.
    this.endCall(active);
  }

  lineUnavailableMessage(): string {
    return reportOwnError(LINE_UNAVAILABLE, this.lastLineProblem || NO_LINE_REASON, {
      kind: 'server',
      where: 'voice.callback.line',
      what: 'the call-back',
    });
  }

  onCallEnded(listener: (notice: CallEndedNotice) => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  // ---- speaker -----------------------------------------------------------------------------

  /** The "default" audio output (else the first) plays the call, where the browser allows. */
  private async chooseSpeaker(device: VoiceDevice): Promise<void> {
    const speakers = device.speakers;
    if (!speakers?.selectionSupported) return;
    if (typeof navigator.mediaDevices?.enumerateDevices !== 'function') return;
    try {
      await device.resumeAudio?.();
      const ids = await speakers.outputIds();
      const chosen = ids.includes('default') ? 'default' : ids[0];
      if (chosen !== undefined && this.device === device) await speakers.setSpeaker(chosen);
    } catch {
      // The browser's own output stays in use.
    }
  }
}

function destroyQuietly(device: VoiceDevice): void {
  try {
    device.destroy();
  } catch {
    // Nothing more can be done with it.
  }
}
