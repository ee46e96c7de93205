// Who the call-back's member is, where the original call came from, and how the call-back's call
// stands. Drawn like the call layout's member strip so both calls read the same.

import type { ReactNode } from 'react';
import type { CallContext, MemberDocument, MemberDocumentField } from '../calls/records';
import { placeOf } from '../calls/display';
import { MemberDocuments } from '../callLayout/MemberDocuments';
import { useNow } from '../callLayout/useNow';
import { NONE, avatarBackground, formatTimer, initials } from '../shared/format';
import type { CallbackSource } from './context';
import {
  STATUS_TEXT,
  callbackEmail,
  callbackIncidentType,
  callbackMemberName,
  callbackPhone,
  type CallbackCallStatus,
} from './rules';
import classes from '../callLayout/CallLayout.module.css';

export function CallbackStrip({
  row,
  context,
  documents,
  fields,
  timerStartedAt,
  status,
}: {
  row: CallbackSource;
  context: CallContext | null;
  documents: readonly MemberDocument[];
  fields: readonly MemberDocumentField[];
  timerStartedAt: number | null;
  status: CallbackCallStatus;
}) {
  const name = callbackMemberName(row, context);
  const place = placeOf(context);
  return (
    <section className={classes.strip} aria-label="Member">
      <div className={classes.who}>
        <span
          className={classes.avatar}
          style={{ background: avatarBackground(name) }}
          aria-hidden="true"
        >
          {initials(name)}
        </span>
        <div className={classes.whoText}>
          <h2 className={classes.memberName}>{name}</h2>
          <div className={classes.memberEmail}>{callbackEmail(row, context)}</div>
        </div>
        {/* Another call-back starts with the popover and the viewer closed. */}
        <MemberDocuments key={row.callId} documents={documents} fields={fields} />
      </div>
      <dl className={classes.facts}>
        <Fact label="Phone" value={callbackPhone(row, context)} />
        <Fact
          label="Country"
          value={
            place?.country ? (
              <>
                {place.flag && (
                  <span className={classes.flag} aria-hidden="true">
                    {place.flag}
                  </span>
                )}
                {place.country}
              </>
            ) : (
              NONE
            )
          }
        />
        <Fact label="Jurisdiction" value={place?.jurisdiction || NONE} />
        <Fact label="Incident Type" value={callbackIncidentType(row, context)} />
      </dl>
      <StatusPill status={status} timerStartedAt={timerStartedAt} />
    </section>
  );
}

function Fact({ label, value }: { label: string; value: ReactNode }) {
  return (
    <div className={classes.fact}>
      <dt>{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}

function StatusPill({
  status,
  timerStartedAt,
}: {
  status: CallbackCallStatus;
  timerStartedAt: number | null;
}) {
  const running = status === 'on-call';
  const now = useNow(running);
  if (!running) {
    return (
      <span
        className={`${classes.pill} ${classes.pillEnded}`}
        role="status"
        data-testid="callback-status"
      >
        {STATUS_TEXT[status]}
      </span>
    );
  }
  const elapsed = timerStartedAt === null ? 0 : (now - timerStartedAt) / 1000;
  return (
    <span
      className={`${classes.pill} ${classes.pillLive}`}
      role="status"
      data-testid="callback-status"
    >
      <span className={classes.liveDot} aria-hidden="true" />
      {STATUS_TEXT['on-call']}
      <span className={classes.timer} aria-hidden="true">
        {formatTimer(elapsed)}
      </span>
    </span>
  );
}
