import { MantineProvider } from '@mantine/core';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastProvider } from '../../toast/ToastProvider';
import { LogGrid } from './LogGrid';
import type { LogColumn, LogGridProps } from './types';

const saveExportAs = vi.hoisted(() => vi.fn());
vi.mock('../../shared/saveExport', () => ({ saveExportAs }));
vi.mock('../../shared/report', () => ({
  classifyAndReport: () => ({ message: 'The export could not be saved.' }),
}));

interface Call {
  id: string;
  member: string;
  /** Minutes waited; null when unknown. */
  wait: number | null;
  status: string;
}

const STATUSES = ['Answered', 'Busy', 'No answer'];

// 30 calls: waits chosen so that text order (1, 10, 100, 2 …) differs from number order.
const CALLS: Call[] = Array.from({ length: 30 }, (_, i) => ({
  id: `c${i}`,
  member: `Member ${String(i).padStart(2, '0')}`,
  wait: i === 7 ? null : [2, 10, 100, 1, 33, 5][i % 6]! + i,
  status: STATUSES[i % 3]!,
}));

const COLUMNS: LogColumn<Call>[] = [
  { id: 'member', header: 'Member Name', sortValue: (c) => c.member, text: (c) => c.member },
  {
    id: 'wait',
    header: 'Wait',
    sortValue: (c) => c.wait,
    text: (c) => (c.wait === null ? '—' : `${c.wait} min`),
  },
  { id: 'status', header: 'Status', sortValue: (c) => c.status, text: (c) => c.status },
];

function props(over: Partial<LogGridProps<Call>> = {}): LogGridProps<Call> {
  return {
    label: 'Test calls',
    rows: CALLS,
    rowKey: (c) => c.id,
    columns: COLUMNS,
    action: { header: 'Open', render: (c) => <button type="button">Open {c.member}</button> },
    emptyText: 'No calls for these filters.',
    loading: false,
    exportName: 'test-calls',
    ...over,
  };
}

function renderGrid(over: Partial<LogGridProps<Call>> = {}) {
  const ui = (p: LogGridProps<Call>) => (
    <MantineProvider env="test">
      <ToastProvider>
        <LogGrid {...p} />
      </ToastProvider>
    </MantineProvider>
  );
  const result = render(ui(props(over)));
  return {
    ...result,
    rerender: (next: Partial<LogGridProps<Call>>) => result.rerender(ui(props(next))),
  };
}

/** The texts of one column on the page shown, top to bottom. */
function columnTexts(header: string): string[] {
  const table = screen.getByRole('table', { name: 'Test calls' });
  const heads = within(table).getAllByRole('columnheader');
  const at = heads.findIndex((h) => h.textContent?.startsWith(header));
  return within(table)
    .getAllByRole('row')
    .slice(1)
    .map((row) => within(row).getAllByRole('cell')[at]?.textContent ?? '');
}

const button = (name: string) => screen.getByRole<HTMLButtonElement>('button', { name });

const waits = (texts: string[]) => texts.map((t) => (t === '—' ? null : Number.parseInt(t, 10)));

function openColumnMenu(header: string) {
  fireEvent.click(screen.getByRole('button', { name: new RegExp(`^${header} column menu`) }));
  return screen.getByRole('dialog', { name: new RegExp(`^${header} column menu`) });
}

beforeEach(() => {
  saveExportAs.mockResolvedValue({ outcome: 'saved', location: 'test-calls.csv' });
});

afterEach(() => {
  vi.useRealTimers();
});

describe('LogGrid', () => {
  it('sorts a number column by its value, keeping rows without one last either way', () => {
    renderGrid();
    const header = screen.getByRole('columnheader', { name: /^Wait/ });
    expect(header.getAttribute('aria-sort')).toBeNull();

    fireEvent.click(within(header).getByRole('button', { name: 'Wait' }));
    expect(header.getAttribute('aria-sort')).toBe('ascending');
    fireEvent.change(screen.getByLabelText('Rows per page'), { target: { value: '50' } });
    const up = waits(columnTexts('Wait'));
    expect(up.at(-1)).toBeNull();
    const numbers = up.slice(0, -1) as number[];
    expect(numbers).toEqual([...numbers].sort((a, b) => a - b));

    fireEvent.click(within(header).getByRole('button', { name: 'Wait' }));
    expect(header.getAttribute('aria-sort')).toBe('descending');
    const down = waits(columnTexts('Wait'));
    expect(down.at(-1)).toBeNull();
    expect(down.slice(0, -1)).toEqual(numbers.map((_, i) => numbers[numbers.length - 1 - i]));

    fireEvent.click(within(header).getByRole('button', { name: 'Wait' }));
    expect(header.getAttribute('aria-sort')).toBeNull();
    expect(columnTexts('Member Name')[0]).toBe('Member 00');
  });

  it('filters by ticked values: none ticked keeps no row, "Select all" brings them back', () => {
    renderGrid();
    expect(screen.getByText('30 rows')).toBeTruthy();

    const menu = openColumnMenu('Status');
    fireEvent.click(within(menu).getByRole('checkbox', { name: /^Busy/ }));
    expect(screen.getByText('20 of 30 rows')).toBeTruthy();
    expect(new Set(columnTexts('Status'))).toEqual(new Set(['Answered', 'No answer']));
    expect(screen.getByRole('button', { name: 'Status column menu (filtered)' })).toBeTruthy();

    const selectAll = within(menu).getByRole('checkbox', { name: 'Select all' });
    expect((selectAll as HTMLInputElement).checked).toBe(false);
    fireEvent.click(selectAll);
    expect(screen.getByText('30 rows')).toBeTruthy();
    fireEvent.click(selectAll);
    expect(screen.getByText('0 of 30 rows')).toBeTruthy();
    expect(screen.getByText('No calls for these filters.')).toBeTruthy();
    expect(within(screen.getByRole('table')).getAllByRole('row')).toHaveLength(1);

    // A search narrows what "Select all" ticks.
    fireEvent.change(within(menu).getByRole('textbox', { name: 'Search the values of Status' }), {
      target: { value: 'ans' },
    });
    fireEvent.click(within(menu).getByRole('checkbox', { name: 'Select all matching' }));
    expect(new Set(columnTexts('Status'))).toEqual(new Set(['Answered', 'No answer']));

    fireEvent.click(screen.getByRole('button', { name: 'Clear column filters' }));
    expect(screen.getByText('30 rows')).toBeTruthy();
  });

  it('pages through the rows and keeps its page when the rows are reloaded', () => {
    const { rerender } = renderGrid();
    expect(screen.getByText('Page 1 of 2')).toBeTruthy();
    expect(screen.getByText('1–20 of 30')).toBeTruthy();
    expect(columnTexts('Member Name')).toHaveLength(20);
    expect(button('Previous page').disabled).toBe(true);

    fireEvent.click(screen.getByRole('button', { name: 'Next page' }));
    expect(screen.getByText('21–30 of 30')).toBeTruthy();
    expect(columnTexts('Member Name')[0]).toBe('Member 20');
    expect(button('Last page').disabled).toBe(true);

    // A periodic reload hands over a new array; the reader stays where they were.
    rerender({ rows: CALLS.map((c) => ({ ...c })) });
    expect(screen.getByText('Page 2 of 2')).toBeTruthy();
    // Fewer rows than the page needs: the last page that still exists.
    rerender({ rows: CALLS.slice(0, 12) });
    expect(screen.getByText('Page 1 of 1')).toBeTruthy();
    expect(columnTexts('Member Name')).toHaveLength(12);

    rerender({});
    fireEvent.change(screen.getByLabelText('Rows per page'), { target: { value: '10' } });
    expect(screen.getByText('Page 1 of 3')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Last page' }));
    expect(columnTexts('Member Name')[0]).toBe('Member 20');
  });

  it('exports every row that passes the filters, in the grid order, not just the page', async () => {
    renderGrid();
    fireEvent.click(within(openColumnMenu('Status')).getByRole('checkbox', { name: /^Busy/ }));
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    fireEvent.click(screen.getByRole('button', { name: 'Member Name' }));
    fireEvent.click(screen.getByRole('button', { name: 'Member Name' }));

    fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Export to CSV' }));
    await waitFor(() => expect(saveExportAs).toHaveBeenCalledTimes(1));

    const [fileName, kind, bytes] = saveExportAs.mock.calls[0] as [string, string, Uint8Array];
    expect(fileName).toMatch(/^test-calls-\d{4}-\d{2}-\d{2}\.csv$/);
    expect(kind).toBe('csv');
    const lines = new TextDecoder()
      .decode(bytes)
      .replace(/^\uFEFF/, '')
      .split('\r\n');
    expect(lines[0]).toBe('Member Name,Wait,Status');
    const expected = CALLS.filter((c) => c.status !== 'Busy')
      .sort((a, b) => b.member.localeCompare(a.member))
      .map((c) => `${c.member},${c.wait === null ? '—' : `${c.wait} min`},${c.status}`);
    expect(lines.slice(1)).toEqual(expected);
    expect(await screen.findByText('Exported 20 rows to test-calls.csv')).toBeTruthy();
  });

  it('shows a failed export as an error and lets the next one run', async () => {
    saveExportAs.mockRejectedValueOnce(new Error('disk full'));
    renderGrid();
    fireEvent.click(screen.getByRole('button', { name: 'Export' }));
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Export to CSV' }));
    expect((await screen.findByRole('alert')).textContent).toContain(
      'The export could not be saved.',
    );
    await waitFor(() => expect(button('Export').disabled).toBe(false));
  });

  it('copies a cell or its row from the right-click menu, also opened from the keyboard', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    renderGrid();
    const cell = screen.getByRole('cell', { name: '4 min' });

    fireEvent.contextMenu(cell);
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Copy' }));
    await waitFor(() => expect(writeText).toHaveBeenLastCalledWith('4 min'));

    act(() => cell.focus());
    fireEvent.keyDown(cell, { key: 'F10', shiftKey: true });
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Copy row' }));
    await waitFor(() => expect(writeText).toHaveBeenLastCalledWith('Member 03\t4 min\tAnswered'));
  });

  it('moves the one tabbable cell with the arrow keys', () => {
    renderGrid();
    const table = screen.getByRole('table');
    const tabbable = () =>
      within(table)
        .getAllByRole('cell')
        .filter((c) => c.tabIndex === 0);
    expect(tabbable()).toHaveLength(1);
    const start = screen.getByRole('cell', { name: 'Member 00' });
    act(() => start.focus());
    fireEvent.keyDown(start, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(screen.getByRole('cell', { name: 'Member 01' }));
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowRight' });
    expect(document.activeElement?.textContent).toBe('11 min');
    expect(tabbable()).toEqual([document.activeElement]);
  });

  it('shows "Loading…" while loading instead of the empty text', () => {
    renderGrid({ rows: [], loading: true });
    expect(screen.getByText('Loading…')).toBeTruthy();
    expect(screen.queryByText('No calls for these filters.')).toBeNull();
  });
});
