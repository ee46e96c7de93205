// Small pieces the console's screens share: the member's avatar and the place chip.

import '@mantine/core/styles/Avatar.css';
import '@mantine/core/styles/Tooltip.css';

import { Avatar, Tooltip } from '@mantine/core';
import type { CallContext } from '../calls/records';
import { avatarBackground, initials } from '../shared/format';
import { placeOf } from './rules';
import classes from './Console.module.css';

/** Members carry no photo here: initials on a gradient from the name. */
export function MemberAvatar({ name, size = 44 }: { name: string; size?: number }) {
  return (
    <Avatar
      size={size}
      radius="xl"
      aria-hidden="true"
      styles={{ placeholder: { background: avatarBackground(name), color: '#fff' } }}
    >
      {initials(name)}
    </Avatar>
  );
}

/** The call's country and jurisdiction, or nothing when neither is known. */
export function PlaceChip({ context }: { context: CallContext | null | undefined }) {
  const place = placeOf(context);
  if (!place) return null;
  return (
    <Tooltip label={place.tooltip}>
      <span className={classes.chip} title={place.tooltip} data-testid="place-chip">
        {place.flag && (
          <span className={classes.flag} aria-hidden="true">
            {place.flag}
          </span>
        )}
        {place.chip}
      </span>
    </Tooltip>
  );
}
