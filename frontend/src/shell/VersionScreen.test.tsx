import { act, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderWithMantine } from '../test/render';
import { EXIT_BLOCKED_TEXT, VersionScreen } from './VersionScreen';

const backend = vi.hoisted(() => ({
  call: vi.fn<(method: string, ...args: unknown[]) => Promise<unknown>>(),
  on: vi.fn<(event: string, cb: (payload: unknown) => void) => () => void>(),
}));
vi.mock('../shared/backend', () => backend);

const version = {
  version: '0.5.81',
  channel: 'stable',
  display: 'v0.5.81',
  commit: 'abc',
  isDev: false,
};

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (err: Error) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('VersionScreen', () => {
  beforeEach(() => {
    backend.on.mockReturnValue(() => undefined);
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
  });

  afterEach(() => {
    vi.useRealTimers();
  });

  it('shows Loading… until the version and platform arrive', async () => {
    const answers = { GetAppVersion: deferred<unknown>(), Platform: deferred<unknown>() };
    backend.call.mockImplementation((method) => answers[method as keyof typeof answers].promise);
    renderWithMantine(<VersionScreen />);

    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Quorvel Attorney');
    expect(screen.getByText('Loading…')).toBeTruthy();
    expect(screen.queryByTestId('app-version')).toBeNull();

    await act(async () => {
      answers.GetAppVersion.resolve(version);
      answers.Platform.resolve('linux');
    });
    expect(screen.getByTestId('app-version').textContent).toBe('v0.5.81');
    expect(screen.getByTestId('app-platform').textContent).toBe('linux');
    expect(screen.queryByText('Loading…')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it("shows the back end's error text in an alert", async () => {
    backend.call.mockImplementation(async (method) => {
      if (method === 'Platform') return 'linux';
      throw new Error('the settings file is unreadable');
    });
    renderWithMantine(<VersionScreen />);

    const alert = await screen.findByRole('alert');
    expect(alert.getAttribute('data-testid')).toBe('app-error');
    expect(alert.textContent).toBe('the settings file is unreadable');
    expect(screen.queryByText('Loading…')).toBeNull();
    expect(screen.queryByTestId('app-version')).toBeNull();
  });

  it('notes a blocked exit and shows the notice for a while', async () => {
    vi.useFakeTimers();
    backend.call.mockReturnValue(new Promise(() => undefined));
    const remove = vi.fn();
    let deliver: (payload: unknown) => void = () => undefined;
    backend.on.mockImplementation((event, cb) => {
      if (event === 'app:exit-blocked') deliver = cb;
      return remove;
    });
    const { unmount } = renderWithMantine(<VersionScreen />);
    expect(screen.getByTestId('last-event').textContent).toBe('');

    act(() => deliver(null));
    expect(screen.getByTestId('last-event').textContent).toBe('app:exit-blocked');
    expect(screen.getByRole('alert').textContent).toBe(EXIT_BLOCKED_TEXT);

    act(() => vi.advanceTimersByTime(6000));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByTestId('last-event').textContent).toBe('app:exit-blocked');

    unmount();
    expect(remove).toHaveBeenCalledOnce();
  });
});
