// What the video panel needs from a video room, whoever runs it: the local stand-in's plain
// peer-to-peer room, or the video vendor's service through its client library.

import type { VideoCredentials } from '../calls/records';

/** A stream published into the room by someone. */
export interface RoomStream {
  readonly streamId: string;
}

/** The room's happenings. None arrives after `disconnect`. */
export interface RoomHandlers {
  sessionReconnecting(): void;
  sessionReconnected(): void;
  /** The room is gone; `reason` is null when the room gave none. */
  sessionDisconnected(reason: string | null): void;
  streamCreated(stream: RoomStream): void;
  streamDestroyed(stream: RoomStream, reason: string): void;
  /** A caption message; `from` names the sender's connection when known. */
  asrSignal(data: string, from: string | null): void;
}

export interface PublisherOptions {
  publishVideo: boolean;
  publishAudio: boolean;
  mirror: boolean;
  /** Microphone only: the camera is not opened at all. */
  audioOnly: boolean;
}

export interface RoomPublisher {
  /** The element put into the own box, when there is one. */
  readonly element: HTMLElement | null;
  /** The published stream's id; "" until published. */
  readonly streamId: string;
  publishVideo(on: boolean): void;
  publishAudio(on: boolean): void;
  /** Stops the camera and microphone and removes the element. */
  destroy(): void;
}

export interface RoomSubscriber {
  /** The element put into the member box, when there is one. */
  readonly element: HTMLElement | null;
}

export interface Room {
  /** Opens the camera (unless audio only) and microphone into `element`. */
  initPublisher(element: HTMLElement, options: PublisherOptions): Promise<RoomPublisher>;
  connect(token: string): Promise<void>;
  publish(publisher: RoomPublisher): Promise<void>;
  /** Shows `stream` in `element`; `done` is told once whether it could be shown. */
  subscribe(
    stream: RoomStream,
    element: HTMLElement,
    done: (error: unknown) => void,
  ): RoomSubscriber;
  unsubscribe(subscriber: RoomSubscriber): void;
  unpublish(publisher: RoomPublisher): void;
  disconnect(): void;
}

/** The apiKey of rooms that the local stand-in runs. */
export const LOOPBACK_API_KEY = 'loopback';

/**
 * Opens the room the credentials name. The vendor's library is large and only needed for its
 * own rooms, so it is fetched when such a room opens.
 */
export async function openRoom(
  credentials: VideoCredentials,
  handlers: RoomHandlers,
): Promise<Room> {
  if (credentials.apiKey === LOOPBACK_API_KEY) {
    const { openLoopbackRoom } = await import('./loopback');
    return openLoopbackRoom(credentials.sessionId, handlers);
  }
  const { openVendorRoom } = await import('./vendor');
  return openVendorRoom(credentials, handlers);
}
