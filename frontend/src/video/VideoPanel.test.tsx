import { MantineProvider } from '@mantine/core';
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { VideoCredentials } from '../calls/records';
import { fake } from '../test/fakeBackend';
import { renderWithMantine } from '../test/render';
import { openRoom } from './room';
import type {
  PublisherOptions,
  Room,
  RoomHandlers,
  RoomPublisher,
  RoomStream,
  RoomSubscriber,
} from './room';
import VideoPanel, { type VideoPanelProps } from './VideoPanel';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));
vi.mock('./room', () => ({ openRoom: vi.fn(), LOOPBACK_API_KEY: 'loopback' }));

const CREDENTIALS: VideoCredentials = {
  apiKey: 'loopback',
  sessionId: 'ws://127.0.0.1:9000/rtc/room-1',
  token: 'tok',
};
const MEMBER: RoomStream = { streamId: 'member-stream' };
const OWN_STREAM = 'own-stream';

/** What the next room does when asked; each join opens a room of its own. */
interface RoomScript {
  /** Failures of the publisher attempts, in order; null succeeds. */
  publisherFailures: (unknown | null)[];
  connectError: Error | null;
  /** Holds the publisher until the test lets it go. */
  holdPublisher: boolean;
}

class FakePublisher implements RoomPublisher {
  streamId = '';
  video: boolean;
  audio: boolean;
  destroyed = false;

  constructor(
    readonly element: HTMLVideoElement,
    readonly options: PublisherOptions,
  ) {
    this.video = options.publishVideo;
    this.audio = options.publishAudio;
  }

  publishVideo(on: boolean) {
    this.video = on;
  }

  publishAudio(on: boolean) {
    this.audio = on;
  }

  destroy() {
    this.destroyed = true;
    this.element.remove();
  }
}

/** A room at the adapter's boundary: it records what the panel asks and lets tests play events. */
class FakeRoom implements Room {
  readonly ops: string[] = [];
  readonly publishers: FakePublisher[] = [];
  disconnected = false;
  release: () => void = () => undefined;

  constructor(
    readonly handlers: RoomHandlers,
    private readonly script: RoomScript,
  ) {}

  async initPublisher(element: HTMLElement, options: PublisherOptions) {
    this.ops.push(options.audioOnly ? 'initPublisher(audio)' : 'initPublisher');
    if (this.script.holdPublisher) {
      await new Promise<void>((resolve) => {
        this.release = resolve;
      });
    }
    const failure = this.script.publisherFailures.shift() ?? null;
    if (failure !== null) throw failure;
    const video = document.createElement('video');
    element.append(video);
    const publisher = new FakePublisher(video, options);
    this.publishers.push(publisher);
    return publisher;
  }

  async connect(token: string) {
    this.ops.push(`connect(${token})`);
    if (this.script.connectError) throw this.script.connectError;
  }

  async publish(publisher: RoomPublisher) {
    this.ops.push('publish');
    (publisher as FakePublisher).streamId = OWN_STREAM;
  }

  subscribe(stream: RoomStream, element: HTMLElement, done: (error: unknown) => void) {
    this.ops.push(`subscribe(${stream.streamId})`);
    const video = document.createElement('video');
    element.append(video);
    done(undefined);
    return { element: video };
  }

  unsubscribe(_subscriber: RoomSubscriber) {
    this.ops.push('unsubscribe');
  }

  unpublish(_publisher: RoomPublisher) {
    this.ops.push('unpublish');
  }

  disconnect() {
    this.ops.push('disconnect');
    this.disconnected = true;
  }
}

let rooms: FakeRoom[] = [];
let nextScript: () => RoomScript;

const script = (over: Partial<RoomScript> = {}): RoomScript => ({
  publisherFailures: [],
  connectError: null,
  holdPublisher: false,
  ...over,
});

function lastRoom(): FakeRoom {
  const room = rooms.at(-1);
  if (!room) throw new Error('no room was opened');
  return room;
}

function setSecurePage(secure: boolean) {
  Object.defineProperty(window, 'isSecureContext', { configurable: true, value: secure });
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: { getUserMedia: vi.fn() },
  });
}

beforeEach(() => {
  fake.reset();
  fake.handle('LogClientEvent', null);
  fake.handle('RecordClientError', null);
  fake.handle('RegisterTranslation', 'tr-1');
  fake.handle('UnregisterTranslation', null);
  fake.handle('TranslateText', (text: unknown, from: unknown, to: unknown) => {
    return `${String(text)} [${String(from)}→${String(to)}]`;
  });
  setSecurePage(true);
  rooms = [];
  nextScript = () => script();
  vi.mocked(openRoom).mockImplementation(async (_credentials, handlers) => {
    const room = new FakeRoom(handlers, nextScript());
    rooms.push(room);
    return room;
  });
});

afterEach(() => {
  vi.useRealTimers();
});

function renderPanel(over: Partial<VideoPanelProps> = {}) {
  const props: VideoPanelProps = {
    credentials: CREDENTIALS,
    cameraOn: true,
    microphoneOn: true,
    captionLanguage: 'en-US',
    onDisconnected: vi.fn(),
    onMemberJoined: vi.fn(),
    ...over,
  };
  const view = renderWithMantine(<VideoPanel {...props} />);
  const update = (next: Partial<VideoPanelProps>) => {
    Object.assign(props, next);
    view.rerender(
      <MantineProvider env="test">
        <VideoPanel {...props} />
      </MantineProvider>,
    );
  };
  return { ...view, props, update };
}

const badge = () => screen.getByTestId('video-status').textContent;
const logged = (event: string) =>
  fake
    .calls('LogClientEvent')
    .filter(([, name]) => name === event)
    .map(([level, , details]) => ({ level, details: JSON.parse(String(details)) as unknown }));

/**
 * Moves fake time on, letting the join's promises settle. React applies the updates of an act
 * only when it ends, so time moves in short steps, each its own act.
 */
async function settle(ms = 0) {
  let left = ms;
  do {
    const step = Math.min(left, 250);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(step);
    });
    left -= step;
  } while (left > 0);
}

async function connected() {
  await waitFor(() => expect(badge()).toBe('Waiting for member…'));
  return lastRoom();
}

describe('joining', () => {
  it('goes from connecting to waiting to connected, and registers the own stream for captions', async () => {
    const { props } = renderPanel({ captionLanguage: 'es-MX' });
    expect(badge()).toBe('Connecting…');
    const room = await connected();
    expect(room.ops).toEqual(['initPublisher', 'connect(tok)', 'publish']);
    expect(fake.calls('RegisterTranslation')).toEqual([[CREDENTIALS.sessionId, OWN_STREAM, 'es']]);
    expect(screen.getByTestId('own-video')).toBeInstanceOf(HTMLVideoElement);
    expect(room.publishers[0]?.options).toMatchObject({ mirror: true, publishVideo: true });
    expect(logged('video.connected')).toEqual([
      { level: 'INFO', details: { sessionId: CREDENTIALS.sessionId } },
    ]);

    act(() => room.handlers.streamCreated(MEMBER));
    expect(badge()).toBe('Connected');
    expect(screen.getByTestId('member-video')).toBeInstanceOf(HTMLVideoElement);
    expect(props.onMemberJoined).toHaveBeenCalledTimes(1);

    // A second stream while the member is shown changes nothing.
    act(() => room.handlers.streamCreated({ streamId: 'other' }));
    expect(room.ops.filter((op) => op.startsWith('subscribe'))).toEqual([
      'subscribe(member-stream)',
    ]);
  });

  it('shows a drop that the room recovers from by itself, without joining again', async () => {
    renderPanel();
    const room = await connected();
    act(() => room.handlers.streamCreated(MEMBER));
    act(() => room.handlers.sessionReconnecting());
    expect(badge()).toBe('Reconnecting…');
    act(() => room.handlers.sessionReconnected());
    expect(badge()).toBe('Connected');
    expect(rooms).toHaveLength(1);
    expect(logged('video.session.reconnecting')).toHaveLength(1);
  });

  it('refuses to start on a page that cannot capture media', async () => {
    setSecurePage(false);
    const { props } = renderPanel();
    await waitFor(() => expect(badge()).toMatch(/starting your camera and microphone/));
    expect(rooms).toHaveLength(0);
    expect(props.onDisconnected).not.toHaveBeenCalled();
  });

  it('shows a connect failure and lets go of the camera', async () => {
    nextScript = () => script({ connectError: new Error('connection refused') });
    const { props } = renderPanel();
    await waitFor(() =>
      expect(badge()).toBe(
        "We couldn't reach Quorvel, so the video call didn't go through. Check your internet connection and try again — nothing has been lost.",
      ),
    );
    expect(lastRoom().publishers[0]?.destroyed).toBe(true);
    expect(lastRoom().disconnected).toBe(true);
    expect(props.onDisconnected).not.toHaveBeenCalled();
    expect(logged('video.connect.failed')[0]?.details).toEqual({
      error: 'connection refused',
      rejoining: false,
    });
  });
});

describe('dropped room', () => {
  it('rejoins 3 seconds after a network drop', async () => {
    vi.useFakeTimers();
    const { props } = renderPanel();
    await settle();
    const first = lastRoom();
    act(() => first.handlers.sessionDisconnected('networkDisconnected'));
    expect(badge()).toBe('Reconnecting…');
    expect(first.disconnected).toBe(true);
    await settle(2_999);
    expect(rooms).toHaveLength(1);
    await settle(1);
    expect(rooms).toHaveLength(2);
    expect(badge()).toBe('Waiting for member…');
    expect(logged('video.rejoined')).toHaveLength(1);
    expect(props.onDisconnected).not.toHaveBeenCalled();
  });

  it('gives up with "Lost connection to the call" 30 seconds after the first drop', async () => {
    vi.useFakeTimers();
    const { props } = renderPanel();
    await settle();
    nextScript = () => script({ connectError: new Error('network is unreachable') });
    act(() => lastRoom().handlers.sessionDisconnected('networkDisconnected'));
    await settle(27_000);
    expect(badge()).toBe('Reconnecting…');
    expect(props.onDisconnected).not.toHaveBeenCalled();
    await settle(3_000);
    expect(badge()).toBe('Lost connection to the call');
    expect(props.onDisconnected).toHaveBeenCalledTimes(1);
    // A join every 3 seconds in the window, and none after giving up.
    expect(rooms).toHaveLength(11);
    await settle(10_000);
    expect(rooms).toHaveLength(11);
    expect(logged('video.rejoin.gave_up')).toHaveLength(1);
  });

  it('a disconnect of our own doing ends the call without a rejoin', async () => {
    const { props } = renderPanel();
    const room = await connected();
    act(() => room.handlers.sessionDisconnected('clientDisconnected'));
    expect(badge()).toBe('Disconnected: clientDisconnected');
    expect(props.onDisconnected).toHaveBeenCalledTimes(1);
    expect(rooms).toHaveLength(1);
    expect(logged('video.session.disconnected')[0]?.level).toBe('INFO');
  });
});

describe('the member', () => {
  it.each([
    ['returns in time', true],
    ['stays away', false],
  ])('drops out and %s', async (_case, returns) => {
    vi.useFakeTimers();
    const { props } = renderPanel();
    await settle();
    const room = lastRoom();
    act(() => room.handlers.streamCreated(MEMBER));
    act(() => room.handlers.streamDestroyed(MEMBER, 'networkDisconnected'));
    expect(badge()).toBe('Member reconnecting…');
    expect(screen.queryByTestId('member-video')).toBeNull();
    await settle(34_000);
    if (returns) {
      act(() => room.handlers.streamCreated({ streamId: 'member-again' }));
      expect(badge()).toBe('Connected');
      await settle(5_000);
      expect(badge()).toBe('Connected');
      expect(props.onDisconnected).not.toHaveBeenCalled();
      return;
    }
    expect(props.onDisconnected).not.toHaveBeenCalled();
    await settle(1_000);
    expect(badge()).toBe('The member lost connection');
    expect(props.onDisconnected).toHaveBeenCalledTimes(1);
    expect(logged('video.member.rejoin.timeout')[0]?.details).toEqual({
      reason: 'networkDisconnected',
      graceMs: 35_000,
    });
  });

  it.each(['clientDisconnected', 'forceDisconnected'])(
    'hanging up (%s) ends the call',
    async (reason) => {
      const { props } = renderPanel();
      const room = await connected();
      act(() => room.handlers.streamCreated(MEMBER));
      act(() => room.handlers.streamDestroyed(MEMBER, reason));
      expect(badge()).toBe('The member ended the call');
      expect(props.onDisconnected).toHaveBeenCalledTimes(1);
      expect(room.disconnected).toBe(true);
      expect(fake.calls('UnregisterTranslation')).toEqual([['tr-1']]);
      expect(logged('video.stream.destroyed')[0]?.details).toEqual({ reason, ending: true });
    },
  );

  it('an older stream of the member going away leaves the one shown alone', async () => {
    const { props } = renderPanel();
    const room = await connected();
    act(() => room.handlers.streamCreated(MEMBER));
    act(() => room.handlers.streamCreated({ streamId: 'member-new' }));
    act(() => room.handlers.streamDestroyed({ streamId: 'member-new' }, 'clientDisconnected'));
    expect(badge()).toBe('Connected');
    // The shown stream leaves while the member is back on a newer one: that one is shown.
    act(() => room.handlers.streamCreated({ streamId: 'member-newer' }));
    act(() => room.handlers.streamDestroyed(MEMBER, 'networkDisconnected'));
    expect(badge()).toBe('Connected');
    expect(room.ops).toContain('subscribe(member-newer)');
    expect(props.onDisconnected).not.toHaveBeenCalled();
  });
});

describe('camera and microphone', () => {
  it('joins with audio only when the camera is held by another app', async () => {
    const busy = { name: 'NotReadableError', message: 'Could not start video source' };
    nextScript = () => script({ publisherFailures: [busy, null] });
    renderPanel();
    const room = await connected();
    expect(room.ops.slice(0, 2)).toEqual(['initPublisher', 'initPublisher(audio)']);
    expect(screen.getByTestId('video-audio-only').textContent).toBe(
      'Your camera is in use by another app, so you joined with audio only.',
    );
    expect(screen.getByTestId('video-audio-only').getAttribute('role')).toBe('status');
    expect(logged('video.publisher.audio_only')[0]?.details).toEqual({
      kind: 'busy',
      error: busy,
    });
  });

  it('keeps the call open with a referenced message and Retry when neither starts', async () => {
    const denied = { name: 'NotAllowedError', message: 'Permission denied' };
    nextScript = () => script({ publisherFailures: [denied, denied] });
    const { props } = renderPanel();
    await waitFor(() =>
      expect(badge()).toMatch(
        /^Quorvel isn't allowed to use your camera or microphone\. Allow it in your computer's privacy settings, then press Retry\. \(ref QRV-[A-Z2-7]{6}\)$/,
      ),
    );
    expect(props.onDisconnected).not.toHaveBeenCalled();
    const [reference, kind, where, what, shown] = fake.calls('RecordClientError')[0] ?? [];
    expect({ kind, where, what }).toEqual({
      kind: 'media_denied',
      where: 'video.publisher',
      what: 'your camera and microphone',
    });
    expect(shown).toBe(badge());
    expect(badge()).toContain(String(reference));
    expect(logged('video.media.failed')[0]?.details).toEqual({
      kind: 'denied',
      video: denied,
      audio: denied,
    });

    nextScript = () => script();
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(badge()).toBe('Waiting for member…'));
    expect(screen.queryByRole('button', { name: 'Retry' })).toBeNull();
    expect(rooms).toHaveLength(2);
    expect(props.onDisconnected).not.toHaveBeenCalled();
  });

  it('follows the camera and microphone switches in the same room', async () => {
    const { update } = renderPanel();
    const room = await connected();
    // Equal credentials in a fresh object are the same room.
    update({ credentials: { ...CREDENTIALS } });
    update({ cameraOn: false });
    expect(room.publishers[0]?.video).toBe(false);
    update({ microphoneOn: false });
    expect(room.publishers[0]?.audio).toBe(false);
    update({ cameraOn: true });
    expect(room.publishers[0]?.video).toBe(true);
    expect(rooms).toHaveLength(1);
  });
});

describe('captions', () => {
  const signal = (room: FakeRoom, data: unknown) =>
    act(() =>
      room.handlers.asrSignal(typeof data === 'string' ? data : JSON.stringify(data), null),
    );

  it('shows a caption in my language as it came, and translates another one', async () => {
    vi.useFakeTimers();
    renderPanel({ captionLanguage: 'en_GB' });
    await settle();
    const room = lastRoom();
    signal(room, { text: 'officer', streamId: MEMBER.streamId, lang: 'EN' });
    await settle();
    expect(screen.getByTestId('video-caption').textContent).toBe('officer');
    expect(fake.calls('TranslateText')).toEqual([]);

    signal(room, { text: 'hola', streamId: MEMBER.streamId, lang: 'es' });
    await settle();
    expect(screen.getByTestId('video-caption').textContent).toBe('hola [es→en]');
    expect(fake.calls('TranslateText')).toEqual([['hola', 'es', 'en']]);
    await settle(5_999);
    expect(screen.getByTestId('video-caption')).toBeTruthy();
    await settle(1);
    expect(screen.queryByTestId('video-caption')).toBeNull();
  });

  it('shows the untranslated text when translating fails', async () => {
    fake.fail('TranslateText', 'connection refused');
    renderPanel();
    const room = await connected();
    signal(room, { text: 'gracias', lang: 'es' });
    await waitFor(() => expect(screen.getByTestId('video-caption').textContent).toBe('gracias'));
  });

  it('ignores its own stream, junk and empty captions, and shows huge text clipped as text', async () => {
    renderPanel();
    const room = await connected();
    for (const junk of [
      { text: 'my own words', streamId: OWN_STREAM, lang: 'en' },
      'not json {',
      '"just a string"',
      'null',
      { streamId: MEMBER.streamId },
      { text: '   ', lang: 'en' },
      { text: 42 },
    ]) {
      signal(room, junk);
    }
    await act(async () => undefined);
    expect(screen.queryByTestId('video-caption')).toBeNull();

    const huge = `<img src=x onerror="alert(1)">${'x'.repeat(1_000_000)}`;
    signal(room, { text: huge, lang: 'en' });
    const caption = await screen.findByTestId('video-caption');
    expect(caption.querySelector('img')).toBeNull();
    expect(caption.textContent?.startsWith('<img src=x')).toBe(true);
    expect(caption.textContent?.length).toBeLessThanOrEqual(400);
    expect(caption.closest('[aria-live="polite"]')).not.toBeNull();
  });
});

describe('leaving', () => {
  it('a change of credentials or closing the panel lets go of the room without ending the call', async () => {
    const { props, update, unmount } = renderPanel();
    const first = await connected();
    update({ credentials: { ...CREDENTIALS, sessionId: 'ws://127.0.0.1:9000/rtc/room-2' } });
    expect(first.disconnected).toBe(true);
    expect(first.publishers[0]?.destroyed).toBe(true);
    const second = await waitFor(() => {
      expect(rooms).toHaveLength(2);
      return lastRoom();
    });
    await waitFor(() => expect(badge()).toBe('Waiting for member…'));
    unmount();
    expect(second.disconnected).toBe(true);
    expect(props.onDisconnected).not.toHaveBeenCalled();
  });

  it('a camera that starts after the panel closed is stopped at once', async () => {
    nextScript = () => script({ holdPublisher: true });
    const { unmount } = renderPanel();
    await waitFor(() => expect(rooms).toHaveLength(1));
    const room = lastRoom();
    unmount();
    await act(async () => room.release());
    await waitFor(() => expect(room.publishers[0]?.destroyed).toBe(true));
    expect(room.ops).not.toContain('connect(tok)');
  });
});

describe('picture-in-picture', () => {
  it('pops the member’s video out once the member is there', async () => {
    Object.defineProperty(document, 'pictureInPictureEnabled', {
      configurable: true,
      value: true,
    });
    const request = vi.fn(async () => ({}) as PictureInPictureWindow);
    Object.defineProperty(HTMLVideoElement.prototype, 'requestPictureInPicture', {
      configurable: true,
      value: request,
    });
    try {
      renderPanel();
      const room = await connected();
      expect(screen.queryByRole('button', { name: 'Toggle picture-in-picture' })).toBeNull();
      act(() => room.handlers.streamCreated(MEMBER));
      const button = screen.getByRole('button', { name: 'Toggle picture-in-picture' });
      fireEvent.click(button);
      await waitFor(() => expect(button.getAttribute('aria-pressed')).toBe('true'));
      expect(request).toHaveBeenCalledTimes(1);
    } finally {
      Reflect.deleteProperty(document, 'pictureInPictureEnabled');
      Reflect.deleteProperty(HTMLVideoElement.prototype, 'requestPictureInPicture');
    }
  });
});
