// My Callback History: this attorney's call-backs. A row opens the call's detail page in place
// of the grid; closing it reloads the log.

import { IconEye } from '@tabler/icons-react';
import { CallDetailPage } from '../../documentation/CallDetailPage';
import type { CallHistoryRow } from '../../documentation/callHistoryRow';
import type { ScreenProps } from '../../frame/screens';
import { useSession } from '../../session/SessionProvider';
import { CALLBACK_FILTERS, CALLBACK_HISTORY_COLUMNS } from '../columns';
import type { LogAction } from '../grid/types';
import { LogBody, LogSection, RowButton, useRowKeys, useStandIn } from '../LogScreen';
import { CALLBACK_HISTORY_SOURCE } from '../sources';
import { useLogLoader } from '../useLogLoader';
import { useLogTriggers } from '../useLogTriggers';

const idOf = (row: CallHistoryRow) => row.assignmentId;

export function CallbackHistoryScreen({ visible, resetSignal, refreshSignal }: ScreenProps) {
  const { verified } = useSession();
  const loader = useLogLoader(CALLBACK_HISTORY_SOURCE, verified);
  // A call-back made elsewhere since the last showing should be there when the user comes back.
  useLogTriggers(loader, { visible, verified, refreshSignal, forceOnReshow: true });
  const [detailRow, detail, detailPageRef] = useStandIn<CallHistoryRow>(resetSignal);
  const rowKey = useRowKeys(loader.rows, idOf);

  const action: LogAction<CallHistoryRow> = {
    header: 'Incident Form',
    render: (row) => (
      <RowButton
        name="View incident form"
        tooltip="View / edit incident form"
        onPress={(opener) => detail.show(row, opener)}
      >
        <IconEye size={18} stroke={1.75} aria-hidden="true" />
      </RowButton>
    ),
  };

  return (
    <LogSection screenKey="callbackHistory" visible={visible}>
      <LogBody
        screenKey="callbackHistory"
        loader={loader}
        fields={CALLBACK_FILTERS}
        columns={CALLBACK_HISTORY_COLUMNS}
        action={action}
        rowKey={rowKey}
        emptyText="No callbacks yet. Call a member back from Cancel Call Logs."
        exportName="callback-history"
        hidden={detailRow !== null}
      />
      {detailRow && (
        <div ref={detailPageRef}>
          <CallDetailPage
            row={detailRow}
            verified={verified}
            backLabel="← Back to My Callback History"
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
