import { render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from './App';

const backend = vi.hoisted(() => ({
  call: vi.fn<(method: string, ...args: unknown[]) => Promise<unknown>>(),
  on: vi.fn<(event: string, cb: (payload: unknown) => void) => () => void>(),
  transportKind: vi.fn(() => 'bridge' as const),
  shell: { setTheme: vi.fn<(theme: 'dark' | 'light') => Promise<void>>(), ping: vi.fn() },
}));
vi.mock('./shared/backend', () => backend);

describe('App', () => {
  beforeEach(() => {
    backend.call.mockResolvedValue('linux');
    backend.on.mockReturnValue(() => undefined);
    backend.shell.setTheme.mockResolvedValue(undefined);
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
  });

  it.each([
    { stored: 'dark', theme: 'dark' },
    { stored: 'light', theme: 'light' },
    { stored: 'auto', theme: 'light' },
    { stored: 'purple', theme: 'light' },
    { stored: null, theme: 'light' },
  ])('uses the $theme scheme when qrv.theme is $stored', ({ stored, theme }) => {
    if (stored !== null) localStorage.setItem('qrv.theme', stored);
    render(<App env="test" />);
    expect(document.documentElement.getAttribute('data-mantine-color-scheme')).toBe(theme);
    expect(backend.shell.setTheme.mock.calls).toEqual([[theme]]);
  });

  it.each([
    { hash: '', screen: 'version' },
    { hash: '#bench', screen: 'bench' },
    { hash: '#token=t&bench', screen: 'bench' },
  ])('shows the $screen screen for hash "$hash"', ({ hash, screen: expected }) => {
    window.location.hash = hash;
    render(<App env="test" />);
    const heading = screen.getByRole('heading', { level: 1 }).textContent;
    expect(heading).toBe(expected === 'bench' ? 'Round-trip benchmark' : 'Quorvel Attorney');
    expect(backend.call).not.toHaveBeenCalledWith('Platform', expect.anything());
  });

  it('runs the benchmark by itself for #bench-auto and reports one line', async () => {
    window.location.hash = '#bench-auto';
    render(<App env="test" />);
    const result = await screen.findByTestId('bench-result');
    const line = JSON.parse(result.textContent) as Record<string, unknown>;
    expect(line).toMatchObject({ transport: 'bridge', pingP50: null, pingP99: null });
    expect(typeof line.platformP50).toBe('number');
    expect(backend.call).toHaveBeenCalledTimes(1000);
    expect(backend.shell.ping).not.toHaveBeenCalled();
    expect(console.log).toHaveBeenCalledWith(`QRV-BENCH ${result.textContent}`);
  });
});
