import { screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { renderWithMantine } from '../../test/render';
import { LogFilters, SEARCH_LABEL } from './LogFilters';
import { NO_FILTERS, type FilterFields } from './types';
import { useFilteredRows } from './useFilteredRows';
import { readBound } from './WaitBounds';

interface Row {
  id: string;
  first: string;
  last: string;
  wait: number | null;
}

const FIELDS: FilterFields<Row> = {
  firstName: (r) => r.first,
  lastName: (r) => r.last,
  email: () => '',
  date: () => null,
  wait: (r) => r.wait,
};

const ROWS: Row[] = [
  { id: 'ana', first: 'Ana', last: 'Ruiz', wait: 12 },
  { id: 'anabel', first: 'Anabel', last: 'Ruiz', wait: 45 },
  { id: 'bob', first: 'Bob', last: 'Stone', wait: null },
];

function Log({ showWait = false }: { showWait?: boolean }) {
  const [filters, setFilters] = useState(NO_FILTERS);
  const shown = useFilteredRows(ROWS, filters, FIELDS);
  return (
    <>
      <LogFilters
        value={filters}
        onChange={setFilters}
        showWait={showWait}
        trailing={<span>{shown.length} calls</span>}
      />
      <ul aria-label="Calls">
        {shown.map((r) => (
          <li key={r.id}>{r.id}</li>
        ))}
      </ul>
    </>
  );
}

const shownIds = () =>
  within(screen.getByRole('list', { name: 'Calls' }))
    .queryAllByRole('listitem')
    .map((li) => li.textContent);

describe('LogFilters', () => {
  it('searches by name, partial or whole, and shows the screen’s own note', async () => {
    const user = userEvent.setup();
    renderWithMantine(<Log />);
    const bar = screen.getByRole('search');
    expect(within(bar).getByText('3 calls')).toBeTruthy();
    expect(within(bar).queryByRole('group', { name: 'Wait (s)' })).toBeNull();
    expect(within(bar).getByRole('button', { name: /^Incident date All dates/ })).toBeTruthy();

    const search = screen.getByRole('searchbox', { name: SEARCH_LABEL });
    expect(search.getAttribute('placeholder')).toBe(SEARCH_LABEL);
    await user.type(search, 'ana');
    expect(shownIds()).toEqual(['ana', 'anabel']);

    const match = screen.getByRole('switch', { name: 'Partial match' });
    expect(match.getAttribute('aria-describedby')).toBeTruthy();
    expect(document.getElementById(match.getAttribute('aria-describedby')!)?.textContent).toBe(
      'Toggle partial vs whole-word match',
    );
    await user.type(search, ' ruiz');
    expect(shownIds()).toEqual([]);
    await user.click(match);
    expect(screen.getByRole('switch', { name: 'Whole match' })).toBeTruthy();
    expect(shownIds()).toEqual(['ana']);
    expect(within(bar).getByText('1 calls')).toBeTruthy();
  });

  it('bounds the wait, clears the bounds and flags a minimum above the maximum', async () => {
    const user = userEvent.setup();
    renderWithMantine(<Log showWait />);
    const group = screen.getByRole('group', { name: 'Wait (s)' });
    const min = within(group).getByRole('spinbutton', { name: 'Min wait seconds' });
    const max = within(group).getByRole('spinbutton', { name: 'Max wait seconds' });
    expect([min.getAttribute('placeholder'), max.getAttribute('placeholder')]).toEqual([
      'min',
      'max',
    ]);
    expect(min.getAttribute('min')).toBe('0');
    expect(group.textContent).toContain('→');
    expect(within(group).queryByRole('button', { name: 'Clear' })).toBeNull();

    // A bound drops the rows without a wait.
    await user.type(min, '10');
    expect(shownIds()).toEqual(['ana', 'anabel']);
    await user.type(max, '20');
    expect(shownIds()).toEqual(['ana']);

    await user.clear(max);
    await user.type(max, '5');
    expect(shownIds()).toEqual([]);
    expect(within(group).getByText('Min is above max')).toBeTruthy();
    expect(max.getAttribute('aria-invalid')).toBe('true');

    await user.click(within(group).getByRole('button', { name: 'Clear' }));
    expect(shownIds()).toEqual(['ana', 'anabel', 'bob']);
    expect([(min as HTMLInputElement).value, (max as HTMLInputElement).value]).toEqual(['', '']);
    expect(document.activeElement).toBe(min);
    expect(within(group).queryByRole('button', { name: 'Clear' })).toBeNull();
  });
});

it.each([
  ['', null],
  ['  ', null],
  ['30', 30],
  ['2.5', 2.5],
  ['-4', 0],
  ['abc', null],
])('a wait input holding %j is the bound %j', (text, bound) => {
  expect(readBound(text)).toBe(bound);
});
