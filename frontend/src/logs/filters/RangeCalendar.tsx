// The date-range dialog's content: presets, a month of days to click a range on, and the footer
// with the chosen range. Mounted each time the dialog opens, so it starts at the month of the
// range (or today's).
import { ActionIcon, Button } from '@mantine/core';
import { IconChevronLeft, IconChevronRight } from '@tabler/icons-react';
import { useEffect, useId, useRef, useState } from 'react';
import type { KeyboardEvent } from 'react';
import {
  addDays,
  addMonths,
  compareDays,
  dayKey,
  dayOf,
  daysInMonth,
  monthGrid,
  monthOf,
  sameDay,
  sameMonth,
  shiftMonth,
  weekday,
  type Month,
} from './days';
import { NO_RANGE, PRESETS, inRange, pickDay, presetRange, rangeText, sameRange } from './range';
import type { DateRange, Day } from './types';
import classes from './Filters.module.css';

const WEEKDAYS = [
  ['Mo', 'Monday'],
  ['Tu', 'Tuesday'],
  ['We', 'Wednesday'],
  ['Th', 'Thursday'],
  ['Fr', 'Friday'],
  ['Sa', 'Saturday'],
  ['Su', 'Sunday'],
] as const;

const KEY_MOVES: Record<string, (day: Day) => Day> = {
  ArrowLeft: (d) => addDays(d, -1),
  ArrowRight: (d) => addDays(d, 1),
  ArrowUp: (d) => addDays(d, -7),
  ArrowDown: (d) => addDays(d, 7),
  Home: (d) => addDays(d, -weekday(d)),
  End: (d) => addDays(d, 6 - weekday(d)),
  PageUp: (d) => addMonths(d, -1),
  PageDown: (d) => addMonths(d, 1),
};

// The window's texts are English; dates are spelled out the same everywhere.
const noon = (d: Day) => new Date(d.year, d.month - 1, d.day, 12);
const longDay = (d: Day) =>
  noon(d).toLocaleDateString('en-US', {
    weekday: 'long',
    month: 'long',
    day: 'numeric',
    year: 'numeric',
  });
const monthTitle = (m: Month) =>
  noon({ ...m, day: 1 }).toLocaleDateString('en-US', { month: 'long', year: 'numeric' });

function roleText(isStart: boolean, isEnd: boolean, within: boolean): string {
  if (isStart && isEnd) return ', start and end of range';
  if (isStart) return ', start of range';
  if (isEnd) return ', end of range';
  return within ? ', in range' : '';
}

export interface RangeCalendarProps {
  /** Id given to the dialog's title, which names the dialog. */
  titleId: string;
  value: DateRange;
  onChange(next: DateRange): void;
  onDone(): void;
}

export function RangeCalendar({ titleId, value, onChange, onDone }: RangeCalendarProps) {
  // Read once per opening: today's mark and the presets agree while the dialog is open.
  const [now] = useState(() => Date.now());
  const today = dayOf(now);
  const monthId = useId();
  // The day that holds the grid's one tab stop; arrow keys move it.
  const [focusDay, setFocusDay] = useState<Day>(() => value.start ?? value.end ?? today);
  const [view, setView] = useState<Month>(() => monthOf(value.start ?? value.end ?? today));
  // While only a start is set, the day under the pointer (or keyboard) previews the range.
  const [hover, setHover] = useState<Day | null>(null);
  const gridRef = useRef<HTMLDivElement>(null);
  const keyMoved = useRef(false);

  useEffect(() => {
    if (!keyMoved.current) return;
    keyMoved.current = false;
    gridRef.current?.querySelector<HTMLButtonElement>(`[data-day="${dayKey(focusDay)}"]`)?.focus();
  }, [focusDay]);

  const showMonth = (n: number) => {
    const shown = shiftMonth(view, n);
    setView(shown);
    setFocusDay({ ...shown, day: Math.min(focusDay.day, daysInMonth(shown)) });
  };

  const onGridKey = (event: KeyboardEvent) => {
    const move = KEY_MOVES[event.key];
    if (!move) return;
    event.preventDefault();
    const next = move(focusDay);
    keyMoved.current = true;
    setFocusDay(next);
    if (!sameMonth(monthOf(next), view)) setView(monthOf(next));
  };

  const applyPreset = (range: DateRange) => {
    onChange(range);
    if (range.start) {
      setView(monthOf(range.start));
      setFocusDay(range.start);
    }
  };

  const preview: DateRange | null =
    value.start && !value.end && hover
      ? compareDays(hover, value.start) < 0
        ? { start: hover, end: value.start }
        : { start: value.start, end: hover }
      : null;

  const days = monthGrid(view);
  const weeks = Array.from({ length: 6 }, (_, i) => days.slice(i * 7, i * 7 + 7));
  const shownRange = rangeText(value);

  return (
    <div className={classes.dialog}>
      <h2 id={titleId} className={classes.dialogTitle}>
        Select date range
      </h2>
      <div className={classes.dialogBody}>
        <div role="group" aria-label="Presets" className={classes.presets}>
          {PRESETS.map(({ preset, label }) => {
            const range = presetRange(preset, now);
            return (
              <button
                key={preset}
                type="button"
                className={classes.preset}
                aria-pressed={sameRange(value, range)}
                onClick={() => applyPreset(range)}
              >
                {label}
              </button>
            );
          })}
        </div>
        <div className={classes.month}>
          <div className={classes.monthHead}>
            <ActionIcon
              variant="subtle"
              color="gray"
              aria-label="Previous month"
              onClick={() => showMonth(-1)}
            >
              <IconChevronLeft size={18} stroke={1.75} aria-hidden="true" />
            </ActionIcon>
            <span id={monthId} className={classes.monthTitle} aria-live="polite">
              {monthTitle(view)}
            </span>
            <ActionIcon
              variant="subtle"
              color="gray"
              aria-label="Next month"
              onClick={() => showMonth(1)}
            >
              <IconChevronRight size={18} stroke={1.75} aria-hidden="true" />
            </ActionIcon>
          </div>
          <div
            role="grid"
            tabIndex={-1}
            aria-labelledby={monthId}
            className={classes.grid}
            ref={gridRef}
            onKeyDown={onGridKey}
            onMouseLeave={() => setHover(null)}
          >
            <div role="row" className={classes.week}>
              {WEEKDAYS.map(([short, long]) => (
                <span role="columnheader" key={short} aria-label={long} className={classes.weekday}>
                  {short}
                </span>
              ))}
            </div>
            {weeks.map((week) => (
              <div role="row" key={dayKey(week[0]!)} className={classes.week}>
                {week.map((day) => {
                  const isStart = sameDay(day, value.start);
                  const isEnd = sameDay(day, value.end);
                  const within = inRange(value, day);
                  const isFocus = sameDay(day, focusDay);
                  return (
                    <span role="gridcell" key={dayKey(day)} className={classes.cell}>
                      <button
                        type="button"
                        className={classes.day}
                        tabIndex={isFocus ? 0 : -1}
                        data-day={dayKey(day)}
                        data-autofocus={isFocus || undefined}
                        data-outside={day.month !== view.month || undefined}
                        data-in-range={within || undefined}
                        data-preview={(preview && inRange(preview, day)) || undefined}
                        data-start={isStart || undefined}
                        data-end={isEnd || undefined}
                        data-today={sameDay(day, today) || undefined}
                        aria-pressed={isStart || isEnd}
                        aria-current={sameDay(day, today) ? 'date' : undefined}
                        aria-label={longDay(day) + roleText(isStart, isEnd, within)}
                        onClick={() => {
                          setFocusDay(day);
                          onChange(pickDay(value, day));
                        }}
                        onMouseEnter={() => setHover(day)}
                        onFocus={() => setHover(day)}
                      >
                        {day.day}
                      </button>
                    </span>
                  );
                })}
              </div>
            ))}
          </div>
        </div>
      </div>
      <div className={classes.dialogFoot}>
        <span
          className={classes.footRange}
          data-empty={!shownRange || undefined}
          aria-live="polite"
        >
          {shownRange ?? 'Pick a start and end date'}
        </span>
        <div className={classes.footActions}>
          <Button variant="subtle" size="xs" onClick={() => onChange(NO_RANGE)}>
            Clear
          </Button>
          <Button size="xs" onClick={onDone}>
            Done
          </Button>
        </div>
      </div>
    </div>
  );
}
