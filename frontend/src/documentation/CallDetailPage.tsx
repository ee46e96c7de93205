// A past call's page, opened from the call logs: who called, when, the incident report (read or
// edit), the recordings and where the incident happened.
import '@mantine/core/styles/Avatar.css';
import { Avatar, Badge, Button } from '@mantine/core';
import { useCallback, useEffect, useRef, useState } from 'react';
import { flagOf, placeOf } from '../calls/display';
import {
  readCallContext,
  readIncidentFormFields,
  readIncidentFormResponses,
  type IncidentFormField,
} from '../calls/records';
import { call } from '../shared/backend';
import { frontCache } from '../shared/cache';
import { formatCallDuration, formatDate, formatTime, NONE } from '../shared/format';
import { callOptional } from '../shared/optional';
import { classifyAndReport } from '../shared/report';
import { isUuid } from '../shared/validate';
import { loadCountry } from './cardFocus';
import type { CallHistoryRow } from './callHistoryRow';
import { DetailFormCard, type SaveFailure } from './DetailFormCard';
import {
  CASE_FORM_FRESH_MS,
  DETAIL,
  DETAIL_FIELDS_FRESH_MS,
  SAVED_NOTICE_MS,
  avatarLetters,
  caseFormCacheKey,
  contactLine,
  detailFieldsCacheKey,
  memberTitle,
} from './detailRules';
import {
  answersToSend,
  checkBeforeSave,
  sortFields,
  storedAnswers,
  type Answer,
  type Answers,
} from './formRules';
import { STATS_REFRESH_EVENT } from './IncidentFormCard';
import { LocationCard } from './LocationCard';
import { RecordingsCard } from './RecordingsCard';
import classes from './CallDetail.module.css';

export interface CallDetailPageProps {
  row: CallHistoryRow;
  verified: boolean;
  backLabel?: string;
  onBack(): void;
}

async function loadFields(country: string): Promise<unknown> {
  const forCall = await callOptional<unknown>('ListIncidentFormFieldsForCall', '', country);
  if (forCall !== undefined) return forCall;
  return (await callOptional<unknown>('ListIncidentFormFields', '')) ?? [];
}

function Figure({ label, value }: { label: string; value: string }) {
  return (
    <div className={classes.figure}>
      <dt>{label}</dt>
      <dd className={value === NONE ? classes.dim : undefined}>{value}</dd>
    </div>
  );
}

export function CallDetailPage({
  row,
  verified,
  backLabel = DETAIL.back,
  onBack,
}: CallDetailPageProps) {
  const { callId, caseId } = row;
  const [country, setCountry] = useState('');
  const [fields, setFields] = useState<IncidentFormField[]>([]);
  const [stored, setStored] = useState<Answers>({});
  const [answers, setAnswers] = useState<Answers>({});
  // The load a finished read answered; the page is loading while it differs from the current one.
  const [loadedFor, setLoadedFor] = useState('');
  const [loadError, setLoadError] = useState('');
  const [reloads, setReloads] = useState(0);
  const [editing, setEditing] = useState(false);
  const [saving, setSaving] = useState(false);
  const [hint, setHint] = useState<{ text: string; tone: 'info' | 'error' }>({
    text: '',
    tone: 'info',
  });
  const [failure, setFailure] = useState<SaveFailure | null>(null);
  const [savedNotice, setSavedNotice] = useState(false);
  const [confirmedType, setConfirmedType] = useState('');
  const alive = useRef(true);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      clearTimeout(savedTimer.current);
    };
  }, []);

  const loadKey = `${callId}\n${caseId}\n${reloads}`;
  const loading = verified && loadedFor !== loadKey;

  useEffect(() => {
    if (!verified) return;
    let current = true;
    void (async () => {
      const code = await loadCountry(callId);
      if (!current) return;
      setCountry(code);
      try {
        const [fieldsValue, storedValue] = await Promise.all([
          frontCache().load(detailFieldsCacheKey(code), DETAIL_FIELDS_FRESH_MS, () =>
            loadFields(code),
          ),
          isUuid(caseId)
            ? frontCache().load(caseFormCacheKey(caseId), CASE_FORM_FRESH_MS, async () => {
                const value = await callOptional<unknown>('GetCaseIncidentForm', caseId, '');
                return value ?? [];
              })
            : Promise.resolve<unknown>([]),
        ]);
        if (!current) return;
        const fromServer = storedAnswers(readIncidentFormResponses(storedValue));
        setFields(sortFields(readIncidentFormFields(fieldsValue)));
        setStored(fromServer);
        setAnswers(fromServer);
        setLoadError('');
      } catch (err) {
        if (!current) return;
        setLoadError(
          classifyAndReport(err, {
            what: 'the incident report',
            where: 'incidentFormPage.load',
            operation: 'read',
          }).message,
        );
      } finally {
        if (current) setLoadedFor(loadKey);
      }
    })();
    return () => {
      current = false;
    };
  }, [verified, callId, caseId, loadKey]);

  const change = useCallback((fieldId: string, answer: Answer) => {
    setAnswers((now) => ({ ...now, [fieldId]: answer }));
  }, []);

  const cancel = () => {
    setEditing(false);
    setHint({ text: '', tone: 'info' });
    setFailure(null);
    setAnswers(stored);
    setReloads((n) => n + 1);
  };

  const save = async () => {
    if (saving) return;
    if (!isUuid(caseId)) {
      setHint({ text: DETAIL.notLinked, tone: 'error' });
      return;
    }
    const refused = checkBeforeSave(caseId, fields, answers);
    if (refused !== null) {
      setHint({ text: refused, tone: 'error' });
      return;
    }
    setSaving(true);
    setHint({ text: DETAIL.saving, tone: 'info' });
    try {
      await call<unknown>('SubmitIncidentForm', {
        caseID: caseId,
        ...(callId ? { callID: callId } : {}),
        // Cleared answers go too: the back end updates field by field, so an answer left out
        // would stay stored.
        answers: answersToSend(fields, answers, stored),
      });
      frontCache().invalidate(caseFormCacheKey(caseId));
      window.dispatchEvent(new CustomEvent(STATS_REFRESH_EVENT, { detail: callId }));
      if (!alive.current) return;
      setHint({ text: '', tone: 'info' });
      setFailure(null);
      setSavedNotice(true);
      clearTimeout(savedTimer.current);
      savedTimer.current = setTimeout(() => {
        if (alive.current) setSavedNotice(false);
      }, SAVED_NOTICE_MS);
      setEditing(false);
      setReloads((n) => n + 1);
      if (callId) {
        call<unknown>('GetCallContext', callId)
          .then((value) => {
            const code = readCallContext(value)?.incidentTypeCode.trim() ?? '';
            if (code && alive.current) setConfirmedType(code);
          })
          .catch(() => undefined);
      }
    } catch (err) {
      if (!alive.current) return;
      const shown = classifyAndReport(err, {
        what: 'the incident report',
        where: 'incidentForm.save',
        operation: 'save',
      });
      setHint({ text: '', tone: 'info' });
      setFailure({ message: shown.message, retryable: shown.retryable });
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  const place = placeOf(
    readCallContext({ callCountryIso2: country, city: row.city, state: row.state }),
  );
  const typeShown = confirmedType || row.incidentTypeCode.trim() || DETAIL.uncategorized;
  const title = memberTitle(row);

  return (
    <div className={classes.page}>
      <div className={classes.actionBar}>
        <Button variant="subtle" onClick={onBack}>
          {backLabel}
        </Button>
      </div>

      <header className={classes.header}>
        <Avatar className={classes.avatar} size="lg" radius="xl" color="navy" aria-hidden>
          {avatarLetters(row)}
        </Avatar>
        <div className={classes.who}>
          <h2 className={classes.name}>{title}</h2>
          <p className={classes.contact}>{contactLine(row)}</p>
        </div>
        <dl className={classes.facts}>
          <dt>{DETAIL.confirmedType}</dt>
          <dd>
            <Badge
              color="gold"
              variant="filled"
              radius="sm"
              className={classes.typeBadge}
              vars={() => ({ root: { '--badge-color': 'var(--qrv-type-ink)' } })}
            >
              {typeShown}
            </Badge>
          </dd>
          {place?.country ? (
            <>
              <dt>Country</dt>
              <dd>{[flagOf(place.code), place.country].filter(Boolean).join(' ')}</dd>
            </>
          ) : null}
          {place?.jurisdiction ? (
            <>
              <dt>Jurisdiction</dt>
              <dd>{place.jurisdiction}</dd>
            </>
          ) : null}
        </dl>
      </header>

      <dl className={classes.figures}>
        <Figure label="Date of incident" value={formatDate(row.startedAt || row.answeredAt)} />
        <Figure label="Start time" value={formatTime(row.answeredAt || row.startedAt)} />
        <Figure label="End time" value={formatTime(row.endedAt)} />
        <Figure
          label="Total time"
          value={formatCallDuration(row.answeredAt, row.startedAt, row.endedAt)}
        />
      </dl>

      <div className={classes.columns}>
        <DetailFormCard
          fields={fields}
          answers={answers}
          loading={loading}
          loadError={loadError}
          editing={editing}
          saving={saving}
          savedNotice={savedNotice}
          hint={hint}
          failure={failure}
          onEdit={() => {
            setEditing(true);
            setHint({ text: '', tone: 'info' });
          }}
          onCancel={cancel}
          onSave={() => void save()}
          onChange={change}
        />
        <div className={classes.side}>
          <RecordingsCard recordings={row.recordings} />
          <LocationCard row={row} />
        </div>
      </div>
    </div>
  );
}
