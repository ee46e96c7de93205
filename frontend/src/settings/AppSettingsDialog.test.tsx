import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake } from '../test/fakeBackend';
import { renderWithMantine } from '../test/render';
import { healthyBackend, keepSession, renderApp } from '../test/session';
import { AppSettingsDialog } from './AppSettingsDialog';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));

const KEY = 'qrv_media_permission_granted';

/** Puts a device interface on the page whose listing gives what `list` gives. */
function stubDevices(list: () => Promise<Partial<MediaDeviceInfo>[]>): void {
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: { enumerateDevices: vi.fn(list) },
  });
}

const NAMED = [
  { kind: 'videoinput', label: 'HD Webcam' },
  { kind: 'audioinput', label: 'Headset Mic' },
] as const;

afterEach(() => {
  Reflect.deleteProperty(navigator, 'mediaDevices');
  vi.restoreAllMocks();
});

describe('application settings dialog', () => {
  beforeEach(() => {
    fake.reset();
    fake.handle('LogClientEvent', null);
    fake.handle('RecordClientError', null);
  });

  const open = (onClose = vi.fn()) => {
    renderWithMantine(<AppSettingsDialog opened onClose={onClose} />);
    return onClose;
  };
  const button = () => screen.getByTestId('check-devices');
  const hint = () => screen.getByTestId('device-check-hint').textContent;

  it('shows the texts, moves the focus in and names the dialog', async () => {
    open();
    const dialog = screen.getByRole('dialog', { name: 'Application settings' });
    expect(dialog.getAttribute('data-testid')).toBe('app-settings');
    expect(dialog.getAttribute('aria-describedby')).toBeTruthy();
    expect(
      document.getElementById(dialog.getAttribute('aria-describedby') ?? '')?.textContent,
    ).toBe('Device permissions.');
    expect(screen.getByRole('button', { name: 'Close' }).textContent).toBe('✕');
    expect(screen.getByRole('group', { name: 'Camera & microphone' })).toBeTruthy();
    expect(hint()).toBe(
      'Check that your camera and microphone are available for live consultations.',
    );
    expect(button().textContent).toBe('Check devices');
    await waitFor(() => expect(document.activeElement).toBe(button()));
  });

  it('after a good check says so, offers "Check again" and announces the result politely', async () => {
    let answer: (devices: Partial<MediaDeviceInfo>[]) => void = () => undefined;
    stubDevices(() => new Promise((resolve) => (answer = resolve)));
    open();
    await waitFor(() => expect(document.activeElement).toBe(button()));
    fireEvent.click(button());
    expect(button().textContent).toBe('Checking…');
    expect(button().getAttribute('aria-disabled')).toBe('true');
    fireEvent.click(button());
    expect(navigator.mediaDevices.enumerateDevices).toHaveBeenCalledTimes(1);
    // Focus stays on the button while it runs, for keyboard users.
    expect(document.activeElement).toBe(button());

    await act(async () => answer([...NAMED]));
    const line = screen.getByTestId('device-check-result');
    expect(line.textContent).toBe('Ready: HD Webcam and Headset Mic.');
    expect(line.closest('[role]')?.getAttribute('role')).toBe('status');
    expect(button().textContent).toBe('Check again');
    expect(hint()).toBe('Last check found both devices ready. Nothing is opened by this check.');
    expect(localStorage.getItem(KEY)).toBe('1');
  });

  it.each([
    {
      name: 'no microphone',
      list: async () => [{ kind: 'videoinput', label: 'HD Webcam' }],
      text: 'No microphone was found on this computer. Connect one (or check it is not disabled) before taking calls.',
    },
    {
      name: 'a failed listing',
      list: () => Promise.reject(new Error('enumerateDevices failed: NotReadableError')),
      text: "Something went wrong and checking your camera and microphone didn't finish. Please try again.",
    },
  ])('after $name alerts and forgets the earlier good check', async ({ list, text }) => {
    localStorage.setItem(KEY, '1');
    stubDevices(list as () => Promise<Partial<MediaDeviceInfo>[]>);
    open();
    expect(button().textContent).toBe('Check again');
    fireEvent.click(button());
    const line = await screen.findByTestId('device-check-result');
    expect(line.textContent).toBe(text);
    expect(line.closest('[role]')?.getAttribute('role')).toBe('alert');
    expect(button().textContent).toBe('Check devices');
    expect(hint()).toBe(
      'Check that your camera and microphone are available for live consultations.',
    );
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it.each([
    ['Escape', (dialog: HTMLElement) => fireEvent.keyDown(dialog, { key: 'Escape' })],
    ['the close button', () => fireEvent.click(screen.getByRole('button', { name: 'Close' }))],
    ['Done', () => fireEvent.click(screen.getByRole('button', { name: 'Done' }))],
    [
      'a click on the dimmed background',
      () => fireEvent.click(document.querySelector('.mantine-Modal-overlay') as Element),
    ],
  ])('closes with %s', (_name, close) => {
    const onClose = open();
    close(screen.getByTestId('app-settings'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('application settings from the settings menu', () => {
  beforeEach(() => {
    healthyBackend();
    keepSession();
  });
  afterEach(() => vi.unstubAllGlobals());

  it('opens from the menu, starts each opening afresh and gives the focus back to Settings', async () => {
    stubDevices(async () => [...NAMED]);
    renderApp();
    await waitFor(() => expect(fake.calls('SetSession')).toHaveLength(1));
    const settings = await screen.findByTestId('settings-button');

    fireEvent.click(settings);
    fireEvent.click(await screen.findByTestId('menu-app-settings'));
    const dialog = await screen.findByTestId('app-settings');
    fireEvent.click(screen.getByTestId('check-devices'));
    await screen.findByTestId('device-check-result');
    fireEvent.keyDown(dialog, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByTestId('app-settings')).toBeNull());
    expect(document.activeElement).toBe(settings);

    fireEvent.click(settings);
    fireEvent.click(await screen.findByTestId('menu-app-settings'));
    await screen.findByTestId('app-settings');
    expect(screen.queryByTestId('device-check-result')).toBeNull();
    expect(screen.getByTestId('check-devices').textContent).toBe('Check again');
  });
});
