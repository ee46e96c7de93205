// Rooms of the video vendor's service, through its client library. This module is only ever
// loaded on demand (see room.ts), so the library stays out of the app's first download.

import OT from '@vonage/client-sdk-video';
import type { VideoCredentials } from '../calls/records';
import type {
  PublisherOptions,
  Room,
  RoomHandlers,
  RoomPublisher,
  RoomStream,
  RoomSubscriber,
} from './room';

const FILL = { insertMode: 'append', width: '100%', height: '100%' } as const;

class VendorPublisher implements RoomPublisher {
  constructor(readonly inner: OT.Publisher) {}

  get element(): HTMLElement | null {
    return this.inner.element ?? null;
  }

  get streamId(): string {
    return this.inner.stream?.streamId ?? '';
  }

  publishVideo(on: boolean): void {
    this.inner.publishVideo(on);
  }

  publishAudio(on: boolean): void {
    this.inner.publishAudio(on);
  }

  destroy(): void {
    this.inner.destroy();
  }
}

class VendorSubscriber implements RoomSubscriber {
  constructor(readonly inner: OT.Subscriber) {}

  get element(): HTMLElement | null {
    return this.inner.element ?? null;
  }
}

/** Calls the library's completion-callback style as a promise. */
function completion(start: (callback: (error?: OT.OTError) => void) => void): Promise<void> {
  return new Promise((resolve, reject) => {
    start((error) => (error ? reject(error) : resolve()));
  });
}

class VendorRoom implements Room {
  private readonly streams = new Map<string, OT.Stream>();
  private ended = false;

  constructor(
    private readonly session: OT.Session,
    handlers: RoomHandlers,
  ) {
    // Nothing reaches the panel once it has let go of the room.
    const live = () => !this.ended;
    session.on('sessionReconnecting', () => {
      if (live()) handlers.sessionReconnecting();
    });
    session.on('sessionReconnected', () => {
      if (live()) handlers.sessionReconnected();
    });
    session.on('sessionDisconnected', (event) => {
      if (live()) handlers.sessionDisconnected(event.reason || null);
    });
    session.on('streamCreated', (event) => {
      if (!live()) return;
      this.streams.set(event.stream.streamId, event.stream);
      handlers.streamCreated({ streamId: event.stream.streamId });
    });
    session.on('streamDestroyed', (event) => {
      if (!live()) return;
      this.streams.delete(event.stream.streamId);
      handlers.streamDestroyed({ streamId: event.stream.streamId }, event.reason);
    });
    session.on('signal:asr', (event) => {
      if (live() && typeof event.data === 'string') {
        handlers.asrSignal(event.data, event.from?.connectionId ?? null);
      }
    });
  }

  initPublisher(element: HTMLElement, options: PublisherOptions): Promise<RoomPublisher> {
    return new Promise((resolve, reject) => {
      const inner = OT.initPublisher(
        element,
        {
          ...FILL,
          publishAudio: options.publishAudio,
          publishVideo: options.publishVideo,
          mirror: options.mirror,
          ...(options.audioOnly ? { videoSource: null } : {}),
        },
        (error) => {
          // Settled after the call returns, so that `inner` is there even for an early answer.
          queueMicrotask(() => {
            if (!error) {
              resolve(new VendorPublisher(inner));
              return;
            }
            try {
              inner.destroy();
            } catch {
              // Nothing was started.
            }
            reject(error);
          });
        },
      );
    });
  }

  connect(token: string): Promise<void> {
    return completion((done) => this.session.connect(token, done));
  }

  publish(publisher: RoomPublisher): Promise<void> {
    if (!(publisher instanceof VendorPublisher)) {
      return Promise.reject(new Error('not a publisher of this room'));
    }
    return completion((done) => this.session.publish(publisher.inner, done));
  }

  subscribe(stream: RoomStream, element: HTMLElement, done: (error: unknown) => void) {
    const inner = this.streams.get(stream.streamId);
    if (!inner) throw new Error('the stream has left the video room');
    const subscriber = this.session.subscribe(inner, element, { ...FILL }, (error) =>
      done(error ?? undefined),
    );
    return new VendorSubscriber(subscriber);
  }

  unsubscribe(subscriber: RoomSubscriber): void {
    if (subscriber instanceof VendorSubscriber) this.session.unsubscribe(subscriber.inner);
  }

  unpublish(publisher: RoomPublisher): void {
    if (publisher instanceof VendorPublisher) this.session.unpublish(publisher.inner);
  }

  disconnect(): void {
    if (this.ended) return;
    this.ended = true;
    this.session.off();
    Promise.resolve(this.session.disconnect()).catch(() => undefined);
  }
}

export function openVendorRoom(credentials: VideoCredentials, handlers: RoomHandlers): Room {
  return new VendorRoom(OT.initSession(credentials.apiKey, credentials.sessionId), handlers);
}
