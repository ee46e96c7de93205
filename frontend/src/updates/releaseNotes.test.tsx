import { fireEvent, render, screen, within } from '@testing-library/react';
import { MantineProvider } from '@mantine/core';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useExternalLinks } from '../shared/links';
import { shell } from '../test/fakeBackend';
import { parseInline, parseReleaseNotes, type Inline } from './releaseNotes';
import { ReleaseNotes } from './ReleaseNotes';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));

/** A compact, readable form of the parsed marks (the page never sees this string). */
function show(nodes: readonly Inline[]): string {
  return nodes
    .map((n) => {
      switch (n.kind) {
        case 'text':
          return n.text;
        case 'code':
          return `<code>${n.text}</code>`;
        case 'strong':
          return `<b>${show(n.children)}</b>`;
        case 'em':
          return `<i>${show(n.children)}</i>`;
        case 'link':
          return `<a ${n.href}>${show(n.children)}</a>`;
      }
    })
    .join('');
}

describe('release notes: marks within a line', () => {
  it.each([
    ['a **bold** word', 'a <b>bold</b> word'],
    ['run `npm ci` first', 'run <code>npm ci</code> first'],
    [
      'see [the guide](https://example.com/a?b=1&c=2).',
      'see <a https://example.com/a?b=1&c=2>the guide</a>.',
    ],
    ['[plain](http://example.com)', '<a http://example.com>plain</a>'],
    ['[**bold** link](https://x.test)', '<a https://x.test><b>bold</b> link</a>'],
    // Only web addresses become links.
    ['[click](javascript:alert(1))', '[click](javascript:alert(1))'],
    ['[file](file:///etc/passwd)', '[file](file:///etc/passwd)'],
    ['[data](data:text/html,hi)', '[data](data:text/html,hi)'],
    // Emphasis needs a start, blank or "(" before and an end, blank or punctuation after.
    ['_all_', '<i>all</i>'],
    ['one _two_, three', 'one <i>two</i>, three'],
    ['(_aside_)', '(<i>aside</i>)'],
    ['snake_case_name stays', 'snake_case_name stays'],
    ['_open_ended_', '_open_ended_'],
    ['**_no_**', '<b>_no_</b>'],
    ['code keeps `**marks**` as typed', 'code keeps <code>**marks**</code> as typed'],
    ['unclosed **bold and `tick', 'unclosed **bold and `tick'],
    ['<script>alert(1)</script> & more', '<script>alert(1)</script> & more'],
  ])('%j', (line, expected) => {
    expect(show(parseInline(line))).toBe(expected);
  });
});

describe('release notes: lines', () => {
  it('leaves out the title and channel lines, and reads headings, lists and paragraphs', () => {
    const notes = [
      '# Quorvel 0.6.0',
      '_Channel: uat_',
      '## Fixes',
      '- first',
      '* second',
      '',
      '- a new list',
      'A paragraph.',
      '   ### Smaller   ',
      '# Another heading',
      '#NoSpace',
    ].join('\r\n');
    const blocks = parseReleaseNotes(notes).map((b) =>
      b.kind === 'list'
        ? `list: ${b.items.map((i) => show(i)).join(' | ')}`
        : `${b.kind}: ${show(b.content)}`,
    );
    expect(blocks).toEqual([
      'heading: Fixes',
      'list: first | second',
      'list: a new list',
      'paragraph: A paragraph.',
      'heading: Smaller',
      'heading: Another heading',
      'paragraph: #NoSpace',
    ]);
  });
});

function Notes({ notes, appLinks = false }: { notes: string; appLinks?: boolean }) {
  if (appLinks) return <WithAppLinks notes={notes} />;
  return <ReleaseNotes notes={notes} />;
}

function WithAppLinks({ notes }: { notes: string }) {
  useExternalLinks();
  return <ReleaseNotes notes={notes} />;
}

const renderNotes = (notes: string, appLinks = false) =>
  render(
    <MantineProvider env="test">
      <Notes notes={notes} appLinks={appLinks} />
    </MantineProvider>,
  );

describe('release notes on the page', () => {
  beforeEach(() => shell.openURL.mockClear());

  it('shows the sub-heading and one item with a bold word, without the title', () => {
    renderNotes('# Quorvel 0.6.0\n## Fixes\n- Fixed a **crash** on start');
    const notes = screen.getByTestId('release-notes');
    expect(within(notes).getByRole('heading', { name: 'Fixes' })).toBeTruthy();
    const items = within(notes).getAllByRole('listitem');
    expect(items).toHaveLength(1);
    expect(items[0]?.textContent).toBe('Fixed a crash on start');
    expect(items[0]?.querySelector('strong')?.textContent).toBe('crash');
    expect(notes.textContent).not.toContain('Quorvel 0.6.0');
  });

  it('shows markup from the feed as text and never makes it an element', () => {
    renderNotes(
      '<script>window.pwned = 1</script>\n- <img src=x onerror="window.pwned = 2"> & **<b>x</b>**\n[bad](javascript:window.pwned=3)',
    );
    const notes = screen.getByTestId('release-notes');
    expect(notes.querySelector('script, img, b, a')).toBeNull();
    expect(notes.textContent).toContain('<script>window.pwned = 1</script>');
    expect(notes.textContent).toContain('<img src=x onerror="window.pwned = 2"> & <b>x</b>');
    expect(notes.textContent).toContain('[bad](javascript:window.pwned=3)');
    expect((window as { pwned?: number }).pwned).toBeUndefined();
  });

  it.each([
    ['alone', false],
    ["beside the app's own link handler", true],
  ])('opens a link outside the app exactly once (%s)', (_, appLinks) => {
    renderNotes('Read [the details](https://quorvel.example/notes?v=0.6.0&x=1).', appLinks);
    const link = screen.getByRole('link', { name: 'the details' });
    expect(link.getAttribute('href')).toBe('https://quorvel.example/notes?v=0.6.0&x=1');
    expect(fireEvent.click(link)).toBe(false);
    expect(shell.openURL.mock.calls).toEqual([['https://quorvel.example/notes?v=0.6.0&x=1']]);
  });

  it('shows nothing for notes that hold only the title', () => {
    const { container } = renderNotes('# Quorvel 0.6.0\n\n_Channel: prod_');
    expect(container.querySelector('[data-testid="release-notes"]')).toBeNull();
  });
});
