// Small coloured labels for a call's incident type and a call's outcome.

import type { CSSProperties } from 'react';
import { chipLook, incidentTypeColour, statusColour } from './chipColours';
import classes from './LogGrid.module.css';

export { callbackStatusLabel } from './chipColours';

function Chip({ value, colour }: { value: string; colour: (text: string) => string }) {
  const text = value.trim();
  if (text === '') return <span className={classes.none}>—</span>;
  const look = chipLook(colour(text));
  const style = {
    '--chip-ink-light': look.inkLight,
    '--chip-ink-dark': look.inkDark,
    background: look.background,
    borderColor: look.border,
  } as CSSProperties;
  return (
    <span className={classes.chip} style={style}>
      {text}
    </span>
  );
}

/** An incident type in its type's colour; an empty value shows a dimmed "—". */
export function IncidentTypeChip({ value }: { value: string }) {
  return <Chip value={value} colour={incidentTypeColour} />;
}

/** A call's status (already a label, e.g. "No answer") in the colour of what it means. */
export function StatusChip({ value }: { value: string }) {
  return <Chip value={value} colour={statusColour} />;
}
