// The local stand-in's video room: plain WebRTC between this page and the member's page,
// signalled over the stand-in's WebSocket. Media may only flow over the loopback interface, so
// both the signalling address and every ICE candidate are checked against it.

import type {
  PublisherOptions,
  Room,
  RoomHandlers,
  RoomPublisher,
  RoomStream,
  RoomSubscriber,
} from './room';

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);
const LOOPBACK_ADDRESSES = new Set(['127.0.0.1', '::1']);
/** How long the first join may take before connecting counts as failed. */
const JOIN_TIMEOUT_MS = 10_000;
/** A dropped signalling socket is tried again this often… */
const RETRY_MS = 1_000;
/** …until this long after the drop. */
const GIVE_UP_MS = 20_000;

/** The signalling address, when `sessionId` is a ws: URL on a loopback host; else null. */
export function signallingUrl(sessionId: string): URL | null {
  let url: URL;
  try {
    url = new URL(sessionId);
  } catch {
    return null;
  }
  if (url.protocol !== 'ws:' || !LOOPBACK_HOSTS.has(url.hostname)) return null;
  return url;
}

/** Whether an ICE candidate line ("candidate:… <address> <port> typ …") is on loopback. */
export function isLoopbackCandidate(candidate: string): boolean {
  const fields = candidate.trim().replace(/^a=/, '').split(/\s+/);
  if (!fields[0]?.startsWith('candidate:') || fields[6] !== 'typ') return false;
  return LOOPBACK_ADDRESSES.has((fields[4] ?? '').toLowerCase());
}

/** The SDP without any inline candidate that is not on loopback. */
export function loopbackSdp(sdp: string): string {
  return sdp
    .split(/\r\n|\n/)
    .filter((line) => !line.startsWith('a=candidate:') || isLoopbackCandidate(line))
    .join('\r\n');
}

type Frame = Record<string, unknown>;

function parseFrame(text: unknown): Frame | null {
  if (typeof text !== 'string') return null;
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === 'object' && value !== null && !Array.isArray(value)
      ? (value as Frame)
      : null;
  } catch {
    return null;
  }
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

interface PeerInfo {
  peerId: string;
  role: string;
  streamId: string;
}

function readPeer(value: unknown): PeerInfo | null {
  if (typeof value !== 'object' || value === null) return null;
  const r = value as Frame;
  const peerId = text(r.peerId);
  if (peerId === '') return null;
  return { peerId, role: text(r.role), streamId: text(r.streamId) };
}

/** A member's page in the room and our connection to it. */
interface Peer extends PeerInfo {
  pc: RTCPeerConnection | null;
  /** What the member sends us; shown by the subscriber. */
  inbound: MediaStream | null;
  /** Candidates that came before the member's answer. */
  early: RTCIceCandidateInit[];
  /** Told once when the member's media arrives or cannot. */
  shown: ((error: unknown) => void) | null;
}

class LoopbackPublisher implements RoomPublisher {
  published = false;

  constructor(
    private readonly room: LoopbackRoom,
    readonly media: MediaStream,
    readonly element: HTMLVideoElement | null,
  ) {}

  get streamId(): string {
    return this.published ? this.room.ownStreamId : '';
  }

  publishVideo(on: boolean): void {
    for (const track of this.media.getVideoTracks()) track.enabled = on;
  }

  publishAudio(on: boolean): void {
    for (const track of this.media.getAudioTracks()) track.enabled = on;
  }

  destroy(): void {
    for (const track of this.media.getTracks()) track.stop();
    if (this.element) {
      this.element.srcObject = null;
      this.element.remove();
    }
  }
}

class LoopbackSubscriber implements RoomSubscriber {
  constructor(readonly element: HTMLVideoElement) {}
}

function newPeerId(): string {
  return crypto.randomUUID();
}

class LoopbackRoom implements Room {
  ownStreamId = '';
  private readonly peerId = newPeerId();
  private readonly peers = new Map<string, Peer>();
  private socket: WebSocket | null = null;
  private token = '';
  private joined = false;
  private ended = false;
  private local: MediaStream | null = null;
  /** When the signalling socket dropped, while it is being tried again. */
  private droppedAt: number | null = null;
  private retryTimer: ReturnType<typeof setTimeout> | undefined;
  private giveUpTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly url: URL,
    private readonly handlers: RoomHandlers,
  ) {}

  async initPublisher(element: HTMLElement, options: PublisherOptions): Promise<RoomPublisher> {
    // Errors keep the browser's own name and message: the panel tells the kinds apart by them.
    const media = await navigator.mediaDevices.getUserMedia({
      video: !options.audioOnly,
      audio: true,
    });
    let video: HTMLVideoElement | null = null;
    if (!options.audioOnly) {
      video = document.createElement('video');
      video.muted = true;
      video.playsInline = true;
      video.autoplay = true;
      video.setAttribute('muted', '');
      video.setAttribute('playsinline', '');
      video.setAttribute('autoplay', '');
      if (options.mirror) video.style.transform = 'scaleX(-1)';
      video.srcObject = media;
      element.append(video);
    }
    const publisher = new LoopbackPublisher(this, media, video);
    publisher.publishVideo(options.publishVideo);
    publisher.publishAudio(options.publishAudio);
    return publisher;
  }

  connect(token: string): Promise<void> {
    this.token = token;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        fail(new Error('joining the video room timed out'));
      }, JOIN_TIMEOUT_MS);
      const fail = (error: Error) => {
        clearTimeout(timer);
        this.closeSocket();
        reject(error);
      };
      this.openSocket({
        joined: () => {
          clearTimeout(timer);
          resolve();
        },
        refused: (message) => fail(new Error(message || 'the video room refused to let us in')),
        closed: () => fail(new Error('the video room could not be reached (network error)')),
      });
    });
  }

  async publish(publisher: RoomPublisher): Promise<void> {
    if (!(publisher instanceof LoopbackPublisher)) throw new Error('not a publisher of this room');
    this.local = publisher.media;
    publisher.published = true;
    for (const peer of this.peers.values()) void this.offerTo(peer);
  }

  subscribe(stream: RoomStream, element: HTMLElement, done: (error: unknown) => void) {
    const video = document.createElement('video');
    video.playsInline = true;
    video.autoplay = true;
    video.setAttribute('playsinline', '');
    video.setAttribute('autoplay', '');
    element.append(video);
    const peer = [...this.peers.values()].find((p) => p.streamId === stream.streamId);
    if (!peer) {
      done(new Error('the member has left the video room'));
      return new LoopbackSubscriber(video);
    }
    peer.inbound ??= new MediaStream();
    video.srcObject = peer.inbound;
    if (peer.inbound.getTracks().length > 0) done(undefined);
    else peer.shown = done;
    return new LoopbackSubscriber(video);
  }

  unsubscribe(subscriber: RoomSubscriber): void {
    if (subscriber instanceof LoopbackSubscriber) {
      subscriber.element.srcObject = null;
      subscriber.element.remove();
    }
    for (const peer of this.peers.values()) peer.shown = null;
  }

  unpublish(publisher: RoomPublisher): void {
    if (publisher instanceof LoopbackPublisher) publisher.published = false;
    this.local = null;
    for (const peer of this.peers.values()) this.closePeer(peer);
  }

  disconnect(): void {
    if (this.ended) return;
    this.ended = true;
    this.stopRetrying();
    if (this.socket?.readyState === WebSocket.OPEN) this.send({ type: 'leave' });
    this.closeSocket();
    for (const peer of this.peers.values()) this.closePeer(peer);
    this.peers.clear();
  }

  // ---- signalling --------------------------------------------------------------------------

  private openSocket(first: {
    joined(): void;
    refused(message: string): void;
    closed(): void;
  }): void {
    const socket = new WebSocket(this.url.href);
    this.socket = socket;
    let refusal: string | null = null;
    socket.addEventListener('open', () => {
      socket.send(JSON.stringify({ type: 'join', token: this.token, peerId: this.peerId }));
    });
    socket.addEventListener('message', (event) => {
      if (this.socket !== socket || this.ended) return;
      const frame = parseFrame(event.data);
      if (!frame) return;
      if (frame.type === 'error' && !this.joined) {
        refusal = text(frame.message);
        return;
      }
      if (frame.type === 'joined') {
        const wasJoined = this.joined;
        this.joined = true;
        this.onJoined(frame);
        if (!wasJoined) first.joined();
        return;
      }
      if (this.joined) this.onFrame(frame);
    });
    socket.addEventListener('close', () => {
      if (this.socket !== socket || this.ended) return;
      this.socket = null;
      if (!this.joined && this.droppedAt === null) {
        if (refusal !== null) first.refused(refusal);
        else first.closed();
        return;
      }
      this.onDropped();
    });
  }

  private closeSocket(): void {
    const socket = this.socket;
    this.socket = null;
    if (!socket) return;
    try {
      socket.close(1000);
    } catch {
      // Already closed.
    }
  }

  private send(frame: Frame): void {
    try {
      this.socket?.send(JSON.stringify(frame));
    } catch {
      // A socket that is going away; the drop handling takes it from here.
    }
  }

  /** The socket went without our leaving: try again every second with the same peer id. */
  private onDropped(): void {
    if (this.droppedAt === null) {
      this.droppedAt = Date.now();
      this.joined = false;
      this.giveUpTimer = setTimeout(() => this.giveUp(), GIVE_UP_MS);
      this.handlers.sessionReconnecting();
    }
    this.joined = false;
    clearTimeout(this.retryTimer);
    this.retryTimer = setTimeout(() => {
      if (this.ended || this.droppedAt === null) return;
      this.openSocket({
        joined: () => undefined,
        refused: () => undefined,
        closed: () => undefined,
      });
    }, RETRY_MS);
  }

  private giveUp(): void {
    if (this.ended) return;
    this.disconnect();
    this.handlers.sessionDisconnected('networkDisconnected');
  }

  private stopRetrying(): void {
    clearTimeout(this.retryTimer);
    clearTimeout(this.giveUpTimer);
    this.droppedAt = null;
  }

  private onJoined(frame: Frame): void {
    this.ownStreamId = text(frame.streamId) || this.ownStreamId;
    const present = new Map<string, PeerInfo>();
    for (const value of Array.isArray(frame.peers) ? frame.peers : []) {
      const info = readPeer(value);
      if (info && info.role === 'member' && info.peerId !== this.peerId) {
        present.set(info.peerId, info);
      }
    }
    if (this.droppedAt !== null) {
      const resumed = frame.resumed === true;
      this.stopRetrying();
      if (!resumed) {
        // The room forgot us while we were away: the member dropped our connection too, so the
        // panel has to join afresh.
        this.disconnect();
        this.handlers.sessionDisconnected('networkDisconnected');
        return;
      }
      this.handlers.sessionReconnected();
    }
    // Members who left while we were away, and members who came.
    for (const peer of [...this.peers.values()]) {
      if (!present.has(peer.peerId)) this.peerLeft(peer, 'networkDisconnected');
    }
    for (const info of present.values()) {
      if (!this.peers.has(info.peerId)) this.peerJoined(info);
    }
  }

  private onFrame(frame: Frame): void {
    switch (frame.type) {
      case 'peer-joined': {
        const info = readPeer(frame);
        if (info && info.role === 'member' && !this.peers.has(info.peerId)) {
          this.peerJoined(info);
        }
        return;
      }
      case 'peer-left': {
        const peer = this.peers.get(text(frame.peerId));
        if (peer) this.peerLeft(peer, text(frame.reason) || 'networkDisconnected');
        return;
      }
      case 'answer': {
        const peer = this.peers.get(text(frame.from));
        const sdp = text(frame.sdp);
        if (peer?.pc && sdp !== '') void this.acceptAnswer(peer, peer.pc, sdp);
        return;
      }
      case 'candidate':
        this.acceptCandidate(frame);
        return;
      case 'signal':
        if (frame.signalType === 'asr' && typeof frame.data === 'string') {
          this.handlers.asrSignal(frame.data, text(frame.from) || null);
        }
        return;
      default:
      // "ping", and offers, which only members answer: nothing to do.
    }
  }

  private peerJoined(info: PeerInfo): void {
    const peer: Peer = { ...info, pc: null, inbound: null, early: [], shown: null };
    this.peers.set(info.peerId, peer);
    const announce = () => {
      if (!this.ended && this.peers.get(info.peerId) === peer) {
        this.handlers.streamCreated({ streamId: peer.streamId });
      }
    };
    // Announced once the frame is handled, so that joining has finished first, as a room would.
    queueMicrotask(announce);
    void this.offerTo(peer);
  }

  private peerLeft(peer: Peer, reason: string): void {
    this.peers.delete(peer.peerId);
    this.closePeer(peer);
    this.handlers.streamDestroyed({ streamId: peer.streamId }, reason);
  }

  private closePeer(peer: Peer): void {
    peer.pc?.close();
    peer.pc = null;
    peer.early = [];
  }

  /** We always make the offer; the member's page only answers. */
  private async offerTo(peer: Peer): Promise<void> {
    const local = this.local;
    if (!local || peer.pc || this.ended) return;
    const pc = new RTCPeerConnection({ iceServers: [] });
    peer.pc = pc;
    for (const track of local.getTracks()) pc.addTrack(track, local);
    // Receive the member's camera and microphone even when we send no video.
    if (local.getVideoTracks().length === 0) pc.addTransceiver('video', { direction: 'recvonly' });
    if (local.getAudioTracks().length === 0) pc.addTransceiver('audio', { direction: 'recvonly' });
    pc.ontrack = (event) => {
      peer.inbound ??= new MediaStream();
      if (!peer.inbound.getTracks().includes(event.track)) peer.inbound.addTrack(event.track);
      const shown = peer.shown;
      peer.shown = null;
      shown?.(undefined);
    };
    pc.onicecandidate = (event) => {
      const c = event.candidate;
      if (!c || !isLoopbackCandidate(c.candidate)) return;
      this.send({
        type: 'candidate',
        to: peer.peerId,
        candidate: { candidate: c.candidate, sdpMid: c.sdpMid, sdpMLineIndex: c.sdpMLineIndex },
      });
    };
    pc.onconnectionstatechange = () => {
      if (pc.connectionState !== 'failed') return;
      const shown = peer.shown;
      peer.shown = null;
      shown?.(new Error("the member's video could not be connected"));
    };
    try {
      const offer = await pc.createOffer();
      await pc.setLocalDescription(offer);
      if (peer.pc !== pc) return;
      this.send({
        type: 'offer',
        to: peer.peerId,
        sdp: loopbackSdp(pc.localDescription?.sdp ?? ''),
      });
    } catch (error) {
      const shown = peer.shown;
      peer.shown = null;
      shown?.(error);
    }
  }

  private async acceptAnswer(peer: Peer, pc: RTCPeerConnection, sdp: string): Promise<void> {
    if (pc.signalingState !== 'have-local-offer') return;
    try {
      await pc.setRemoteDescription({ type: 'answer', sdp: loopbackSdp(sdp) });
      const early = peer.early;
      peer.early = [];
      for (const candidate of early) await pc.addIceCandidate(candidate);
    } catch {
      // A bad answer leaves the member unseen; the subscriber hears of it from the connection.
    }
  }

  private acceptCandidate(frame: Frame): void {
    const peer = this.peers.get(text(frame.from));
    const pc = peer?.pc;
    const raw = frame.candidate;
    if (!peer || !pc || typeof raw !== 'object' || raw === null) return;
    const c = raw as Frame;
    const line = text(c.candidate);
    if (!isLoopbackCandidate(line)) return;
    const candidate: RTCIceCandidateInit = {
      candidate: line,
      sdpMid: typeof c.sdpMid === 'string' ? c.sdpMid : null,
      sdpMLineIndex: typeof c.sdpMLineIndex === 'number' ? c.sdpMLineIndex : null,
    };
    if (!pc.remoteDescription) {
      peer.early.push(candidate);
      return;
    }
    pc.addIceCandidate(candidate).catch(() => undefined);
  }
}

/** Opens a room of the local stand-in; refuses any address that is not loopback. */
export function openLoopbackRoom(sessionId: string, handlers: RoomHandlers): Room {
  const url = signallingUrl(sessionId);
  if (!url) throw new Error('the video room address is not a local ws: address');
  return new LoopbackRoom(url, handlers);
}
