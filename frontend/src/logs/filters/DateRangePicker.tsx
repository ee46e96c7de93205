// The incident-date filter: a labelled button that shows the range and opens the range dialog,
// and beside it (its own button, not nested) a ✕ that clears the range.
import '@mantine/core/styles/Popover.css';
import '@mantine/core/styles/Tooltip.css';

import { Popover, Tooltip } from '@mantine/core';
import { IconCalendarEvent, IconChevronDown } from '@tabler/icons-react';
import { useId, useRef, useState } from 'react';
import { RangeCalendar } from './RangeCalendar';
import { NO_RANGE, hasBounds, rangeText } from './range';
import type { DateRange } from './types';
import classes from './Filters.module.css';

export interface DateRangePickerProps {
  value: DateRange;
  onChange(next: DateRange): void;
  /** The visible label, which also names the button. */
  label?: string;
}

const TOOLTIP_EVENTS = { hover: true, focus: true, touch: false };

export function DateRangePicker({
  value,
  onChange,
  label = 'Incident date',
}: DateRangePickerProps) {
  const id = useId();
  const labelId = `${id}-label`;
  const valueId = `${id}-value`;
  const titleId = `${id}-title`;
  const [open, setOpen] = useState(false);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const active = hasBounds(value);

  const done = () => {
    setOpen(false);
    triggerRef.current?.focus();
  };
  const clear = () => {
    onChange(NO_RANGE);
    // The ✕ goes away with the range; the focus stays on the field.
    triggerRef.current?.focus();
  };

  return (
    <div className={classes.labelled}>
      <span id={labelId} className={classes.fieldLabel}>
        {label}
      </span>
      <div className={classes.rangeField} data-active={active || undefined}>
        <Popover
          opened={open}
          onChange={setOpen}
          position="bottom-start"
          offset={6}
          shadow="lg"
          radius="md"
          trapFocus
          returnFocus
          closeOnEscape
          styles={{
            dropdown: { padding: 0, overflow: 'hidden', background: 'var(--qrv-surface)' },
          }}
        >
          <Popover.Target>
            <button
              ref={triggerRef}
              type="button"
              className={classes.rangeTrigger}
              aria-labelledby={`${labelId} ${valueId}`}
              data-active={active || undefined}
              onClick={() => setOpen((o) => !o)}
            >
              <IconCalendarEvent
                size={16}
                stroke={1.75}
                aria-hidden="true"
                className={classes.rangeIcon}
              />
              <span id={valueId} className={classes.rangeText}>
                {rangeText(value) ?? 'All dates'}
              </span>
              <IconChevronDown
                size={14}
                stroke={2}
                aria-hidden="true"
                className={classes.chevron}
              />
            </button>
          </Popover.Target>
          <Popover.Dropdown aria-labelledby={titleId}>
            <RangeCalendar titleId={titleId} value={value} onChange={onChange} onDone={done} />
          </Popover.Dropdown>
        </Popover>
        {active && (
          <Tooltip label="Clear dates" events={TOOLTIP_EVENTS}>
            <button
              type="button"
              className={classes.rangeClear}
              aria-label="Clear dates"
              onClick={clear}
            >
              <span aria-hidden="true">✕</span>
            </button>
          </Tooltip>
        )}
      </div>
    </div>
  );
}
