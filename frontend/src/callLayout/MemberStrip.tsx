import type {
  Assignment,
  CallContext,
  MemberDocument,
  MemberDocumentField,
} from '../calls/records';
import { incidentTypeShown, memberName, placeOf } from '../calls/display';
import { NONE, avatarBackground, formatTimer, initials } from '../shared/format';
import { MemberDocuments } from './MemberDocuments';
import { useNow } from './useNow';
import classes from './CallLayout.module.css';

/** Who the member is, where the call comes from, and whether it is still going. */
export function MemberStrip({
  assignment,
  context,
  documents,
  fields,
  live,
  callStartedAt,
}: {
  assignment: Assignment | null;
  context: CallContext | null;
  documents: readonly MemberDocument[];
  fields: readonly MemberDocumentField[];
  live: boolean;
  callStartedAt: number | null;
}) {
  const name = memberName(assignment, context, 'strip');
  const email = context?.memberEmail.trim() || assignment?.memberEmail.trim() || NONE;
  const phone =
    assignment?.memberPhone.trim() ||
    context?.memberPhone.trim() ||
    assignment?.toNumber.trim() ||
    NONE;
  const place = placeOf(context);
  const incident = incidentTypeShown(context) || 'Uncategorized';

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
          <div className={classes.memberEmail}>{email}</div>
        </div>
        {/* Another call starts with the popover and the viewer closed. */}
        <MemberDocuments key={assignment?.callId ?? ''} documents={documents} fields={fields} />
      </div>
      <dl className={classes.facts}>
        <Fact label="Phone" value={phone} />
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
        <Fact label="Incident Type" value={incident} />
      </dl>
      <CallStatusPill live={live} callStartedAt={callStartedAt} />
    </section>
  );
}

function Fact({ label, value }: { label: string; value: React.ReactNode }) {
  return (
    <div className={classes.fact}>
      <dt>{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}

function CallStatusPill({ live, callStartedAt }: { live: boolean; callStartedAt: number | null }) {
  const now = useNow(live);
  if (!live) {
    return (
      <span className={`${classes.pill} ${classes.pillEnded}`} role="status">
        Call ended
      </span>
    );
  }
  const elapsed = callStartedAt === null ? 0 : (now - callStartedAt) / 1000;
  return (
    <span className={`${classes.pill} ${classes.pillLive}`} role="status">
      <span className={classes.liveDot} aria-hidden="true" />
      On call
      <span className={classes.timer} aria-hidden="true">
        {formatTimer(elapsed)}
      </span>
    </span>
  );
}
