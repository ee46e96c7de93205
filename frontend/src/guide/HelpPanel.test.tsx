import { MantineProvider } from '@mantine/core';
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { consoleValue, renderInConsole } from '../callLayout/testConsole';
import { resetOptionalMethods } from '../shared/optional';
import { fake } from '../test/fakeBackend';
import { renderWithMantine } from '../test/render';
import { healthyBackend, keepSession, renderApp } from '../test/session';
import HelpPanel, { HelpPanelView } from './HelpPanel';
import { GUIDE, parseGuide, type Topic } from './topics';
import { TopicView } from './TopicView';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));

const topics = GUIDE.ok ? GUIDE.topics : [];
const titleOf = (key: string) => topics.find((t) => t.key === key)?.title ?? key;

/** A topic with every kind of block, and a text that looks like markup but is not. */
const SAMPLE: Topic = {
  key: 'teamChat',
  title: 'Sample',
  summary: 'Every kind of block.',
  lastChecked: '2026-09-30',
  related: ['dashboard'],
  sections: [
    {
      id: 'one',
      title: 'First part',
      blocks: [
        { kind: 'text', text: 'Press **Send** to send <b>this</b>.' },
        { kind: 'steps', title: 'To do it', items: ['Open it.', 'Press **OK**.'] },
        { kind: 'rules', items: ['One rule.', 'Another rule.'] },
      ],
    },
    {
      id: 'two',
      title: 'Second part',
      blocks: [
        { kind: 'fields', title: 'The labels', items: [{ name: 'Online', text: 'In the queue.' }] },
        { kind: 'callout', tone: 'warning', text: 'Mind the **End** button.' },
      ],
    },
  ],
};

describe('a topic', () => {
  it('shows every kind of block, as text', () => {
    const onRelated = vi.fn();
    const { container } = renderWithMantine(
      <TopicView topic={SAMPLE} titleOf={titleOf} onRelated={onRelated} />,
    );
    expect(screen.getByRole('heading', { level: 3, name: 'Sample' })).toBeTruthy();
    expect(screen.getByText('Every kind of block.')).toBeTruthy();

    const paragraph = screen.getByText(/to send/);
    expect(paragraph.textContent).toBe('Press Send to send <b>this</b>.');
    expect(within(paragraph).getByText('Send').tagName).toBe('STRONG');
    expect(container.querySelector('b')).toBeNull();

    const steps = screen.getByRole('heading', { level: 5, name: 'To do it' })
      .nextElementSibling as HTMLElement;
    expect(steps.tagName).toBe('OL');
    expect(
      within(steps)
        .getAllByRole('listitem')
        .map((li) => li.textContent),
    ).toEqual(['Open it.', 'Press OK.']);
    expect(screen.getByText('Another rule.').closest('ul')).toBeTruthy();

    const term = screen.getByText('Online');
    expect(term.tagName).toBe('DT');
    expect(term.nextElementSibling?.textContent).toBe('In the queue.');

    const note = screen.getByRole('note');
    expect(note.textContent).toBe('Warning: Mind the End button.');

    fireEvent.click(screen.getByRole('button', { name: 'Dashboard' }));
    expect(onRelated).toHaveBeenCalledWith('dashboard');
    expect(screen.getByTestId('guide-checked').textContent).toBe('Guide last checked 09/30/2026');
  });

  it('links its sections when it has more than one, and a link moves to its section', () => {
    const scrolled = vi.spyOn(Element.prototype, 'scrollIntoView');
    renderWithMantine(<TopicView topic={SAMPLE} titleOf={titleOf} onRelated={vi.fn()} />);
    const links = screen.getByRole('navigation', { name: 'Sections of Sample' });
    fireEvent.click(within(links).getByRole('button', { name: 'Second part' }));
    const heading = screen.getByRole('heading', { level: 4, name: 'Second part' });
    expect(scrolled.mock.contexts[0]).toBe(heading);
    expect(scrolled.mock.calls[0]?.[0]).toMatchObject({ behavior: 'smooth', block: 'start' });
    expect(document.activeElement).toBe(heading);
  });

  it('has no section links with a single section', () => {
    const single: Topic = { ...SAMPLE, sections: [SAMPLE.sections[0] as Topic['sections'][0]] };
    renderWithMantine(<TopicView topic={single} titleOf={titleOf} onRelated={vi.fn()} />);
    expect(screen.queryByRole('navigation')).toBeNull();
  });
});

describe('the help panel', () => {
  beforeEach(() => {
    fake.reset();
    resetOptionalMethods();
  });

  const shownTitle = () =>
    screen.getByTestId('guide-topic').querySelector('h3')?.textContent ?? null;
  const selectedTab = () => screen.getByRole('tab', { selected: true }).textContent;

  it('starts on this screen, lists every topic, and goes back to this screen when the screen changes', () => {
    const onClose = vi.fn();
    const view = (screenId: string, key: 'dashboard' | 'callHistory') => (
      <HelpPanelView screenTopic={key} screenId={screenId} onClose={onClose} />
    );
    const { rerender } = renderWithMantine(view('dashboard', 'dashboard'));
    expect(screen.getByRole('heading', { level: 2, name: 'Help' })).toBeTruthy();
    expect(screen.getByText('How to use this screen')).toBeTruthy();
    expect(selectedTab()).toBe('This screen');
    expect(shownTitle()).toBe('Dashboard');

    fireEvent.mouseDown(screen.getByRole('tab', { name: 'All topics' }));
    fireEvent.click(screen.getByRole('tab', { name: 'All topics' }));
    const index = screen.getByTestId('guide-index');
    expect(
      within(index)
        .getAllByRole('button')
        .map((b) => b.textContent),
    ).toEqual(topics.map((t) => t.title + t.summary));
    fireEvent.click(within(index).getByRole('button', { name: /^Team Chat/ }));
    expect(shownTitle()).toBe('Team Chat');

    // A related topic opens under "All topics", with the focus on its title.
    fireEvent.click(screen.getByTestId('guide-related-profile'));
    expect(selectedTab()).toBe('All topics');
    expect(shownTitle()).toBe('My profile');
    expect(document.activeElement?.textContent).toBe('My profile');

    fireEvent.click(screen.getByTestId('guide-back'));
    expect(screen.getByTestId('guide-index')).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByTestId('guide-index-profile'));

    // From "This screen", a related topic moves to "All topics" as well.
    fireEvent.click(screen.getByRole('tab', { name: 'This screen' }));
    fireEvent.click(screen.getByTestId('guide-related-activeCall'));
    expect(selectedTab()).toBe('All topics');
    expect(shownTitle()).toBe('On a video call');

    rerender(<MantineProvider env="test">{view('callHistory', 'callHistory')}</MantineProvider>);
    expect(selectedTab()).toBe('This screen');
    expect(shownTitle()).toBe('My Calls');
    expect(onClose).not.toHaveBeenCalled();
  });

  it('closes with Escape and with "Close help", but leaves Escape to an open dialog', () => {
    const onClose = vi.fn();
    renderWithMantine(
      <>
        <div role="dialog" aria-label="Other">
          <button type="button">inside</button>
        </div>
        <HelpPanelView screenTopic="dashboard" screenId="dashboard" onClose={onClose} />
      </>,
    );
    fireEvent.keyDown(screen.getByRole('button', { name: 'inside' }), { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: 'Close help' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('says so instead of failing when the guide is broken', () => {
    renderWithMantine(
      <HelpPanelView
        screenTopic="dashboard"
        screenId="dashboard"
        onClose={vi.fn()}
        guide={parseGuide({ topics: [] })}
      />,
    );
    expect(screen.getByRole('status').textContent).toMatch(/guide is not available/);
    expect(screen.queryByRole('tablist')).toBeNull();
  });

  it('saves the user manual from its foot, one save at a time', async () => {
    fake.handle('HasMethod', (method: unknown) => method === 'SaveUserManual');
    let finish: (value: unknown) => void = () => undefined;
    fake.handle('SaveUserManual', () => new Promise((resolve) => (finish = resolve)));
    fake.handle('OpenSavedFile', null);
    renderWithMantine(
      <HelpPanelView screenTopic="dashboard" screenId="dashboard" onClose={vi.fn()} />,
    );
    const button = await screen.findByRole('button', { name: 'Download the user manual (PDF)' });
    expect(
      screen.getByText('The edition for this version of the app, with every screen in this help.'),
    ).toBeTruthy();
    fireEvent.click(button);
    await screen.findByRole('button', { name: 'Downloading…' });
    expect(button.getAttribute('aria-disabled')).toBe('true');
    fireEvent.click(button);
    expect(fake.calls('SaveUserManual')).toHaveLength(1);
    await act(async () => finish({ path: '/home/a/Quorvel-Attorney-User-Manual.pdf' }));
    await screen.findByRole('button', { name: 'Download the user manual (PDF)' });
    expect(fake.calls('OpenSavedFile')).toEqual([['/home/a/Quorvel-Attorney-User-Manual.pdf']]);
  });

  it('shows the call topic on the Dashboard while the call layout shows', () => {
    const { rerenderWith } = renderInConsole(
      <HelpPanel onClose={vi.fn()} />,
      consoleValue({ live: true }),
    );
    expect(shownTitle()).toBe('On a video call');
    rerenderWith(consoleValue({ live: false, report: null }));
    expect(shownTitle()).toBe('Dashboard');
  });
});

describe('the help panel in the frame', () => {
  beforeEach(() => {
    healthyBackend();
    keepSession();
  });
  afterEach(() => vi.unstubAllGlobals());

  it('opens from "?" on the screen shown, follows the screen, and closes with Escape', async () => {
    renderApp();
    await waitFor(() => expect(fake.calls('SetSession')).toHaveLength(1));
    // Going online ends with a reminder dialog, which keeps Escape to itself while it shows.
    const reminder = await screen.findByRole('dialog', { name: 'Warning?' }, { timeout: 15_000 });
    fireEvent.click(within(reminder).getByRole('button', { name: 'OK' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Warning?' })).toBeNull());
    fireEvent.click(await screen.findByTestId('help-toggle'));
    const panel = await screen.findByTestId('help-content', {}, { timeout: 15_000 });
    await within(panel).findByRole('heading', { level: 3, name: 'Dashboard' });

    fireEvent.click(screen.getByTestId('nav-callHistory'));
    expect(within(panel).getByRole('heading', { level: 3 }).textContent).toBe('My Calls');

    fireEvent.click(screen.getByTestId('settings-button'));
    fireEvent.click(await screen.findByTestId('menu-profile'));
    expect(within(panel).getByRole('heading', { level: 3 }).textContent).toBe('My profile');

    fireEvent.keyDown(document.body, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByTestId('help-content')).toBeNull());
  });
});
