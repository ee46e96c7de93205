// The filter bar above a call log: the member search and its match switch, the incident-date
// range, the wait bounds where the log has waits, and a slot for the screen's own notes (the row
// count, a cap notice). Wraps onto more rows on narrow windows.
import '@mantine/core/styles/InlineInput.css';
import '@mantine/core/styles/Switch.css';
import '@mantine/core/styles/Tooltip.css';

import { Switch, TextInput, Tooltip, VisuallyHidden } from '@mantine/core';
import { IconSearch } from '@tabler/icons-react';
import { useId } from 'react';
import type { ReactNode } from 'react';
import { DateRangePicker } from './DateRangePicker';
import type { LogFilterState } from './types';
import { WaitBounds } from './WaitBounds';
import classes from './Filters.module.css';

export const SEARCH_LABEL = 'Search member by first name, last name, or email…';
const MATCH_HINT = 'Toggle partial vs whole-word match';
const TOOLTIP_EVENTS = { hover: true, focus: true, touch: false };

export interface LogFiltersProps {
  value: LogFilterState;
  onChange(next: LogFilterState): void;
  /** The wait bounds (cancelled-call log). */
  showWait?: boolean;
  /** Shown at the bar's end: the row count, a notice. */
  trailing?: ReactNode;
}

export function LogFilters({ value, onChange, showWait = false, trailing }: LogFiltersProps) {
  const hintId = useId();
  const set = (patch: Partial<LogFilterState>) => onChange({ ...value, ...patch });

  return (
    <div role="search" aria-label="Filters" className={classes.bar}>
      <TextInput
        type="search"
        className={classes.search}
        placeholder={SEARCH_LABEL}
        aria-label={SEARCH_LABEL}
        value={value.query}
        onChange={(e) => set({ query: e.currentTarget.value })}
        leftSection={<IconSearch size={16} stroke={1.75} aria-hidden="true" />}
      />
      <Tooltip label={MATCH_HINT} events={TOOLTIP_EVENTS}>
        <span className={classes.matchSwitch}>
          <Switch
            checked={value.whole}
            onChange={(e) => set({ whole: e.currentTarget.checked })}
            label={value.whole ? 'Whole match' : 'Partial match'}
            aria-describedby={hintId}
          />
        </span>
      </Tooltip>
      <VisuallyHidden id={hintId}>{MATCH_HINT}</VisuallyHidden>
      <DateRangePicker value={value.range} onChange={(range) => set({ range })} />
      {showWait && (
        <WaitBounds
          min={value.waitMin}
          max={value.waitMax}
          onChange={(waitMin, waitMax) => set({ waitMin, waitMax })}
        />
      )}
      {trailing !== undefined && <div className={classes.trailing}>{trailing}</div>}
    </div>
  );
}
