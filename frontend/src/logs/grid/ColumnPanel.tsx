// A column's menu: sort it, filter it by its distinct values, give back its width.

import { ActionIcon, Button, Checkbox, Popover, TextInput } from '@mantine/core';
import {
  IconArrowsSort,
  IconDotsVertical,
  IconFilterFilled,
  IconSortAscending,
  IconSortDescending,
} from '@tabler/icons-react';
import { useId, useMemo, useState } from 'react';
import { distinctValues, updateValueSet, type DistinctValue, type ValueSet } from './setFilter';
import type { LogColumn } from './types';
import classes from './LogGrid.module.css';

/** More values than this are not listed at once; a search narrows them. */
const LISTED = 200;

export type SortChoice = 'asc' | 'desc' | false;

export interface ColumnPanelProps<Row> {
  column: LogColumn<Row>;
  rows: readonly Row[];
  sorted: SortChoice;
  onSort(choice: SortChoice): void;
  filter: ValueSet | undefined;
  onFilter(next: ValueSet | undefined): void;
  resized: boolean;
  onResetWidth(): void;
}

function ValueList<Row>({
  column,
  rows,
  filter,
  onFilter,
}: Pick<ColumnPanelProps<Row>, 'column' | 'rows' | 'filter' | 'onFilter'>) {
  const [search, setSearch] = useState('');
  const all = useMemo(() => distinctValues(rows, column), [rows, column]);
  const needle = search.trim().toLowerCase();
  const matching = useMemo<DistinctValue[]>(
    () => (needle === '' ? all : all.filter((v) => v.value.toLowerCase().includes(needle))),
    [all, needle],
  );
  const isTicked = (value: string) => filter === undefined || filter.has(value);
  const tickedCount = matching.reduce((n, v) => n + (isTicked(v.value) ? 1 : 0), 0);
  const allTicked = matching.length > 0 && tickedCount === matching.length;
  const listId = useId();

  const tick = (values: string[], ticked: boolean) =>
    onFilter(updateValueSet(filter, all, values, ticked));

  return (
    <>
      <TextInput
        size="xs"
        placeholder="Search values…"
        aria-label={`Search the values of ${column.header}`}
        aria-controls={listId}
        value={search}
        onChange={(e) => setSearch(e.currentTarget.value)}
      />
      <Checkbox
        size="xs"
        className={classes.selectAll}
        label={needle === '' ? 'Select all' : 'Select all matching'}
        checked={allTicked}
        indeterminate={tickedCount > 0 && !allTicked}
        disabled={matching.length === 0}
        onChange={() =>
          tick(
            matching.map((v) => v.value),
            !allTicked,
          )
        }
      />
      <div
        id={listId}
        className={classes.valueList}
        role="group"
        aria-label={`Values of ${column.header}`}
      >
        {matching.slice(0, LISTED).map((v) => (
          <Checkbox
            key={v.value}
            size="xs"
            classNames={{
              root: classes.valueRow,
              body: classes.valueBody,
              labelWrapper: classes.valueLabelWrapper,
            }}
            label={
              <span className={classes.valueLabel}>
                <span className={classes.valueText}>{v.value === '' ? '(blank)' : v.value}</span>
                <span className={classes.valueCount}>{v.count}</span>
              </span>
            }
            checked={isTicked(v.value)}
            onChange={(e) => tick([v.value], e.currentTarget.checked)}
          />
        ))}
        {matching.length === 0 && <p className={classes.valueNote}>No value matches.</p>}
      </div>
      {matching.length > LISTED && (
        <p className={classes.valueNote}>
          Showing {LISTED} of {matching.length} values; search to find the others.
        </p>
      )}
    </>
  );
}

export function ColumnPanel<Row>(props: ColumnPanelProps<Row>) {
  const { column, sorted, onSort, filter, onFilter, resized, onResetWidth } = props;
  const [opened, setOpened] = useState(false);
  const filtered = filter !== undefined;
  const label = `${column.header} column menu${filtered ? ' (filtered)' : ''}`;

  return (
    <Popover
      opened={opened}
      onChange={setOpened}
      position="bottom-end"
      shadow="md"
      width={280}
      trapFocus
      returnFocus
    >
      <Popover.Target>
        <ActionIcon
          variant="subtle"
          size="sm"
          color="gray"
          className={classes.menuButton}
          data-active={filtered || undefined}
          aria-label={label}
          aria-haspopup="dialog"
          aria-expanded={opened}
          onClick={() => setOpened((o) => !o)}
        >
          {filtered ? (
            <IconFilterFilled size={14} aria-hidden />
          ) : (
            <IconDotsVertical size={14} aria-hidden />
          )}
        </ActionIcon>
      </Popover.Target>
      <Popover.Dropdown
        className={classes.panel}
        role="dialog"
        aria-label={`${column.header} column`}
      >
        <div className={classes.sortChoices}>
          <Button
            variant="subtle"
            color="gray"
            justify="flex-start"
            aria-pressed={sorted === 'asc'}
            data-active={sorted === 'asc' || undefined}
            leftSection={<IconSortAscending size={16} aria-hidden />}
            onClick={() => onSort('asc')}
          >
            Sort ascending
          </Button>
          <Button
            variant="subtle"
            color="gray"
            justify="flex-start"
            aria-pressed={sorted === 'desc'}
            data-active={sorted === 'desc' || undefined}
            leftSection={<IconSortDescending size={16} aria-hidden />}
            onClick={() => onSort('desc')}
          >
            Sort descending
          </Button>
          <Button
            variant="subtle"
            color="gray"
            justify="flex-start"
            disabled={!sorted}
            leftSection={<IconArrowsSort size={16} aria-hidden />}
            onClick={() => onSort(false)}
          >
            Clear sort
          </Button>
        </div>
        <div className={classes.panelSection}>
          <ValueList column={column} rows={props.rows} filter={filter} onFilter={onFilter} />
        </div>
        <div className={classes.panelFooter}>
          {resized && (
            <Button size="compact-xs" variant="subtle" onClick={onResetWidth}>
              Reset width
            </Button>
          )}
          <Button
            size="compact-xs"
            variant="subtle"
            disabled={!filtered}
            onClick={() => onFilter(undefined)}
          >
            Clear filter
          </Button>
        </div>
      </Popover.Dropdown>
    </Popover>
  );
}
