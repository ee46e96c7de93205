// The top bar's online switch.

import '@mantine/core/styles/InlineInput.css';
import '@mantine/core/styles/Switch.css';

import { Switch, Tooltip } from '@mantine/core';
import { useSession } from '../session/SessionProvider';
import { useConsole } from './context';
import { isSupportOnly, switchLabel } from './rules';
import classes from './Console.module.css';

export function OnlineSwitch() {
  const { callsStatus } = useSession();
  const { online, goOnline, goOffline } = useConsole();
  const supportOnly = isSupportOnly(callsStatus);
  const control = (
    <span className={classes.switch} data-testid="online-switch">
      <Switch
        checked={online && !supportOnly}
        disabled={supportOnly}
        onChange={(event) => void (event.currentTarget.checked ? goOnline() : goOffline())}
        label={switchLabel(callsStatus, online)}
        color="green"
        size="md"
      />
    </span>
  );
  if (supportOnly && callsStatus?.message) {
    return <Tooltip label={callsStatus.message}>{control}</Tooltip>;
  }
  return control;
}
