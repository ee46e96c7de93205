// Canceled Calls: member calls no attorney answered, shared by every attorney covering the
// country. It reloads by itself while on screen, so that a call-back someone else just made
// shows before a second attorney phones the same member. The phone button starts a call-back,
// whose screen then stands in for the grid.

import { IconPhoneOutgoing } from '@tabler/icons-react';
import { useRef } from 'react';
import { CallbackScreen } from '../../callback/CallbackScreen';
import { useCallbackWorkflow } from '../../callback/context';
import type { ScreenProps } from '../../frame/screens';
import { useSession } from '../../session/SessionProvider';
import { CANCEL_CALL_COLUMNS, CANCEL_CALL_FILTERS } from '../columns';
import type { LogAction } from '../grid/types';
import {
  LogBody,
  LogSection,
  RowButton,
  useFocusInto,
  useReloadAfterCallback,
  useRowKeys,
} from '../LogScreen';
import { callbackSource, memberPhone, type CancelCallRow } from '../rows';
import { CANCEL_CALLS_SOURCE } from '../sources';
import { useLogLoader } from '../useLogLoader';
import { useLogTriggers } from '../useLogTriggers';

const idOf = (row: CancelCallRow) => row.assignmentId;

export function CancelCallsScreen({ visible, refreshSignal }: ScreenProps) {
  const { verified } = useSession();
  const loader = useLogLoader(CANCEL_CALLS_SOURCE, verified);
  useLogTriggers(loader, { visible, verified, refreshSignal, forceOnReshow: true, poll: true });
  const rowKey = useRowKeys(loader.rows, idOf);
  const workflow = useCallbackWorkflow();
  const callingBack = workflow.open !== null && workflow.origin === 'cancelLogs';
  useReloadAfterCallback(callingBack, loader.load);
  const callbackBox = useRef<HTMLDivElement | null>(null);
  useFocusInto(callingBack, callbackBox);

  const action: LogAction<CancelCallRow> = {
    header: 'Callback',
    render: (row) => {
      const phone = memberPhone(row);
      return (
        <RowButton
          name="Call back member"
          tooltip={phone ? `Call back ${phone}` : 'No member number on file'}
          unavailable={!phone}
          onPress={() => workflow.start(callbackSource(row), 'cancelLogs')}
        >
          <IconPhoneOutgoing size={18} stroke={1.75} aria-hidden="true" />
        </RowButton>
      );
    },
  };

  return (
    <LogSection screenKey="cancelLogs" visible={visible}>
      <LogBody
        screenKey="cancelLogs"
        loader={loader}
        fields={CANCEL_CALL_FILTERS}
        columns={CANCEL_CALL_COLUMNS}
        action={action}
        rowKey={rowKey}
        emptyText="No cancelled calls for the selected filters."
        exportName="canceled-calls"
        showWait
        hidden={callingBack}
      />
      {callingBack && (
        <div ref={callbackBox}>
          <CallbackScreen />
        </div>
      )}
    </LogSection>
  );
}
