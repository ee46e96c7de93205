// A date field for a date of birth: a button that shows the date, and a month calendar that opens
// under it. The value is year-month-day text, or "" for no date.
import { Input } from '@mantine/core';
import dayjs, { type Dayjs } from 'dayjs';
import { useEffect, useId, useRef, useState } from 'react';
import type { KeyboardEvent } from 'react';
import classes from './Profile.module.css';

const VALUE_FORMAT = 'YYYY-MM-DD';
const SHOWN_FORMAT = 'MM/DD/YYYY';
const FIRST_YEAR = 1900;
const WEEKDAYS = ['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su'];
const MONTHS = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
];

/** The date in `value`, or null when it is not a real year-month-day date. */
export function parseDay(value: string): Dayjs | null {
  if (!/^\d{4}-\d{2}-\d{2}$/.test(value)) return null;
  const d = dayjs(value);
  return d.isValid() && d.format(VALUE_FORMAT) === value ? d : null;
}

/** The 42 days of the six rows shown for the month of `month`, from a Monday. */
export function calendarDays(month: Dayjs): Dayjs[] {
  const first = month.startOf('month');
  const start = first.subtract((first.day() + 6) % 7, 'day');
  return Array.from({ length: 42 }, (_, i) => start.add(i, 'day'));
}

const KEY_STEPS: Record<string, [number, 'day' | 'month']> = {
  ArrowLeft: [-1, 'day'],
  ArrowRight: [1, 'day'],
  ArrowUp: [-7, 'day'],
  ArrowDown: [7, 'day'],
  PageUp: [-1, 'month'],
  PageDown: [1, 'month'],
};

export function DatePicker({
  label,
  placeholder,
  value,
  onChange,
}: {
  label: string;
  placeholder: string;
  value: string;
  onChange(value: string): void;
}) {
  const id = useId();
  const labelId = `${id}-label`;
  const chosen = parseDay(value);
  const [open, setOpen] = useState(false);
  // The day that holds keyboard focus inside the calendar; its month is the one shown.
  const [focusDay, setFocusDay] = useState<Dayjs>(() => dayjs().startOf('year'));
  const rootRef = useRef<HTMLDivElement>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const gridRef = useRef<HTMLDivElement>(null);
  const moveFocusToGrid = useRef(false);

  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) triggerRef.current?.focus();
  };

  const openCalendar = () => {
    setFocusDay(chosen ?? dayjs().startOf('year'));
    setOpen(true);
  };

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: MouseEvent) => {
      if (rootRef.current && !rootRef.current.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.stopPropagation();
      setOpen(false);
      triggerRef.current?.focus();
    };
    document.addEventListener('mousedown', onPointerDown);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPointerDown);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);

  useEffect(() => {
    if (!open || !moveFocusToGrid.current) return;
    moveFocusToGrid.current = false;
    gridRef.current
      ?.querySelector<HTMLButtonElement>(`[data-day="${focusDay.format(VALUE_FORMAT)}"]`)
      ?.focus();
  }, [open, focusDay]);

  const pick = (day: Dayjs) => {
    onChange(day.format(VALUE_FORMAT));
    close(true);
  };

  const onGridKey = (event: KeyboardEvent) => {
    const step = KEY_STEPS[event.key];
    if (!step) return;
    event.preventDefault();
    moveFocusToGrid.current = true;
    setFocusDay((d) => d.add(step[0], step[1]));
  };

  const thisYear = dayjs().year();
  const years = Array.from({ length: thisYear - FIRST_YEAR + 1 }, (_, i) => thisYear - i);
  if (!years.includes(focusDay.year())) years.push(focusDay.year());
  const today = dayjs();

  return (
    <Input.Wrapper label={label} labelProps={{ htmlFor: id, id: labelId }}>
      <div className={classes.dateField} ref={rootRef}>
        <button
          id={id}
          ref={triggerRef}
          type="button"
          className={classes.dateTrigger}
          aria-labelledby={`${labelId} ${id}`}
          aria-haspopup="dialog"
          aria-expanded={open}
          data-empty={chosen ? undefined : true}
          onClick={() => (open ? close(false) : openCalendar())}
          data-testid="dob-trigger"
        >
          {chosen ? chosen.format(SHOWN_FORMAT) : placeholder}
        </button>
        {chosen && (
          <button
            type="button"
            className={classes.dateClear}
            aria-label="Clear date"
            title="Clear date"
            onClick={() => {
              onChange('');
              // The clear button goes away with the date; the field keeps the focus.
              triggerRef.current?.focus();
            }}
          >
            ✕
          </button>
        )}
        {open && (
          <div role="dialog" aria-label="Select date" className={classes.calendar}>
            <div className={classes.calendarHead}>
              <button
                type="button"
                className={classes.calendarNav}
                aria-label="Previous month"
                onClick={() => setFocusDay((d) => d.subtract(1, 'month'))}
              >
                ‹
              </button>
              <select
                aria-label="Month"
                value={focusDay.month()}
                onChange={(e) => setFocusDay((d) => d.month(Number(e.target.value)))}
              >
                {MONTHS.map((name, i) => (
                  <option key={name} value={i}>
                    {name}
                  </option>
                ))}
              </select>
              <select
                aria-label="Year"
                value={focusDay.year()}
                onChange={(e) => setFocusDay((d) => d.year(Number(e.target.value)))}
              >
                {years.map((y) => (
                  <option key={y} value={y}>
                    {y}
                  </option>
                ))}
              </select>
              <button
                type="button"
                className={classes.calendarNav}
                aria-label="Next month"
                onClick={() => setFocusDay((d) => d.add(1, 'month'))}
              >
                ›
              </button>
            </div>
            <div
              role="grid"
              tabIndex={-1}
              className={classes.calendarGrid}
              ref={gridRef}
              onKeyDown={onGridKey}
            >
              <div role="row" className={classes.calendarRow}>
                {WEEKDAYS.map((w) => (
                  <span role="columnheader" key={w} className={classes.weekday}>
                    {w}
                  </span>
                ))}
              </div>
              {Array.from({ length: 6 }, (_, row) => (
                <div role="row" key={row} className={classes.calendarRow}>
                  {calendarDays(focusDay)
                    .slice(row * 7, row * 7 + 7)
                    .map((day) => {
                      const isChosen = chosen !== null && day.isSame(chosen, 'day');
                      return (
                        <span role="gridcell" key={day.format(VALUE_FORMAT)}>
                          <button
                            type="button"
                            className={classes.day}
                            tabIndex={day.isSame(focusDay, 'day') ? 0 : -1}
                            data-day={day.format(VALUE_FORMAT)}
                            aria-label={day.format('dddd, MMMM D, YYYY')}
                            aria-pressed={isChosen}
                            aria-current={day.isSame(today, 'day') ? 'date' : undefined}
                            data-outside={day.month() !== focusDay.month() || undefined}
                            data-today={day.isSame(today, 'day') || undefined}
                            data-chosen={isChosen || undefined}
                            onClick={() => pick(day)}
                          >
                            {day.date()}
                          </button>
                        </span>
                      );
                    })}
                </div>
              ))}
            </div>
            <div className={classes.calendarFoot}>
              <span aria-live="polite">{chosen ? chosen.format(SHOWN_FORMAT) : 'Pick a date'}</span>
              <div className={classes.calendarActions}>
                <button type="button" className={classes.linkButton} onClick={() => onChange('')}>
                  Clear
                </button>
                <button type="button" className={classes.linkButton} onClick={() => close(true)}>
                  Done
                </button>
              </div>
            </div>
          </div>
        )}
      </div>
    </Input.Wrapper>
  );
}
