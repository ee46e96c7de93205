import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { shell } from '../test/fakeBackend';
import { useExternalLinks } from './links';

vi.mock('./backend', () => import('../test/fakeBackend'));

function Links() {
  useExternalLinks();
  return (
    <>
      <a href="https://maps.example.com/?q=1">map</a>
      <a href="/local" target="_blank">
        local
      </a>
      <a href="#inside">inside</a>
    </>
  );
}

describe('external links', () => {
  it('sends links to other sites and window.open to the browser, never a new context', () => {
    const { unmount } = render(<Links />);
    const open = (name: string) => fireEvent.click(screen.getByText(name));
    expect(open('map')).toBe(false);
    expect(open('local')).toBe(false);
    expect(open('inside')).toBe(true);
    expect(window.open('https://docs.example.org/a')).toBeNull();
    expect(shell.openURL.mock.calls).toEqual([
      ['https://maps.example.com/?q=1'],
      ['https://docs.example.org/a'],
    ]);
    unmount();
  });
});
