import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from './App';
import { call, fake, shell } from './test/fakeBackend';
import { healthyBackend } from './test/session';

vi.mock('./shared/backend', () => import('./test/fakeBackend'));

describe('App', () => {
  beforeEach(() => {
    healthyBackend();
    fake.handle('Platform', 'linux');
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    document.documentElement.classList.remove('dark');
  });

  it.each([
    { stored: 'dark', theme: 'dark' },
    { stored: 'light', theme: 'light' },
    { stored: 'auto', theme: 'light' },
    { stored: 'purple', theme: 'light' },
    { stored: null, theme: 'light' },
  ])('uses the $theme theme when qrv_theme is $stored', async ({ stored, theme }) => {
    if (stored !== null) localStorage.setItem('qrv_theme', stored);
    render(<App env="test" />);
    await act(async () => undefined);
    expect(document.documentElement.getAttribute('data-mantine-color-scheme')).toBe(theme);
    expect(document.documentElement.classList.contains('dark')).toBe(theme === 'dark');
    expect(shell.setTheme.mock.calls).toEqual([[theme]]);
  });

  it('toggles the theme, stores it and tells the window', async () => {
    render(<App env="test" />);
    const toggle = await screen.findByRole('button', { name: 'Toggle theme' });
    const icon = () => toggle.querySelector('svg')?.getAttribute('data-icon');
    expect(icon()).toBe('moon');
    fireEvent.click(toggle);
    expect(localStorage.getItem('qrv_theme')).toBe('dark');
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    expect(icon()).toBe('sun');
    expect(shell.setTheme.mock.calls.at(-1)).toEqual(['dark']);
  });

  it('shows only the background until the defaults are known, then the form and version', async () => {
    let answer!: (v: unknown) => void;
    fake.handle('GetDefaults', () => new Promise((r) => (answer = r)));
    render(<App env="test" />);
    expect((await screen.findByTestId('app-version')).textContent).toBe('v0.5.81');
    expect(screen.queryByRole('form', { name: 'Sign in' })).toBeNull();
    await act(async () => answer({ gatewayUrl: 'https://gw.example/query' }));
    expect(screen.getByRole('form', { name: 'Sign in' })).toBeTruthy();
  });

  it.each([
    { hash: '#bench', heading: 'Round-trip benchmark' },
    { hash: '#token=t&bench', heading: 'Round-trip benchmark' },
  ])('shows the benchmark for hash "$hash"', async ({ hash, heading }) => {
    window.location.hash = hash;
    render(<App env="test" />);
    expect((await screen.findByRole('heading', { level: 1 })).textContent).toBe(heading);
    expect(call).not.toHaveBeenCalled();
  });

  it('runs the benchmark by itself for #bench-auto and reports one line', async () => {
    window.location.hash = '#bench-auto';
    render(<App env="test" />);
    const result = await screen.findByTestId('bench-result');
    const line = JSON.parse(result.textContent) as Record<string, unknown>;
    expect(line).toMatchObject({ transport: 'bridge', pingP50: null, pingP99: null });
    expect(typeof line.platformP50).toBe('number');
    expect(call).toHaveBeenCalledTimes(1000);
    expect(shell.ping).not.toHaveBeenCalled();
    expect(console.log).toHaveBeenCalledWith(`QRV-BENCH ${result.textContent}`);
  });
});
