// The floating call window's body during a call-back: the line is audio only, so a phone mark and
// the one control the call has.

import { Button, Tooltip } from '@mantine/core';
import { IconPhone, IconPhoneOff } from '@tabler/icons-react';
import { callColours } from '../theme/palette';
import classes from './Callback.module.css';

export function VoiceBody({ running, onHangUp }: { running: boolean; onHangUp(): void }) {
  return (
    <div className={classes.voice}>
      <span className={classes.voiceIcon} data-running={running || undefined}>
        <IconPhone size={22} stroke={1.7} aria-hidden="true" />
      </span>
      <span className={classes.voiceText}>Audio only</span>
      <Tooltip label="End the call">
        <Button
          size="compact-md"
          color={callColours.end}
          leftSection={<IconPhoneOff size={16} aria-hidden="true" />}
          disabled={!running}
          onClick={onHangUp}
          data-testid="callback-hangup"
        >
          Hang up
        </Button>
      </Tooltip>
    </div>
  );
}
