import { screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderWithMantine } from '../../test/render';
import { DateRangePicker } from './DateRangePicker';
import { NO_RANGE } from './range';
import type { DateRange } from './types';

function Harness({ initial = NO_RANGE }: { initial?: DateRange }) {
  const [range, setRange] = useState(initial);
  return (
    <>
      <DateRangePicker value={range} onChange={setRange} />
      <p>outside</p>
    </>
  );
}

const field = () => screen.getByRole('button', { name: /^Incident date/ });
const day = (name: string) => screen.getByRole('button', { name: new RegExp(`^${name}`) });
const dayButtons = () =>
  within(screen.getByRole('grid'))
    .getAllByRole('button')
    .filter((b) => b.hasAttribute('data-day'));

describe('DateRangePicker', () => {
  beforeEach(() => {
    // Today is Thursday 15 May 2025, local time; only the clock is faked.
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2025, 4, 15, 12));
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('picks a range of two days, marks it, and reads it on the field', async () => {
    const user = userEvent.setup();
    renderWithMantine(<Harness />);
    expect(field().textContent).toContain('All dates');
    expect(field().hasAttribute('data-active')).toBe(false);
    expect(screen.queryByRole('button', { name: 'Clear dates' })).toBeNull();

    await user.click(field());
    const dialog = screen.getByRole('dialog', { name: 'Select date range' });
    expect(dialog.contains(document.activeElement as HTMLElement)).toBe(true);
    screen.getByText('May 2025');
    expect(screen.getAllByRole('columnheader').map((h) => h.textContent)).toEqual([
      'Mo',
      'Tu',
      'We',
      'Th',
      'Fr',
      'Sa',
      'Su',
    ]);
    const days = dayButtons();
    expect(days).toHaveLength(42);
    expect(days[0]!.getAttribute('data-day')).toBe('2025-04-28');
    expect(days[0]!.hasAttribute('data-outside')).toBe(true);
    expect(day('Thursday, May 15, 2025').hasAttribute('data-today')).toBe(true);
    within(dialog).getByText('Pick a start and end date');

    await user.click(day('Tuesday, May 20, 2025'));
    within(dialog).getByText('05/20/2025 – …');
    // A day before the start becomes the start, the old start the end.
    await user.click(day('Saturday, May 10, 2025'));
    within(dialog).getByText('05/10/2025 – 05/20/2025');
    expect(day('Saturday, May 10, 2025, start of range').hasAttribute('data-start')).toBe(true);
    expect(day('Saturday, May 10, 2025').getAttribute('aria-pressed')).toBe('true');
    expect(day('Tuesday, May 20, 2025, end of range').hasAttribute('data-end')).toBe(true);
    expect(day('Thursday, May 15, 2025, in range').hasAttribute('data-in-range')).toBe(true);
    expect(day('Friday, May 9, 2025').hasAttribute('data-in-range')).toBe(false);
    expect(dayButtons().filter((b) => b.hasAttribute('data-in-range'))).toHaveLength(11);

    await user.click(screen.getByRole('button', { name: 'Done' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(field());
    expect(field().textContent).toContain('05/10/2025 – 05/20/2025');
    expect(field().hasAttribute('data-active')).toBe(true);

    // With both ends set, a click starts a new range.
    await user.click(field());
    await user.click(day('Monday, May 5, 2025'));
    expect(field().textContent).toContain('05/05/2025 – …');
  });

  it('applies presets, clears, and closes on Escape and on a press outside', async () => {
    const user = userEvent.setup();
    renderWithMantine(<Harness />);
    await user.click(field());
    await user.click(screen.getByRole('button', { name: 'Last 7 days' }));
    expect(field().textContent).toContain('05/09/2025 – 05/15/2025');
    expect(screen.getByRole('button', { name: 'Last 7 days' }).getAttribute('aria-pressed')).toBe(
      'true',
    );
    await user.click(screen.getByRole('button', { name: 'This month' }));
    expect(field().textContent).toContain('05/01/2025 – 05/15/2025');
    await user.click(screen.getByRole('button', { name: 'Last 30 days' }));
    // The dialog turns to the month the range starts in.
    screen.getByText('April 2025');
    expect(field().textContent).toContain('04/16/2025 – 05/15/2025');

    await user.click(screen.getByRole('button', { name: 'Clear' }));
    expect(field().textContent).toContain('All dates');
    screen.getByText('Pick a start and end date');

    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(field());

    await user.click(field());
    await user.click(screen.getByRole('button', { name: 'Today' }));
    await user.click(screen.getByText('outside'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(field().textContent).toContain('05/15/2025 – 05/15/2025');
  });

  it('clears both dates from the ✕ beside the field, also by keyboard', async () => {
    const user = userEvent.setup();
    const start = { year: 2025, month: 3, day: 2 };
    renderWithMantine(<Harness initial={{ start, end: { year: 2025, month: 3, day: 9 } }} />);
    const clear = screen.getByRole('button', { name: 'Clear dates' });
    expect(clear.textContent).toContain('✕');
    // Its own button beside the field, never inside it.
    expect(field().contains(clear)).toBe(false);
    await user.click(clear);
    expect(field().textContent).toContain('All dates');
    expect(document.activeElement).toBe(field());

    for (const key of ['{Enter}', ' ']) {
      // A start alone reads "…" for the missing end.
      await user.click(field());
      await user.click(day('Sunday, May 4, 2025'));
      await user.keyboard('{Escape}');
      expect(field().textContent).toContain('05/04/2025 – …');
      screen.getByRole('button', { name: 'Clear dates' }).focus();
      await user.keyboard(key);
      expect(field().textContent).toContain('All dates');
    }
  });

  it('opens at the month of the start, else of the end, and moves by month and by keys', async () => {
    const user = userEvent.setup();
    const { unmount } = renderWithMantine(
      <Harness initial={{ start: null, end: { year: 2024, month: 12, day: 31 } }} />,
    );
    expect(field().textContent).toContain('… – 12/31/2024');
    await user.click(field());
    screen.getByText('December 2024');
    // The keyboard starts on the range's day and walks the grid, across months.
    expect(document.activeElement).toBe(day('Tuesday, December 31, 2024'));
    await user.keyboard('{ArrowRight}');
    expect(document.activeElement).toBe(day('Wednesday, January 1, 2025'));
    screen.getByText('January 2025');
    await user.keyboard('{ArrowUp}{Home}');
    expect(document.activeElement).toBe(day('Monday, December 23, 2024'));
    await user.keyboard('{Enter}');
    expect(field().textContent).toContain('12/23/2024 – …');
    unmount();

    renderWithMantine(
      <Harness
        initial={{
          start: { year: 2025, month: 1, day: 31 },
          end: { year: 2025, month: 5, day: 2 },
        }}
      />,
    );
    await user.click(field());
    screen.getByText('January 2025');
    await user.click(screen.getByRole('button', { name: 'Next month' }));
    screen.getByText('February 2025');
    // The tab stop follows into the shown month (31 January → 28 February).
    expect(day('Friday, February 28, 2025').getAttribute('tabindex')).toBe('0');
    await user.click(screen.getByRole('button', { name: 'Previous month' }));
    await user.click(screen.getByRole('button', { name: 'Previous month' }));
    screen.getByText('December 2024');
  });
});
