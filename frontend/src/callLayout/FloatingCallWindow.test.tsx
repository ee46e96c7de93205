import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { VideoPanelProps } from '../video/VideoPanel';
import { useNavigation } from '../session/navigation';
import { fake } from '../test/fakeBackend';
import { END_CALL_TEXTS } from './EndCallDialog';
import { CallLayout } from './CallLayout';
import { FloatingCallWindow } from './FloatingCallWindow';
import { assignment } from './testFixtures';
import { consoleValue, CREDENTIALS, renderInConsole } from './testConsole';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));
vi.mock('../session/SessionProvider', () => ({
  useSession: () => ({
    signedIn: true,
    verified: true,
    locked: false,
    attorneyId: 'att-1',
    profile: { primaryLanguageTag: 'es-MX', displayName: '', photoUrl: '' },
  }),
}));
const panel = vi.hoisted(() => ({ props: null as VideoPanelProps | null }));
vi.mock('../video/VideoPanel', () => ({
  default: (props: VideoPanelProps) => {
    panel.props = props;
    return <div data-testid="video-panel" />;
  },
}));

const live = (over = {}) =>
  consoleValue({
    selected: assignment({ id: 'a-now', callId: 'call-now', memberName: 'Maria Lopez' }),
    credentials: CREDENTIALS,
    callStartedAt: Date.now() - 3_725_000,
    live: true,
    ...over,
  });

beforeEach(() => {
  fake.reset();
  fake.handle('LogClientEvent', null);
  fake.handle('WaitingCalls', []);
  fake.handle('MemberDocuments', []);
  fake.handle('MemberDocumentFields', []);
  panel.props = null;
  Object.assign(window, { innerWidth: 1280, innerHeight: 800 });
});

const callWindow = () => screen.getByTestId('call-window');
const header = () => callWindow().querySelector('header') as HTMLElement;

describe('the floating call window', () => {
  it('shows only while live, named for screen readers, with the member and the timer', async () => {
    const view = renderInConsole(<FloatingCallWindow />, live({ live: false }));
    expect(screen.queryByTestId('call-window')).toBeNull();
    view.rerenderWith(live());
    const region = screen.getByRole('region', { name: 'Ongoing video call' });
    expect(within(region).getByText('Maria Lopez')).toBeTruthy();
    expect(within(region).getByLabelText('Call time').textContent).toMatch(/^1:02:0\d$/);
    await screen.findByTestId('video-panel');
    expect(panel.props?.captionLanguage).toBe('es-MX');
    expect(panel.props?.credentials).toEqual(CREDENTIALS);
  });

  it('ends the call when the media disconnects and passes the member-joined notice on', async () => {
    const value = live();
    renderInConsole(<FloatingCallWindow />, value);
    await screen.findByTestId('video-panel');
    act(() => panel.props?.onDisconnected());
    expect(value.endCall).toHaveBeenCalledWith('media_disconnected');
    act(() => panel.props?.onMemberJoined());
    expect(value.memberJoinedNotice).toHaveBeenCalled();
  });

  it('toggles camera and microphone and keeps the video mounted while collapsed', async () => {
    const value = live({ microphoneOn: false });
    renderInConsole(<FloatingCallWindow />, value);
    fireEvent.click(screen.getByRole('button', { name: 'Cam On' }));
    expect(value.setCameraOn).toHaveBeenCalledWith(false);
    fireEvent.click(screen.getByRole('button', { name: 'Mic Off' }));
    expect(value.setMicrophoneOn).toHaveBeenCalledWith(true);

    await screen.findByTestId('video-panel');
    fireEvent.click(screen.getByRole('button', { name: 'Collapse' }));
    expect(screen.getByRole('button', { name: 'Expand' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Cam On' })).toBeNull();
    // Leaving the room is the call's end, not a matter of display.
    expect(screen.getByTestId('video-panel')).toBeTruthy();
  });

  it('offers the way back to the Dashboard from another screen', () => {
    function Elsewhere() {
      const nav = useNavigation();
      return (
        <>
          <button type="button" onClick={() => nav.setScreen('teamChat')}>
            chat
          </button>
          <FloatingCallWindow />
        </>
      );
    }
    renderInConsole(<Elsewhere />, live());
    expect(screen.queryByRole('button', { name: 'Go to the call screen' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'chat' }));
    fireEvent.click(screen.getByRole('button', { name: 'Go to the call screen' }));
    expect(screen.queryByRole('button', { name: 'Go to the call screen' })).toBeNull();
  });
});

describe('moving the window', () => {
  it("sits over the call layout's left column, clamped, and follows it until dragged", async () => {
    renderInConsole(
      <>
        <CallLayout />
        <FloatingCallWindow />
      </>,
      live(),
    );
    // The column starts at the page's corner here: the window keeps clear of the side bar and top.
    await waitFor(() => expect(callWindow().style.left).toBe('280px'));
    expect(callWindow().style.top).toBe('80px');

    const column = screen.getByTestId('call-layout').querySelector('[data-call-anchor]');
    vi.spyOn(column as HTMLElement, 'getBoundingClientRect').mockReturnValue(
      DOMRect.fromRect({ x: 1100, y: 300, width: 400, height: 420 }),
    );
    act(() => void window.dispatchEvent(new Event('resize')));
    // Room for the window's 340 px and a margin on the right.
    expect([callWindow().style.left, callWindow().style.top]).toEqual(['924px', '300px']);

    fireEvent.pointerDown(header(), { pointerId: 1, button: 0, clientX: 930, clientY: 310 });
    fireEvent.pointerMove(header(), { pointerId: 1, clientX: 506, clientY: 210 });
    fireEvent.pointerUp(header(), { pointerId: 1 });
    act(() => void window.dispatchEvent(new Event('resize')));
    expect([callWindow().style.left, callWindow().style.top]).toEqual(['500px', '200px']);
  });

  it.each([
    ['past the left and top edges', { x: -500, y: -500 }, { left: '8px', top: '8px' }],
    ['past the right and bottom edges', { x: 5000, y: 5000 }, { left: '1200px', top: '720px' }],
  ])('a drag %s stops inside the window', (_, to, expected) => {
    renderInConsole(<FloatingCallWindow />, live());
    fireEvent.pointerDown(header(), { pointerId: 1, button: 0, clientX: 400, clientY: 500 });
    expect(document.body.style.userSelect).toBe('none');
    fireEvent.pointerMove(header(), { pointerId: 1, clientX: to.x, clientY: to.y });
    fireEvent.pointerUp(header(), { pointerId: 1, clientX: to.x, clientY: to.y });
    expect(document.body.style.userSelect).toBe('');
    expect(callWindow().style.left).toBe(expected.left);
    expect(callWindow().style.top).toBe(expected.top);
  });

  it('does not drag from the header buttons, and moves with arrow keys on the grip', () => {
    renderInConsole(<FloatingCallWindow />, live());
    const collapse = screen.getByRole('button', { name: 'Collapse' });
    fireEvent.pointerDown(collapse, { pointerId: 2, button: 0, clientX: 10, clientY: 10 });
    fireEvent.pointerMove(header(), { pointerId: 2, clientX: 600, clientY: 600 });
    expect(callWindow().style.left).toBe('');

    const grip = screen.getByRole('button', { name: 'Move the call window' });
    // Unplaced and unmeasurable in this page: the move starts from (300, height − 360).
    fireEvent.keyDown(grip, { key: 'ArrowRight' });
    expect([callWindow().style.left, callWindow().style.top]).toEqual(['316px', '440px']);
    for (let i = 0; i < 10; i += 1) fireEvent.keyDown(grip, { key: 'ArrowUp', shiftKey: true });
    expect(callWindow().style.top).toBe('8px');
  });
});

describe('ending the call', () => {
  it('asks first: "Keep the call" is focused and keeps it, "End call" ends it', async () => {
    const value = live();
    renderInConsole(<FloatingCallWindow />, value);
    fireEvent.click(screen.getByRole('button', { name: 'End' }));
    const dialog = await screen.findByRole('dialog', { name: END_CALL_TEXTS.title });
    expect(within(dialog).getByText(END_CALL_TEXTS.body)).toBeTruthy();
    await waitFor(() =>
      expect(document.activeElement).toBe(
        within(dialog).getByRole('button', { name: 'Keep the call' }),
      ),
    );
    fireEvent.click(within(dialog).getByRole('button', { name: 'Keep the call' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(value.endCall).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: 'End' }));
    fireEvent.click(await screen.findByRole('button', { name: 'End call' }));
    expect(value.endCall).toHaveBeenCalledExactlyOnceWith('attorney_pressed_end');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('drops the question when the call and its credentials are gone', async () => {
    const value = live();
    const view = renderInConsole(<FloatingCallWindow />, value);
    fireEvent.click(screen.getByRole('button', { name: 'End' }));
    await screen.findByRole('dialog', { name: END_CALL_TEXTS.title });
    view.rerenderWith(live({ live: false, selected: null, credentials: null }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    // A later call does not inherit it.
    view.rerenderWith(live());
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
