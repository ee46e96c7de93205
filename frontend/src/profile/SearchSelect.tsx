// A searchable select whose options carry a short description (a code or a tag) that is shown
// under the name and matched by the search as well as the name.
import { Loader, Select } from '@mantine/core';
import type { ComboboxItem, ComboboxParsedItem, OptionsFilter } from '@mantine/core';
import { useMemo, useState } from 'react';
import type { ListOption } from './model';
import classes from './Profile.module.css';

function isItem(item: ComboboxParsedItem): item is ComboboxItem {
  return 'value' in item;
}

export function SearchSelect({
  label,
  placeholder,
  searchPlaceholder,
  nothingFound,
  options,
  value,
  onChange,
  disabled = false,
  loading = false,
  testId,
}: {
  label: string;
  placeholder: string;
  /** The placeholder while the list is open and the field takes a search. */
  searchPlaceholder: string;
  nothingFound?: string;
  options: readonly ListOption[];
  value: string;
  onChange(value: string): void;
  disabled?: boolean;
  /** Shows a loading mark while the options are on their way. */
  loading?: boolean;
  testId?: string;
}) {
  const [searching, setSearching] = useState(false);
  const descriptions = useMemo(
    () => new Map(options.map((o) => [o.value, o.description])),
    [options],
  );
  const data = useMemo(() => options.map((o) => ({ value: o.value, label: o.label })), [options]);

  const filter: OptionsFilter = ({ options: items, search }) => {
    const needle = search.trim().toLowerCase();
    if (needle === '') return items;
    return items.filter((item) => {
      if (!isItem(item)) return false;
      const code = descriptions.get(item.value) ?? '';
      return item.label.toLowerCase().includes(needle) || code.toLowerCase().includes(needle);
    });
  };

  return (
    <Select
      label={label}
      placeholder={searching ? searchPlaceholder : placeholder}
      searchable
      data={data}
      value={value === '' ? null : value}
      onChange={(next) => onChange(next ?? '')}
      filter={filter}
      nothingFoundMessage={nothingFound}
      disabled={disabled}
      {...(loading ? { rightSection: <Loader size="xs" aria-label="Loading" /> } : {})}
      allowDeselect={false}
      onDropdownOpen={() => setSearching(true)}
      onDropdownClose={() => setSearching(false)}
      renderOption={({ option }) => {
        const code = descriptions.get(option.value);
        return (
          <span className={classes.option}>
            <span>{option.label}</span>
            {code ? <span className={classes.optionCode}>{code}</span> : null}
          </span>
        );
      }}
      data-testid={testId}
    />
  );
}
