// The local stand-in's call-back line: a WebSocket for registering and placing calls, and plain
// WebRTC audio between this page and the simulated member's page. Media may only flow over the
// loopback interface, so both the line's address and every ICE candidate are checked against it.

import { isLoopbackCandidate, loopbackSdp, signallingUrl } from '../video/loopback';
import { jwtExpiry } from '../shared/jwt';
import {
  Emitter,
  voiceError,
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

/** The service's code for a token it does not accept. */
export const INVALID_TOKEN_CODE = 20101;
/** The service's code for a lost connection. */
export const CONNECTION_ERROR_CODE = 31005;
/** The service's code for media that could not be connected. */
export const MEDIA_FAILED_CODE = 53405;

/** setTimeout cannot wait longer than this. */
const LONGEST_TIMER_MS = 2_147_000_000;

/** The line's address from the token's `loopback` claim, when it is a ws: URL on this machine. */
export function loopbackLineUrl(claim: unknown): URL | null {
  return typeof claim === 'string' ? signallingUrl(claim) : null;
}

/**
 * How long from `now` until "tokenWillExpire" is due: `marginMs` before the token's expiry.
 * A token that arrives with less than the margin left gets no warning (warning at once would
 * renew in a tight loop while tokens are short-lived); its expiry is handled when the line
 * reports it.
 */
export function expiryWarningDelay(
  expSeconds: number | null,
  now: number,
  marginMs: number,
): number | null {
  if (expSeconds === null) return null;
  const delay = expSeconds * 1000 - marginMs - now;
  return delay > 0 ? Math.min(delay, LONGEST_TIMER_MS) : null;
}

/** A frame of the line as this side understands it; anything else is ignored. */
export type LineFrame =
  | { type: 'registered' | 'unregistered' | 'tokenUpdated' | 'ping' }
  | { type: 'error'; error: VoiceError }
  | { type: 'ringing' | 'accept'; ref: string; callSid: string }
  | { type: 'disconnect'; ref: string; callSid: string; reason: string }
  | { type: 'call-error'; ref: string; callSid: string; error: VoiceError }
  | { type: 'answer'; callSid: string; sdp: string }
  | { type: 'candidate'; callSid: string; candidate: RTCIceCandidateInit };

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

function frameError(frame: Record<string, unknown>, fallback: string): VoiceError {
  const code = typeof frame.code === 'number' ? frame.code : undefined;
  return voiceError(text(frame.message) || fallback, code);
}

/** Reads one text frame of the line; null for anything this side does not act on. */
export function readLineFrame(data: unknown): LineFrame | null {
  if (typeof data !== 'string') return null;
  let value: unknown;
  try {
    value = JSON.parse(data);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const f = value as Record<string, unknown>;
  const ref = text(f.ref);
  const callSid = text(f.callSid);
  switch (f.type) {
    case 'registered':
    case 'unregistered':
    case 'tokenUpdated':
    case 'ping':
      return { type: f.type };
    case 'error':
      return { type: 'error', error: frameError(f, 'The voice line refused the request') };
    case 'ringing':
    case 'accept':
      return ref === '' && callSid === '' ? null : { type: f.type, ref, callSid };
    case 'disconnect':
      return ref === '' && callSid === ''
        ? null
        : { type: 'disconnect', ref, callSid, reason: text(f.reason) };
    case 'call-error':
      return ref === '' && callSid === ''
        ? null
        : {
            type: 'call-error',
            ref,
            callSid,
            error: frameError(f, 'The call could not be placed'),
          };
    case 'answer':
      return callSid === '' || text(f.sdp) === ''
        ? null
        : { type: 'answer', callSid, sdp: text(f.sdp) };
    case 'candidate': {
      const raw = f.candidate;
      if (callSid === '' || typeof raw !== 'object' || raw === null) return null;
      const c = raw as Record<string, unknown>;
      const line = text(c.candidate);
      if (!isLoopbackCandidate(line)) return null;
      return {
        type: 'candidate',
        callSid,
        candidate: {
          candidate: line,
          sdpMid: typeof c.sdpMid === 'string' ? c.sdpMid : null,
          sdpMLineIndex: typeof c.sdpMLineIndex === 'number' ? c.sdpMLineIndex : null,
        },
      };
    }
    default:
      return null;
  }
}

/** What a call needs from its line. */
interface CallLine {
  send(frame: Record<string, unknown>): void;
  forget(call: LoopbackCall): void;
  speakers: LoopbackSpeakers;
}

class LoopbackSpeakers implements SpeakerChoice {
  private chosen: string | null = null;
  private readonly elements = new Set<HTMLAudioElement>();

  get selectionSupported(): boolean {
    return typeof HTMLMediaElement !== 'undefined' && 'setSinkId' in HTMLMediaElement.prototype;
  }

  async outputIds(): Promise<string[]> {
    const devices = await navigator.mediaDevices.enumerateDevices();
    return devices.filter((d) => d.kind === 'audiooutput').map((d) => d.deviceId);
  }

  async setSpeaker(deviceId: string): Promise<void> {
    this.chosen = deviceId;
    await Promise.all([...this.elements].map((element) => this.apply(element)));
  }

  track(element: HTMLAudioElement): void {
    this.elements.add(element);
    void this.apply(element);
  }

  untrack(element: HTMLAudioElement): void {
    this.elements.delete(element);
  }

  private async apply(element: HTMLAudioElement): Promise<void> {
    const sink = element as HTMLAudioElement & { setSinkId?(id: string): Promise<void> };
    if (this.chosen === null || typeof sink.setSinkId !== 'function') return;
    try {
      await sink.setSinkId(this.chosen);
    } catch {
      // The sound stays on the default output.
    }
  }
}

class LoopbackCall extends Emitter<CallEvents> implements VoiceCall {
  readonly parameters: Record<string, string> = {};
  private state: CallStatus = 'connecting';
  private pc: RTCPeerConnection | null = null;
  private audio: HTMLAudioElement | null = null;
  /** Candidates that came before the member's answer. */
  private early: RTCIceCandidateInit[] = [];

  constructor(
    private readonly line: CallLine,
    private readonly media: MediaStream,
    readonly ref: string,
  ) {
    super();
  }

  get callSid(): string {
    return this.parameters.CallSid ?? '';
  }

  status(): CallStatus {
    return this.state;
  }

  mute(muted: boolean): void {
    for (const track of this.media.getAudioTracks()) track.enabled = !muted;
  }

  disconnect(): void {
    if (this.state === 'closed') return;
    this.line.send(
      this.callSid !== ''
        ? { type: 'hangup', callSid: this.callSid }
        : { type: 'hangup', ref: this.ref },
    );
    this.finish();
  }

  reject(): void {
    this.disconnect();
  }

  // ---- what the line hears about this call -------------------------------------------------

  ringing(callSid: string): void {
    if (this.state === 'closed') return;
    if (callSid !== '') this.parameters.CallSid = callSid;
    this.state = 'ringing';
  }

  accepted(callSid: string): void {
    if (this.state === 'closed' || this.pc) return;
    if (callSid !== '') this.parameters.CallSid = callSid;
    this.state = 'open';
    this.emit('accept');
    void this.offer();
  }

  /** The call failed: its error, then its end, as the vendor's calls tell them. */
  fail(error: VoiceError, tellLine: boolean): void {
    if (this.state === 'closed') return;
    if (tellLine) {
      this.line.send(
        this.callSid !== ''
          ? { type: 'hangup', callSid: this.callSid }
          : { type: 'hangup', ref: this.ref },
      );
    }
    this.emit('error', error);
    this.finish();
  }

  /** The line says the call is over (the member hung up, was busy or did not answer). */
  ended(): void {
    this.finish();
  }

  async answer(sdp: string): Promise<void> {
    const pc = this.pc;
    if (!pc || pc.signalingState !== 'have-local-offer') return;
    try {
      await pc.setRemoteDescription({ type: 'answer', sdp: loopbackSdp(sdp) });
      const early = this.early;
      this.early = [];
      for (const candidate of early) await pc.addIceCandidate(candidate);
    } catch (error) {
      if (this.pc === pc)
        this.fail(voiceError('Media connection failed', MEDIA_FAILED_CODE, error), true);
    }
  }

  candidate(candidate: RTCIceCandidateInit): void {
    const pc = this.pc;
    if (!pc) return;
    if (!pc.remoteDescription) {
      this.early.push(candidate);
      return;
    }
    pc.addIceCandidate(candidate).catch(() => undefined);
  }

  // ---- media -------------------------------------------------------------------------------

  /** This side always makes the offer; the member's page only answers. */
  private async offer(): Promise<void> {
    if (this.state === 'closed') return;
    const pc = new RTCPeerConnection({ iceServers: [] });
    this.pc = pc;
    for (const track of this.media.getAudioTracks()) pc.addTrack(track, this.media);
    if (this.media.getAudioTracks().length === 0)
      pc.addTransceiver('audio', { direction: 'recvonly' });
    pc.ontrack = (event) => this.play(event.streams[0] ?? new MediaStream([event.track]));
    pc.onicecandidate = (event) => {
      const c = event.candidate;
      if (!c || !isLoopbackCandidate(c.candidate) || this.pc !== pc) return;
      this.line.send({
        type: 'candidate',
        callSid: this.callSid,
        candidate: { candidate: c.candidate, sdpMid: c.sdpMid, sdpMLineIndex: c.sdpMLineIndex },
      });
    };
    pc.onconnectionstatechange = () => {
      if (pc.connectionState === 'failed' && this.pc === pc) {
        this.fail(voiceError('Media connection failed', MEDIA_FAILED_CODE), true);
      }
    };
    try {
      const offer = await pc.createOffer();
      await pc.setLocalDescription(offer);
      if (this.pc !== pc) return;
      this.line.send({
        type: 'offer',
        callSid: this.callSid,
        sdp: loopbackSdp(pc.localDescription?.sdp ?? ''),
      });
    } catch (error) {
      if (this.pc === pc)
        this.fail(voiceError('Media connection failed', MEDIA_FAILED_CODE, error), true);
    }
  }

  /** The member's voice plays through an element of this call's own, removed when it ends. */
  private play(stream: MediaStream): void {
    if (this.state === 'closed') return;
    let audio = this.audio;
    if (!audio) {
      audio = document.createElement('audio');
      audio.autoplay = true;
      audio.hidden = true;
      audio.setAttribute('data-voice-line', '');
      document.body.append(audio);
      this.audio = audio;
      this.line.speakers.track(audio);
    }
    if (audio.srcObject !== stream) audio.srcObject = stream;
    audio.play().catch(() => undefined);
  }

  private finish(): void {
    if (this.state === 'closed') return;
    this.state = 'closed';
    this.pc?.close();
    this.pc = null;
    this.early = [];
    for (const track of this.media.getTracks()) track.stop();
    const audio = this.audio;
    this.audio = null;
    if (audio) {
      this.line.speakers.untrack(audio);
      audio.pause();
      audio.srcObject = null;
      audio.remove();
    }
    this.line.forget(this);
    this.emit('disconnect');
    this.removeAllListeners();
  }
}

function noMicrophone(): Error {
  return new DOMException('No microphone is available', 'NotFoundError');
}

class LoopbackDevice extends Emitter<DeviceEvents> implements VoiceDevice, CallLine {
  readonly speakers = new LoopbackSpeakers();
  private socket: WebSocket | null = null;
  private opening: Promise<WebSocket> | null = null;
  private registered = false;
  private destroyed = false;
  private waitingForRegister: { resolve(): void; reject(error: VoiceError): void }[] = [];
  private expiryTimer: ReturnType<typeof setTimeout> | undefined;
  private readonly calls = new Set<LoopbackCall>();

  constructor(
    private readonly url: URL,
    private token: string,
    private readonly marginMs: number,
  ) {
    super();
  }

  async register(): Promise<void> {
    if (this.destroyed) throw voiceError('The voice line was closed', CONNECTION_ERROR_CODE);
    const socket = await this.openSocket();
    await new Promise<void>((resolve, reject) => {
      this.waitingForRegister.push({ resolve, reject });
      this.sendOn(socket, { type: 'register', token: this.token });
    });
  }

  updateToken(token: string): void {
    if (this.destroyed) return;
    this.token = token;
    // Unregistered, the next register carries the new token.
    if (!this.registered) return;
    this.send({ type: 'updateToken', token });
    this.scheduleExpiryWarning();
  }

  async connect(params: CallParams, audio: MediaTrackConstraints): Promise<VoiceCall> {
    if (this.destroyed) throw voiceError('The voice line was closed', CONNECTION_ERROR_CODE);
    if (typeof navigator.mediaDevices?.getUserMedia !== 'function') throw noMicrophone();
    // The microphone first: with none, no member's phone should ring.
    const media = await navigator.mediaDevices.getUserMedia({ audio });
    let socket: WebSocket;
    try {
      socket = await this.openSocket();
    } catch (error) {
      for (const track of media.getTracks()) track.stop();
      throw error;
    }
    const call = new LoopbackCall(this, media, crypto.randomUUID());
    this.calls.add(call);
    this.sendOn(socket, {
      type: 'connect',
      ref: call.ref,
      params: { To: params.To, CallbackId: params.CallbackId },
    });
    return call;
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    clearTimeout(this.expiryTimer);
    for (const call of [...this.calls]) call.disconnect();
    this.rejectRegisters(voiceError('The voice line was closed', CONNECTION_ERROR_CODE));
    const socket = this.socket;
    this.socket = null;
    try {
      socket?.close(1000);
    } catch {
      // Already closed.
    }
    this.removeAllListeners();
  }

  // ---- CallLine ----------------------------------------------------------------------------

  send(frame: Record<string, unknown>): void {
    if (this.socket) this.sendOn(this.socket, frame);
  }

  forget(call: LoopbackCall): void {
    this.calls.delete(call);
  }

  // ---- the socket --------------------------------------------------------------------------

  private sendOn(socket: WebSocket, frame: Record<string, unknown>): void {
    try {
      if (socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(frame));
    } catch {
      // A socket that is going away; its close is handled below.
    }
  }

  private openSocket(): Promise<WebSocket> {
    if (this.socket?.readyState === WebSocket.OPEN) return Promise.resolve(this.socket);
    if (this.opening) return this.opening;
    const opening = new Promise<WebSocket>((resolve, reject) => {
      const socket = new WebSocket(this.url.href);
      this.socket = socket;
      let opened = false;
      socket.addEventListener('open', () => {
        if (this.socket !== socket) return;
        opened = true;
        resolve(socket);
      });
      socket.addEventListener('message', (event) => {
        if (this.socket === socket) this.onFrame(readLineFrame(event.data));
      });
      socket.addEventListener('close', () => {
        if (this.socket !== socket) {
          if (!opened) reject(voiceError('The voice line was closed', CONNECTION_ERROR_CODE));
          return;
        }
        this.socket = null;
        if (!opened) {
          reject(
            voiceError(
              'Connection error',
              CONNECTION_ERROR_CODE,
              new Error('the call-back line could not be reached (network error)'),
            ),
          );
          return;
        }
        this.onDropped();
      });
    });
    this.opening = opening;
    const settled = () => {
      if (this.opening === opening) this.opening = null;
    };
    opening.then(settled, settled);
    return opening;
  }

  /** The socket went without our closing it: every call on it is over, and so is registration. */
  private onDropped(): void {
    const error = voiceError(
      'Connection error',
      CONNECTION_ERROR_CODE,
      new Error('the call-back line closed its connection'),
    );
    const wasRegistered = this.registered;
    this.registered = false;
    clearTimeout(this.expiryTimer);
    this.rejectRegisters(error);
    for (const call of [...this.calls]) call.fail(error, false);
    if (wasRegistered) this.emit('unregistered');
    this.emit('error', error);
  }

  private rejectRegisters(error: VoiceError): void {
    const waiting = this.waitingForRegister;
    this.waitingForRegister = [];
    for (const w of waiting) w.reject(error);
  }

  private onFrame(frame: LineFrame | null): void {
    if (!frame || this.destroyed) return;
    switch (frame.type) {
      case 'registered': {
        this.registered = true;
        this.scheduleExpiryWarning();
        const waiting = this.waitingForRegister;
        this.waitingForRegister = [];
        for (const w of waiting) w.resolve();
        this.emit('registered');
        return;
      }
      case 'unregistered':
        if (!this.registered) return;
        this.registered = false;
        clearTimeout(this.expiryTimer);
        this.emit('unregistered');
        return;
      case 'error':
        this.rejectRegisters(frame.error);
        this.emit('error', frame.error);
        return;
      case 'ringing':
        this.callFor(frame)?.ringing(frame.callSid);
        return;
      case 'accept':
        this.callFor(frame)?.accepted(frame.callSid);
        return;
      case 'disconnect':
        this.callFor(frame)?.ended();
        return;
      case 'call-error':
        this.callFor(frame)?.fail(frame.error, false);
        return;
      case 'answer':
        void this.callFor(frame)?.answer(frame.sdp);
        return;
      case 'candidate':
        this.callFor(frame)?.candidate(frame.candidate);
        return;
      default:
      // "tokenUpdated" and "ping": nothing to do.
    }
  }

  private callFor(frame: { ref?: string; callSid: string }): LoopbackCall | undefined {
    for (const call of this.calls) {
      if (frame.ref !== undefined && frame.ref !== '' && call.ref === frame.ref) return call;
      if (frame.callSid !== '' && call.callSid === frame.callSid) return call;
    }
    return undefined;
  }

  private scheduleExpiryWarning(): void {
    clearTimeout(this.expiryTimer);
    const delay = expiryWarningDelay(jwtExpiry(this.token), Date.now(), this.marginMs);
    if (delay === null) return;
    this.expiryTimer = setTimeout(() => {
      if (!this.destroyed && this.registered) this.emit('tokenWillExpire');
    }, delay);
  }
}

/** The stand-in's line for a token whose `loopback` claim names it; refuses any other address. */
export function createLoopbackDevice(
  token: string,
  claim: unknown,
  options: DeviceOptions,
): VoiceDevice {
  const url = loopbackLineUrl(claim);
  if (!url) {
    throw voiceError(
      'Invalid access token: its call-back line address is not a ws: address on this computer',
      INVALID_TOKEN_CODE,
    );
  }
  return new LoopbackDevice(url, token, options.tokenRefreshMs);
}
