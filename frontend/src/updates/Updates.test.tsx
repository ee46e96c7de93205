import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CallStateProvider, useCallActions } from '../session/callState';
import { fake } from '../test/fakeBackend';
import { renderWithMantine } from '../test/render';
import { LIVE_CALL_TEXT, versionsLine, type UpdateStatus } from './model';
import { UP_TO_DATE_MS, UpdateProvider } from './UpdateProvider';
import { UpdateNav } from './UpdateNav';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));

const NOTHING_NEW: UpdateStatus = {
  available: false,
  currentVersion: '0.5.81',
  latestVersion: '0.5.81',
  notes: '',
  pubDate: '2026-11-01T09:00:00Z',
  channel: 'prod',
  supported: true,
  downloadUrl: 'https://feed.example/prod/builds/quorvel-0.5.81.exe',
};

const NEWER: UpdateStatus = {
  ...NOTHING_NEW,
  available: true,
  latestVersion: '0.6.0',
  notes: '# Quorvel 0.6.0\n## Fixes\n- Fixed a **crash** on start',
  downloadUrl: 'https://feed.example/prod/builds/quorvel-0.6.0.exe',
};

const CHECKSUM = 'checksum mismatch — refusing to install a tampered/partial download';
const FAILED_CHECK_TEXT =
  "Something went wrong and checking for updates didn't finish. Please try again.";

function Live({ live }: { live: boolean }) {
  const { setCallState } = useCallActions();
  useEffect(() => setCallState({ live, reportOpen: false }), [live, setCallState]);
  return null;
}

function renderNav({ live = false, version = 'v0.5.81' as string | null } = {}) {
  return renderWithMantine(
    <CallStateProvider>
      <Live live={live} />
      <UpdateProvider>
        <UpdateNav collapsed={false} versionText={version} itemClassName={undefined} />
      </UpdateProvider>
    </CallStateProvider>,
  );
}

const updateButton = () => screen.queryByTestId('update-button');
const versionText = () => screen.getByTestId('nav-version').textContent;
const dialog = () => screen.getByRole('dialog', { name: 'Software update' });

/** Waits for the quiet check at start to have been answered. */
async function started(checks = 1): Promise<void> {
  await waitFor(() => expect(fake.calls('CheckForUpdate')).toHaveLength(checks));
  await act(async () => undefined);
}

async function openDialog(): Promise<HTMLElement> {
  const button = await screen.findByTestId('update-button');
  fireEvent.click(button);
  return dialog();
}

beforeEach(() => {
  fake.reset();
  fake.handle('LogClientEvent', null);
  fake.handle('RecordClientError', null);
  fake.handle('CheckForUpdate', NOTHING_NEW);
  fake.handle('StartUpdate', null);
});

afterEach(() => vi.useRealTimers());

describe('update state', () => {
  const download = (percent: unknown) => ['update:progress', { phase: 'download', percent }];
  it.each<{ after: string; events: unknown[][]; label: string | null }>([
    { after: 'nothing', events: [], label: null },
    { after: 'an announcement', events: [['update:available', NEWER]], label: 'Update available' },
    { after: 'download progress', events: [download(42)], label: 'Downloading 42%' },
    { after: 'a percentage that is no number', events: [download('x')], label: 'Downloading 0%' },
    {
      after: 'the file check',
      events: [['update:progress', { phase: 'verify' }]],
      label: 'Verifying…',
    },
    {
      after: 'the install',
      events: [['update:progress', { phase: 'install' }]],
      label: 'Installing…',
    },
    {
      after: 'an unknown phase',
      events: [['update:progress', { phase: 'x' }]],
      label: 'Installing…',
    },
    { after: 'the hand-over', events: [['update:done', null]], label: 'Restarting…' },
    {
      after: 'a failed run',
      events: [['update:error', { message: CHECKSUM }]],
      label: 'Update failed — retry',
    },
    {
      after: 'an announcement during a download',
      events: [download(42), ['update:available', NEWER]],
      label: 'Downloading 42%',
    },
    {
      after: 'an announcement after a failure',
      events: [
        ['update:error', { message: CHECKSUM }],
        ['update:available', NEWER],
      ],
      label: 'Update failed — retry',
    },
    {
      after: 'an announcement without a status',
      events: [['update:available', 'soon']],
      label: null,
    },
  ])('after $after the navigation shows $label', async ({ events, label }) => {
    renderNav();
    await started();
    act(() => {
      for (const [name, payload] of events) fake.emit(String(name), payload);
    });
    expect(updateButton()?.textContent ?? null).toBe(label);
    if (label) {
      expect(updateButton()?.getAttribute('title')).toBe('A new version is ready to install');
    }
    expect(screen.getByTestId('check-updates').getAttribute('title')).toBe('Check for updates');
  });

  it('offers an update found by the quiet check at start; a failed one shows nothing', async () => {
    fake.handle('CheckForUpdate', NEWER);
    const first = renderNav();
    expect(await screen.findByTestId('update-button')).toBeTruthy();
    expect(updateButton()?.getAttribute('data-phase')).toBe('available');
    first.unmount();

    fake.fail('CheckForUpdate', 'update feed returned 404');
    renderNav({ version: null });
    await started(2);
    expect(updateButton()).toBeNull();
    expect(versionText()).toBe('Quorvel');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows " · up to date" for 2.6 seconds after a check that found nothing', async () => {
    vi.useFakeTimers();
    renderNav();
    await act(() => vi.advanceTimersByTimeAsync(0));
    let answer: (status: UpdateStatus) => void = () => undefined;
    fake.handle('CheckForUpdate', () => new Promise<UpdateStatus>((r) => (answer = r)));

    fireEvent.click(screen.getByTestId('check-updates'));
    expect(versionText()).toBe('v0.5.81 · checking…');
    // A second click while checking does not start another check.
    fireEvent.click(screen.getByTestId('check-updates'));
    expect(fake.calls('CheckForUpdate')).toHaveLength(2);

    await act(async () => answer(NOTHING_NEW));
    expect(versionText()).toBe('v0.5.81 · up to date');
    expect(screen.getByRole('status').textContent).toBe('up to date');
    await act(() => vi.advanceTimersByTimeAsync(UP_TO_DATE_MS - 1));
    expect(versionText()).toBe('v0.5.81 · up to date');
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(versionText()).toBe('v0.5.81');
  });

  it('returns to the version quietly when a check asked for fails', async () => {
    renderNav();
    await started();
    fake.fail('CheckForUpdate', 'update feed returned 503');
    fireEvent.click(screen.getByTestId('check-updates'));
    expect(versionText()).toBe('v0.5.81 · checking…');
    await waitFor(() => expect(versionText()).toBe('v0.5.81'));
    expect(updateButton()).toBeNull();
  });

  it('does not let a check hide a download under way', async () => {
    renderNav();
    await started();
    act(() => fake.emit('update:progress', { phase: 'download', percent: 10 }));
    fireEvent.click(screen.getByTestId('check-updates'));
    expect(fake.calls('CheckForUpdate')).toHaveLength(1);
    expect(updateButton()?.textContent).toBe('Downloading 10%');
  });
});

describe('software update dialog', () => {
  it.each<[string | null, Partial<UpdateStatus>, string]>([
    ['v0.5.81', {}, 'v0.5.81 → v0.6.0'],
    [null, {}, 'v0.5.81 → v0.6.0'],
    ['v0.5.81', { channel: 'uat' }, 'v0.5.81 → v0.6.0-uat'],
    ['v0.5.81', { channel: '' }, 'v0.5.81 → v0.6.0'],
    ['v0.5.81', { latestVersion: 'v0.6.0' }, 'v0.5.81 → v0.6.0'],
  ])('versions line for %j and %j: %s', (display, over, line) => {
    expect(versionsLine(display, { ...NEWER, ...over })).toBe(line);
  });

  it('shows what is new and installs: progress, background, the hand-over', async () => {
    fake.handle('CheckForUpdate', NEWER);
    renderNav();
    const open = await openDialog();
    expect(within(open).getByRole('heading', { name: 'Update available' })).toBeTruthy();
    expect(within(open).getByTestId('update-versions').textContent).toBe('v0.5.81 → v0.6.0');
    expect(within(open).getByRole('heading', { name: "What's new" })).toBeTruthy();
    expect(within(open).getByRole('heading', { name: 'Fixes' })).toBeTruthy();
    expect(within(open).queryByTestId('update-live-note')).toBeNull();
    expect(within(open).getByRole('button', { name: 'Later' })).toBeTruthy();

    fireEvent.click(within(open).getByRole('button', { name: 'Install & Restart' }));
    expect(fake.calls('StartUpdate')).toHaveLength(1);
    expect(within(open).getByTestId('update-progress-label').textContent).toBe('Downloading… 0%');
    act(() => fake.emit('update:progress', { phase: 'download', percent: 37 }));
    const bar = within(open).getByRole('progressbar', { name: 'Downloading… 37%' });
    expect(bar.getAttribute('aria-valuenow')).toBe('37');
    expect(within(open).queryByRole('button', { name: 'Close' })).toBeNull();
    fireEvent.keyDown(open, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).not.toBeNull();

    act(() => fake.emit('update:progress', { phase: 'verify', percent: 100 }));
    expect(
      within(open)
        .getByRole('progressbar', { name: 'Verifying download…' })
        .hasAttribute('aria-valuenow'),
    ).toBe(false);
    fireEvent.click(within(open).getByRole('button', { name: 'Continue in background' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(updateButton()?.textContent).toBe('Verifying…');

    act(() => fake.emit('update:done'));
    const done = await openDialog();
    expect(within(done).getByRole('heading', { name: 'Update installed' })).toBeTruthy();
    expect(within(done).getByText('Restarting the app…')).toBeTruthy();
    expect(within(done).getByText('The app will restart to finish updating…')).toBeTruthy();
    expect(within(done).queryByRole('button')).toBeNull();
  });

  it('without notes says a newer version is there; without a build it cannot install', async () => {
    fake.handle('CheckForUpdate', { ...NEWER, notes: '', supported: false, available: true });
    renderNav();
    const open = await openDialog();
    expect(within(open).getByText('A newer version of Quorvel is available.')).toBeTruthy();
    expect(
      within(open).getByText(
        'No installable build for this platform yet — download it from the releases page.',
      ),
    ).toBeTruthy();
    const install = within(open).getByRole('button', { name: 'Install & Restart' });
    expect(install.getAttribute('aria-disabled')).toBe('true');
    fireEvent.click(install);
    expect(fake.calls('StartUpdate')).toHaveLength(0);
  });

  it('during a live call shows the note and holds back "Install & Restart" and "Try again"', async () => {
    fake.handle('CheckForUpdate', NEWER);
    renderNav({ live: true });
    const open = await openDialog();
    const note = within(open).getByTestId('update-live-note');
    expect(note.textContent).toBe(LIVE_CALL_TEXT);
    const install = within(open).getByRole('button', { name: 'Install & Restart' });
    expect(install.getAttribute('aria-disabled')).toBe('true');
    expect(install.getAttribute('aria-describedby')).toBe(note.id);
    fireEvent.click(install);
    expect(fake.calls('StartUpdate')).toHaveLength(0);
    fireEvent.mouseEnter(install);
    expect((await screen.findByRole('tooltip')).textContent).toBe(LIVE_CALL_TEXT);

    act(() => fake.emit('update:error', { message: CHECKSUM }));
    expect(within(open).getByRole('heading', { name: 'Update failed' })).toBeTruthy();
    expect(within(open).getByTestId('update-live-note')).toBeTruthy();
    const retry = within(open).getByRole('button', { name: 'Try again' });
    expect(retry.getAttribute('aria-disabled')).toBe('true');
    fireEvent.click(retry);
    expect(fake.calls('StartUpdate')).toHaveLength(0);
  });

  it('shows a refused install as a failure, and "Try again" starts it again', async () => {
    fake.handle('CheckForUpdate', NEWER);
    fake.fail('StartUpdate', 'already up to date (0.5.81)');
    renderNav();
    const open = await openDialog();
    fireEvent.click(within(open).getByRole('button', { name: 'Install & Restart' }));
    await waitFor(() =>
      expect(within(open).getByRole('heading', { name: 'Update failed' })).toBeTruthy(),
    );
    expect(within(open).getByRole('alert').textContent).toBe(
      "Something went wrong and the update didn't finish. Please try again.",
    );
    expect(updateButton()?.textContent).toBe('Update failed — retry');
    expect(fake.calls('RecordClientError')[0]?.slice(2, 4)).toEqual([
      'updater.apply',
      'the update',
    ]);

    fake.handle('StartUpdate', null);
    fireEvent.click(within(open).getByRole('button', { name: 'Try again' }));
    expect(fake.calls('StartUpdate')).toHaveLength(2);
    expect(within(open).getByRole('button', { name: 'Continue in background' })).toBeTruthy();
    expect(updateButton()?.textContent).toBe('Downloading 0%');
  });

  it('shows the live-call refusal once, as the failure', async () => {
    fake.handle('CheckForUpdate', NEWER);
    fake.fail('StartUpdate', LIVE_CALL_TEXT);
    renderNav();
    const open = await openDialog();
    fireEvent.click(within(open).getByRole('button', { name: 'Install & Restart' }));
    await waitFor(() => expect(within(open).getByRole('alert').textContent).toBe(LIVE_CALL_TEXT));
    expect(within(open).queryByTestId('update-live-note')).toBeNull();
  });

  it('shows a failed run in the classified words of a failed update check', async () => {
    fake.handle('CheckForUpdate', NEWER);
    renderNav();
    await openDialog();
    act(() => fake.emit('update:error', { message: CHECKSUM }));
    expect(within(dialog()).getByRole('alert').textContent).toBe(FAILED_CHECK_TEXT);
    expect(fake.calls('RecordClientError')[0]?.slice(2, 4)).toEqual([
      'updater.check',
      'checking for updates',
    ]);
    fireEvent.click(within(dialog()).getByTestId('update-close'));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });
});
