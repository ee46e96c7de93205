import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake, shell } from '../test/fakeBackend';
import { healthyBackend, keepSession, renderApp } from '../test/session';
import { NOT_CONNECTED } from './ChatProvider';
import { UNAVAILABLE_TITLE } from './ChatChrome';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));

const ME = 'u-me';
const SAM = 'u-sam';
const BRUNO = 'u-bruno';
const at = (h: number) => new Date(Date.UTC(2024, 4, 6, h)).toISOString();

function chatBackend(): void {
  fake.handle('ChatMe', ME);
  fake.handle('ChatConversations', [
    { convoId: 'c', peerId: SAM, lastBody: 'x', lastFrom: SAM, lastAt: at(9), unread: 0 },
  ]);
  fake.handle('ChatRoster', [
    {
      id: BRUNO,
      name: 'Bruno Okafor',
      email: 'bruno@x.test',
      role: 'attorney',
      kind: 'attorney',
      avatarUrl: '',
      online: false,
      altIds: [],
    },
    {
      id: SAM,
      name: 'Sam Patel',
      email: 'sam@x.test',
      role: 'support',
      kind: 'support',
      avatarUrl: '',
      online: true,
      altIds: [],
    },
  ]);
  fake.handle('ChatPresence', [SAM]);
  fake.handle('ChatHistoryPage', (peer: unknown) => ({
    messages:
      peer === SAM
        ? [
            {
              msgId: 'h1',
              from: SAM,
              to: ME,
              createdAt: at(8),
              body: 'see https://example.org/rota.',
            },
            {
              msgId: 'h2',
              from: SAM,
              to: ME,
              createdAt: at(9),
              format: 'html',
              body: '<p><b>Bold</b><script>steal()</script><img src=x onerror="steal()"></p>',
            },
          ]
        : [],
    hasMore: false,
  }));
  fake.handle('ChatMarkRead', null);
  fake.handle('ChatSend', null);
  fake.handle('ChatSendMessage', null);
  fake.handle('ChatSendFiles', null);
  fake.handle('ChatSendFilePaths', null);
  fake.handle('ChatSearch', []);
  fake.handle('ChatAttachmentURL', '');
  fake.handle('ChatOpenAttachment', null);
}

async function openChat() {
  renderApp();
  await waitFor(() => expect(fake.calls('SetSession')).toHaveLength(1));
  fireEvent.click(await screen.findByTestId('nav-teamChat'));
  // The panel's chunk loads on first use.
  return screen.findByTestId('chat-panel-page', {}, { timeout: 5000 });
}

describe('team chat screen', () => {
  beforeEach(() => {
    healthyBackend();
    keepSession();
  });
  afterEach(() => vi.unstubAllGlobals());

  it('says plainly that the chat is not available when the back end lacks it', async () => {
    renderApp();
    await waitFor(() => expect(fake.calls('SetSession')).toHaveLength(1));
    fireEvent.click(await screen.findByTestId('nav-teamChat'));
    expect((await screen.findByTestId('chat-unavailable')).textContent).toContain(
      UNAVAILABLE_TITLE,
    );
    expect(fake.methods().filter((m) => m.startsWith('Chat'))).toEqual([]);
  });

  it('lists support first, shows the history cleaned, and links addresses in plain text', async () => {
    chatBackend();
    const panel = await openChat();
    const headings = within(panel)
      .getAllByText(/^(Support|Teammates)$/)
      .map((e) => e.textContent);
    expect(headings).toEqual(['Support', 'Teammates']);
    await waitFor(() => expect(within(panel).getAllByTestId('chat-message')).toHaveLength(2));
    expect(fake.calls('ChatHistoryPage')).toEqual([[SAM, 20, '', '']]);

    const log = within(panel).getByTestId('chat-messages');
    expect(log.querySelector('script, img')).toBeNull();
    expect(log.querySelector('b')?.textContent).toBe('Bold');
    expect(log.textContent).toContain('steal()');
    const link = within(log).getByRole('link', { name: 'https://example.org/rota' });
    expect(link.getAttribute('target')).toBe('_blank');
    expect(within(panel).getByTestId('chat-peer-name').textContent).toBe('Sam Patel');
  });

  it('keeps a message that failed to send, says why, and sends it again on retry', async () => {
    chatBackend();
    fake.fail('ChatSend', 'chat not connected');
    const panel = await openChat();
    await waitFor(() => expect(within(panel).getAllByTestId('chat-message')).toHaveLength(2));
    const box = within(panel).getByTestId('chat-box');
    box.innerHTML = 'Are you there? 100% & #1';
    fireEvent.input(box);
    fireEvent.keyDown(box, { key: 'Enter' });

    const notice = await within(panel).findByTestId('send-failed');
    expect(notice.textContent).toContain('Are you there? 100% & #1');
    expect(notice.textContent).toContain(NOT_CONNECTED);
    expect(fake.calls('ChatSend')).toEqual([[SAM, 'Are you there? 100% & #1']]);

    fake.handle('ChatSend', null);
    fireEvent.click(within(panel).getByTestId('send-retry'));
    await waitFor(() => expect(within(panel).queryByTestId('send-failed')).toBeNull());
    expect(fake.calls('ChatSend')).toEqual([
      [SAM, 'Are you there? 100% & #1'],
      [SAM, 'Are you there? 100% & #1'],
    ]);
  });

  it('counts a message from a colleague not on screen, alerts, and clears on a read mark', async () => {
    chatBackend();
    await openChat();
    fireEvent.click(screen.getByTestId('nav-dashboard'));
    act(() =>
      fake.emit('chat:message', {
        msgId: 'n1',
        from: BRUNO,
        to: ME,
        body: '<i>ping</i>',
        format: 'html',
        createdAt: at(10),
      }),
    );
    act(() =>
      fake.emit('chat:message', {
        msgId: 'n1',
        from: BRUNO,
        to: ME,
        body: 'dup',
        createdAt: at(10),
      }),
    );
    act(() => fake.emit('chat:message', { from: BRUNO, to: ME, body: 'no id' }));
    act(() => fake.emit('chat:message', null));

    const button = screen.getByTestId('chat-footer-button');
    expect(button.textContent).toBe('Team Chat1 unread');
    const alert = screen.getByTestId('chat-alert');
    expect(alert.textContent).toContain('Bruno Okafor');
    expect(alert.textContent).toContain('ping');
    expect(alert.querySelector('i')).toBeNull();

    act(() => fake.emit('chat:read', { type: 'read', convoId: [ME, BRUNO].sort().join('_') }));
    expect(button.textContent).toBe('Team Chat');
  });

  it('refuses six dropped files in plain words and sends five in one upload', async () => {
    chatBackend();
    let drop: ((paths: string[], target: Element) => void) | undefined;
    shell.onFileDrop.mockImplementation((cb: (paths: string[], target: Element) => void) => {
      drop = cb;
      return () => undefined;
    });
    const panel = await openChat();
    const pane = within(panel).getByTestId('chat-conversation');
    await waitFor(() => expect(drop).toBeDefined());
    const paths = ['a', 'b', 'c', 'd', 'e', 'f'].map((n) => `/home/me/${n}.pdf`);

    act(() => drop?.(paths, pane));
    expect(within(panel).getByTestId('upload-note').textContent).toBe(
      'You can send up to 5 files at once',
    );
    expect(fake.calls('ChatSendFilePaths')).toEqual([]);

    act(() => drop?.(paths.slice(0, 5), pane));
    expect(fake.calls('ChatSendFilePaths')).toEqual([[SAM, paths.slice(0, 5)]]);
  });

  it('shows why an upload was refused', async () => {
    chatBackend();
    fake.fail('ChatSendFiles', '“scan.pdf” is larger than 25 MB. Files up to 25 MB can be sent.');
    const panel = await openChat();
    // Files go to the open conversation: wait until one is open.
    await waitFor(() => expect(within(panel).getAllByTestId('chat-message')).toHaveLength(2));
    fireEvent.click(
      within(panel).getByRole('button', { name: 'Attach files (or drag & drop, up to 5)' }),
    );
    expect((await within(panel).findByTestId('upload-note')).textContent).toBe(
      '“scan.pdf” is larger than 25 MB. Files up to 25 MB can be sent.',
    );
  });

  it('searches messages of the open conversation only when asked, with the query as typed', async () => {
    chatBackend();
    fake.handle('ChatSearch', [
      { msgId: 's1', from: BRUNO, to: ME, body: 'café & co #2 100%', createdAt: at(7) },
    ]);
    const panel = await openChat();
    await waitFor(() => expect(within(panel).getAllByTestId('chat-message')).toHaveLength(2));
    const box = within(panel).getByTestId('chat-search');
    fireEvent.change(box, { target: { value: '  café & co #2 100% ' } });
    fireEvent.click(within(panel).getByLabelText('Messages in this chat only'));
    await waitFor(() =>
      expect(fake.calls('ChatSearch')).toContainEqual(['café & co #2 100%', SAM, 50]),
    );
    const hit = await within(panel).findByTestId('chat-search-hit');
    expect(hit.textContent).toContain('Bruno Okafor');
    fireEvent.click(hit);
    expect(within(panel).getByTestId('chat-peer-name').textContent).toBe('Bruno Okafor');
    expect((within(panel).getByTestId('chat-search') as HTMLInputElement).value).toBe('');
  });
});
