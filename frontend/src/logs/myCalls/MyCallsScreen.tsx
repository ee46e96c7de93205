// My Calls: the calls this attorney answered. A row opens the call's detail page in place of the
// grid; closing it reloads the log, since the report may have changed.

import { IconEye } from '@tabler/icons-react';
import { CallDetailPage } from '../../documentation/CallDetailPage';
import type { CallHistoryRow } from '../../documentation/callHistoryRow';
import type { ScreenProps } from '../../frame/screens';
import { useSession } from '../../session/SessionProvider';
import { ANSWERED_CALL_FILTERS, MY_CALLS_COLUMNS } from '../columns';
import type { LogAction } from '../grid/types';
import { LogBody, LogSection, RowButton, useRowKeys, useStandIn } from '../LogScreen';
import { MY_CALLS_SOURCE } from '../sources';
import { useLogLoader } from '../useLogLoader';
import { useLogTriggers } from '../useLogTriggers';

const idOf = (row: CallHistoryRow) => row.assignmentId;

export function MyCallsScreen({ visible, resetSignal, refreshSignal }: ScreenProps) {
  const { verified } = useSession();
  const loader = useLogLoader(MY_CALLS_SOURCE, verified);
  useLogTriggers(loader, { visible, verified, refreshSignal });
  const [detailRow, detail, detailPageRef] = useStandIn<CallHistoryRow>(resetSignal);
  const rowKey = useRowKeys(loader.rows, idOf);

  const action: LogAction<CallHistoryRow> = {
    header: 'Incident Form',
    render: (row) => (
      <RowButton
        name="View incident form"
        tooltip="View incident form"
        onPress={(opener) => detail.show(row, opener)}
      >
        <IconEye size={18} stroke={1.75} aria-hidden="true" />
      </RowButton>
    ),
  };

  return (
    <LogSection screenKey="callHistory" visible={visible}>
      <LogBody
        screenKey="callHistory"
        loader={loader}
        fields={ANSWERED_CALL_FILTERS}
        columns={MY_CALLS_COLUMNS}
        action={action}
        rowKey={rowKey}
        emptyText="No calls found for the selected filters."
        exportName="my-calls"
        hidden={detailRow !== null}
      />
      {detailRow && (
        <div ref={detailPageRef}>
          <CallDetailPage
            row={detailRow}
            verified={verified}
            onBack={() => {
              detail.close();
              loader.load(true);
            }}
          />
        </div>
      )}
    </LogSection>
  );
}
