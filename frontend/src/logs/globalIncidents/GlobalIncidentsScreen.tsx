// Global Incidents: answered video calls across the organisation. The phone button starts a
// call-back, whose screen then stands in for the grid.

import { IconPhoneOutgoing } from '@tabler/icons-react';
import { useRef } from 'react';
import { CallbackScreen } from '../../callback/CallbackScreen';
import { useCallbackWorkflow } from '../../callback/context';
import type { CallHistoryRow } from '../../documentation/callHistoryRow';
import type { ScreenProps } from '../../frame/screens';
import { useSession } from '../../session/SessionProvider';
import { ANSWERED_CALL_FILTERS, GLOBAL_INCIDENT_COLUMNS } from '../columns';
import type { LogAction } from '../grid/types';
import {
  LogBody,
  LogSection,
  RowButton,
  useFocusInto,
  useReloadAfterCallback,
  useRowKeys,
} from '../LogScreen';
import { callbackSource, memberPhone } from '../rows';
import { GLOBAL_INCIDENT_SOURCE } from '../sources';
import { useLogLoader } from '../useLogLoader';
import { useLogTriggers } from '../useLogTriggers';

const idOf = (row: CallHistoryRow) => row.callId;

export function GlobalIncidentsScreen({ visible, refreshSignal }: ScreenProps) {
  const { verified } = useSession();
  const loader = useLogLoader(GLOBAL_INCIDENT_SOURCE, verified);
  useLogTriggers(loader, { visible, verified, refreshSignal });
  const rowKey = useRowKeys(loader.rows, idOf);
  const workflow = useCallbackWorkflow();
  const callingBack = workflow.open !== null && workflow.origin === 'globalIncidentLog';
  useReloadAfterCallback(callingBack, loader.load);
  const callbackBox = useRef<HTMLDivElement | null>(null);
  useFocusInto(callingBack, callbackBox);

  const action: LogAction<CallHistoryRow> = {
    header: 'Callback',
    render: (row) => {
      const phone = memberPhone(row);
      return (
        <RowButton
          name="Call member back"
          tooltip={phone ? `Call back ${phone}` : 'No member number on file'}
          unavailable={!phone}
          onPress={() => workflow.start(callbackSource(row), 'globalIncidentLog')}
        >
          <IconPhoneOutgoing size={18} stroke={1.75} aria-hidden="true" />
        </RowButton>
      );
    },
  };

  return (
    <LogSection screenKey="globalIncidentLog" visible={visible}>
      <LogBody
        screenKey="globalIncidentLog"
        loader={loader}
        fields={ANSWERED_CALL_FILTERS}
        columns={GLOBAL_INCIDENT_COLUMNS}
        action={action}
        rowKey={rowKey}
        emptyText="No video calls in the log yet."
        exportName="global-incidents"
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
