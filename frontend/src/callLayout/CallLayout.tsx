import { IconFileDescription, IconVideo } from '@tabler/icons-react';
import { useConsole } from '../console/context';
import { IncidentFormCard } from '../documentation/IncidentFormCard';
import { useSession } from '../session/SessionProvider';
import { useRegisterCallAnchor } from './anchor';
import { MemberStrip } from './MemberStrip';
import { MembersWaitingBar } from './MembersWaitingBar';
import { useMemberDocuments } from './useMemberDocuments';
import { useWaitingCalls } from './useWaitingCalls';
import classes from './CallLayout.module.css';

export const NO_REPORT_TEXT = 'Accept an incoming call to begin the incident form.';

/**
 * What the Dashboard shows during a call and while its report is open: the member strip, the
 * other members waiting, and the workspace with the incident form. The floating call window sits
 * over the workspace's left column.
 */
export function CallLayout() {
  const consoleValue = useConsole();
  const { selected, contexts, report, callEnded, live, callStartedAt } = consoleValue;
  const session = useSession();
  const callId = selected?.callId ?? '';
  const context = (callId && contexts[callId]) || null;
  const docs = useMemberDocuments(callId, session.verified);
  const queue = useWaitingCalls(session.signedIn && !session.locked && selected !== null);
  const anchorRef = useRegisterCallAnchor();

  return (
    <div className={classes.layout} data-testid="call-layout">
      <MemberStrip
        assignment={selected}
        context={context}
        documents={docs.documents}
        fields={docs.fields}
        live={live}
        callStartedAt={callStartedAt}
      />
      <MembersWaitingBar
        queue={queue.calls}
        queueFailed={queue.failed}
        ringing={consoleValue.ringing}
        mine={consoleValue.assignments}
        currentCallId={callId}
        actions={{ decline: consoleValue.decline, switchTo: consoleValue.switchTo }}
      />
      <div className={classes.workspace}>
        <div className={classes.videoColumn} ref={anchorRef} data-call-anchor data-live={live}>
          <div className={classes.videoPlaceholder}>
            <IconVideo size={28} stroke={1.5} aria-hidden="true" />
            <span>
              {live
                ? 'The call window floats here. Drag its header to move it.'
                : 'The video call has ended.'}
            </span>
          </div>
        </div>
        <div className={classes.formColumn}>
          {report ? (
            <IncidentFormCard
              key={report.formKey}
              verified={session.verified}
              attorneyId={session.attorneyId}
              caseId={report.caseId}
              callId={report.callId}
              resumeCallId={report.resume ? report.callId : ''}
              callEnded={callEnded}
              formKey={report.formKey}
              onSaved={consoleValue.reportFiled}
            />
          ) : (
            <div className={classes.noReport}>
              <IconFileDescription size={28} stroke={1.5} aria-hidden="true" />
              <p>{NO_REPORT_TEXT}</p>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
