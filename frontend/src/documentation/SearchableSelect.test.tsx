import { fireEvent, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { renderWithMantine } from '../test/render';
import { SearchableSelect, matches, type SelectOption } from './SearchableSelect';

const OPTIONS: SelectOption[] = [
  { value: 'theft', label: 'Theft', keywords: ['larceny'] },
  { value: 'arrest', label: 'Arrest', description: 'Police custody' },
  { value: 'closed', label: 'Closed matter', disabled: true },
  { value: 'traffic', label: 'Traffic stop' },
];

function Harness({
  options = OPTIONS,
  onPick,
}: {
  options?: SelectOption[];
  onPick?: (v: string) => void;
}) {
  const [value, setValue] = useState('');
  return (
    <>
      <SearchableSelect
        aria-label="Incident type"
        options={options}
        value={value}
        onChange={(v) => {
          setValue(v);
          onPick?.(v);
        }}
      />
      <button type="button">Outside</button>
    </>
  );
}

const trigger = () => screen.getByRole('button', { name: 'Incident type' });
const search = () => screen.getByRole('combobox');
const shown = () => screen.queryAllByRole('option').map((o) => o.textContent);

describe('searchable select', () => {
  it.each([
    ['the label', 'THEF', true],
    ['the description', 'custody', true],
    ['the value', 'arrest', true],
    ['a keyword', 'larc', true],
    ['nothing', 'fire', false],
  ])('matches by %s', (_what, query, expected) => {
    const option = OPTIONS.find((o) => matches(o, query));
    expect(option !== undefined).toBe(expected);
  });

  it('opens with the search box focused, filters and chooses with the keyboard', () => {
    const onPick = vi.fn();
    renderWithMantine(<Harness onPick={onPick} />);
    expect(trigger().textContent).toContain('Select…');
    fireEvent.click(trigger());
    expect(document.activeElement).toBe(search());
    expect(shown()).toHaveLength(4);

    fireEvent.change(search(), { target: { value: 'LARC' } });
    expect(shown()).toEqual(['Theft']);
    fireEvent.change(search(), { target: { value: 'TO' } });
    // "Police custody" by the description, "Traffic stop" by the label.
    expect(shown()).toEqual(['ArrestPolice custody', 'Traffic stop']);
    fireEvent.keyDown(search(), { key: 'ArrowDown' });
    fireEvent.keyDown(search(), { key: 'Enter' });
    expect(onPick).toHaveBeenCalledWith('traffic');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(trigger().textContent).toContain('Traffic stop');
    expect(document.activeElement).toBe(trigger());
  });

  it('skips disabled options and never chooses them', () => {
    const onPick = vi.fn();
    renderWithMantine(<Harness onPick={onPick} />);
    fireEvent.click(trigger());
    fireEvent.keyDown(search(), { key: 'ArrowDown' });
    fireEvent.keyDown(search(), { key: 'ArrowDown' });
    fireEvent.keyDown(search(), { key: 'Enter' });
    expect(onPick).toHaveBeenLastCalledWith('traffic');
    fireEvent.click(trigger());
    fireEvent.click(screen.getByRole('option', { name: /Closed matter/ }));
    expect(onPick).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('listbox')).toBeTruthy();
  });

  it('closes on Escape and on a press outside', () => {
    renderWithMantine(<Harness />);
    fireEvent.click(trigger());
    fireEvent.keyDown(search(), { key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(document.activeElement).toBe(trigger());
    fireEvent.click(trigger());
    fireEvent.mouseDown(screen.getByRole('button', { name: 'Outside' }));
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('tells an empty list from a search that found nothing', () => {
    const { unmount } = renderWithMantine(<Harness options={[]} />);
    fireEvent.click(trigger());
    expect(screen.getByText('No options configured.')).toBeTruthy();
    unmount();
    renderWithMantine(<Harness />);
    fireEvent.click(trigger());
    fireEvent.change(search(), { target: { value: 'zzz' } });
    expect(screen.getByText('No results found.')).toBeTruthy();
  });

  it('opens above when the room below is short and there is room above', () => {
    renderWithMantine(<Harness />);
    vi.spyOn(trigger(), 'getBoundingClientRect').mockReturnValue(
      new DOMRect(0, window.innerHeight - 100, 200, 36),
    );
    fireEvent.click(trigger());
    expect(search().parentElement?.getAttribute('data-side')).toBe('above');
  });
});
