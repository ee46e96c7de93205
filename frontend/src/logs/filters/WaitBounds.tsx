// The cancelled-call log's wait filter: a minimum and a maximum in seconds, either may be empty.
import { Button, TextInput } from '@mantine/core';
import { useId, useRef } from 'react';
import classes from './Filters.module.css';

/** The bound an input's text stands for: empty or unreadable is none; below zero is zero. */
export function readBound(text: string): number | null {
  if (text.trim() === '') return null;
  const n = Number(text);
  return Number.isFinite(n) ? Math.max(0, n) : null;
}

export interface WaitBoundsProps {
  min: number | null;
  max: number | null;
  onChange(min: number | null, max: number | null): void;
}

export function WaitBounds({ min, max, onChange }: WaitBoundsProps) {
  const id = useId();
  const labelId = `${id}-label`;
  const errorId = `${id}-error`;
  const minRef = useRef<HTMLInputElement>(null);
  const crossed = min !== null && max !== null && min > max;
  const shared = {
    type: 'number',
    min: 0,
    step: 1,
    inputMode: 'numeric',
    size: 'sm',
    className: classes.waitInput,
    error: crossed,
    'aria-describedby': crossed ? errorId : undefined,
  } as const;

  return (
    <div role="group" aria-labelledby={labelId} className={classes.labelled}>
      <span id={labelId} className={classes.fieldLabel}>
        Wait (s)
      </span>
      <TextInput
        {...shared}
        ref={minRef}
        placeholder="min"
        aria-label="Min wait seconds"
        value={min ?? ''}
        onChange={(e) => onChange(readBound(e.currentTarget.value), max)}
      />
      <span aria-hidden="true" className={classes.arrow}>
        →
      </span>
      <TextInput
        {...shared}
        placeholder="max"
        aria-label="Max wait seconds"
        value={max ?? ''}
        onChange={(e) => onChange(min, readBound(e.currentTarget.value))}
      />
      {(min !== null || max !== null) && (
        <Button
          variant="subtle"
          size="compact-sm"
          onClick={() => {
            onChange(null, null);
            // The button goes away with the bounds; the focus returns to the first input.
            minRef.current?.focus();
          }}
        >
          Clear
        </Button>
      )}
      {crossed && (
        <span id={errorId} className={classes.waitError}>
          Min is above max
        </span>
      )}
    </div>
  );
}
