// The incident form beside a live or just-ended call: the attorney saves drafts during the call
// and files the report once it has ended. What is typed is kept as a draft (see draftStore) so
// that a token renewal, a switch of calls or a reload loses nothing.
import '@mantine/core/styles/Tooltip.css';
import { Badge, Button, Title, Tooltip } from '@mantine/core';
import { useCallback, useEffect, useId, useRef, useState } from 'react';
import type { KeyboardEvent } from 'react';
import {
  readIncidentFormFields,
  readIncidentFormResponses,
  type IncidentFormField,
} from '../calls/records';
import { call } from '../shared/backend';
import { frontCache } from '../shared/cache';
import { callOptional } from '../shared/optional';
import { classifyAndReport } from '../shared/report';
import { isUuid } from '../shared/validate';
import { clearDraft, flushDraft, keepDraft, loadDraft } from './draftStore';
import { FieldControl } from './FieldControl';
import {
  FIELDS_FRESH_MS,
  EMPTY_ANSWER,
  MESSAGES,
  answerOf,
  answersToSend,
  applyStored,
  checkBeforeSave,
  controlKind,
  draftSavedMessage,
  fieldsCacheKey,
  isComplete,
  responsesCachePrefix,
  sameAnswer,
  sortFields,
  storedAfterSave,
  storedAnswers,
  submittedMessage,
  type Answer,
  type Answers,
} from './formRules';
import { cycleFocus, loadCountry } from './cardFocus';
import classes from './IncidentForm.module.css';

export { flushDraft } from './draftStore';

export interface IncidentFormCardProps {
  verified: boolean;
  attorneyId: string;
  caseId: string;
  callId: string;
  /** The call whose stored answers fill the form, or "". */
  resumeCallId: string;
  callEnded: boolean;
  /** A new key builds a fresh card. */
  formKey: string;
  /** The report was filed with this many stored answers. */
  onSaved(count: number): void;
  /** Told whether the form holds answers the back end does not have yet. */
  onDirtyChange?(dirty: boolean): void;
}

export const STATS_REFRESH_EVENT = 'qrv:stats-refresh';

type Tone = 'info' | 'success' | 'error';
type Mode = 'save' | 'submit';

/** A new case or form key starts a fresh form; anything else keeps the answers. */
export function IncidentFormCard(props: IncidentFormCardProps) {
  return <FormCard key={`${props.formKey}\n${props.caseId}`} {...props} />;
}

async function loadFields(country: string): Promise<unknown> {
  const forCall = await callOptional<unknown>('ListIncidentFormFieldsForCall', '', country);
  return forCall === undefined ? call<unknown>('ListIncidentFormFields', '') : forCall;
}

function FormCard({
  verified,
  attorneyId,
  caseId,
  callId,
  resumeCallId,
  callEnded,
  formKey,
  onSaved,
  onDirtyChange,
}: IncidentFormCardProps) {
  const uid = useId();
  const cardRef = useRef<HTMLElement>(null);
  const [fields, setFields] = useState<IncidentFormField[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [loading, setLoading] = useState(false);
  const [loadError, setLoadError] = useState('');
  const [answers, setAnswers] = useState<Answers>({});
  const [stored, setStored] = useState<Answers>({});
  const [draftReady, setDraftReady] = useState(false);
  const [saving, setSaving] = useState(false);
  const [message, setMessage] = useState<{ text: string; tone: Tone }>({ text: '', tone: 'info' });
  // Fields the user (or the restored draft) decided on; stored answers never overwrite them.
  const pinned = useRef(new Set<string>());
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // The fields of the call's country; again when the session is verified anew or the call changes.
  useEffect(() => {
    if (!verified) return;
    let current = true;
    void (async () => {
      const country = await loadCountry(callId);
      if (!current) return;
      const key = fieldsCacheKey(country);
      const cached = frontCache().read<unknown>(key);
      if (cached !== undefined) {
        setFields(sortFields(readIncidentFormFields(cached)));
        setLoaded(true);
      } else {
        setLoading(true);
      }
      try {
        const value = await frontCache().load(key, FIELDS_FRESH_MS, () => loadFields(country));
        if (!current) return;
        setFields(sortFields(readIncidentFormFields(value)));
        setLoadError('');
        setLoaded(true);
      } catch (err) {
        if (!current) return;
        const shown = classifyAndReport(err, {
          what: 'the incident form',
          where: 'incidentForm.load',
          operation: 'read',
        });
        setLoadError(MESSAGES.loadFailed + shown.message);
      } finally {
        if (current) setLoading(false);
      }
    })();
    return () => {
      current = false;
    };
  }, [verified, callId]);

  // The kept draft of this case and call comes back before any stored answer.
  useEffect(() => {
    let current = true;
    void loadDraft(attorneyId, caseId, callId).then((draft) => {
      if (!current) return;
      if (draft) {
        setAnswers((now) => {
          const next: Record<string, Answer> = { ...now };
          for (const [fieldId, answer] of Object.entries(draft.answers)) {
            // What was typed since this card opened is newer than the draft.
            if (pinned.current.has(fieldId)) continue;
            pinned.current.add(fieldId);
            next[fieldId] = answer;
          }
          return next;
        });
        setStored((now) => ({ ...draft.stored, ...now }));
      }
      setDraftReady(true);
    });
    return () => {
      current = false;
    };
  }, [attorneyId, caseId, callId]);

  // Stored answers of the resumed call fill what is still empty.
  useEffect(() => {
    if (!resumeCallId || !verified || !loaded || !draftReady || !isUuid(caseId)) return;
    let current = true;
    call<unknown>('GetCaseIncidentForm', caseId, resumeCallId)
      .then((value) => {
        if (!current) return;
        const fromServer = storedAnswers(readIncidentFormResponses(value));
        setStored((now) => ({ ...now, ...fromServer }));
        setAnswers((now) => applyStored(now, fromServer, pinned.current));
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [resumeCallId, verified, loaded, draftReady, caseId]);

  // Every change is kept as a draft.
  useEffect(() => {
    if (!draftReady || !caseId) return;
    if (Object.keys(answers).length === 0 && Object.keys(stored).length === 0) return;
    keepDraft(attorneyId, { caseId, callId, formKey, answers, stored });
  }, [draftReady, attorneyId, caseId, callId, formKey, answers, stored]);

  // Sealed at once when the page goes away or the card closes.
  useEffect(() => {
    const flush = () => void flushDraft();
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') flush();
    };
    window.addEventListener('pagehide', flush);
    window.addEventListener('beforeunload', flush);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      window.removeEventListener('pagehide', flush);
      window.removeEventListener('beforeunload', flush);
      document.removeEventListener('visibilitychange', onVisibility);
      flush();
    };
  }, []);

  const dirty = Object.entries(answers).some(
    ([fieldId, answer]) => !sameAnswer(answer, stored[fieldId] ?? EMPTY_ANSWER),
  );
  useEffect(() => {
    onDirtyChange?.(dirty);
  }, [dirty, onDirtyChange]);

  const update = useCallback((fieldId: string, answer: Answer) => {
    pinned.current.add(fieldId);
    setAnswers((now) => ({ ...now, [fieldId]: answer }));
  }, []);

  const save = async (mode: Mode) => {
    const refused = checkBeforeSave(caseId, fields, answers);
    if (refused !== null) {
      setMessage({ text: refused, tone: 'error' });
      return;
    }
    const sent = answersToSend(fields, answers, stored);
    setSaving(true);
    setMessage({ text: MESSAGES.saving, tone: 'info' });
    try {
      const result = await call<unknown>('SubmitIncidentForm', {
        caseID: caseId,
        ...(callId ? { callID: callId } : {}),
        answeredByAttorneyID: attorneyId || null,
        answers: sent,
      });
      const n = Array.isArray(result) ? result.length : 0;
      frontCache().invalidate(responsesCachePrefix(caseId));
      if (mode === 'save') {
        if (!alive.current) return;
        setStored((now) => storedAfterSave(now, sent));
        setMessage({ text: draftSavedMessage(n), tone: 'success' });
        return;
      }
      void clearDraft(attorneyId, caseId, callId);
      if (alive.current) {
        pinned.current.clear();
        setAnswers({});
        setStored({});
        setMessage({ text: submittedMessage(n), tone: 'success' });
      }
      window.dispatchEvent(new CustomEvent(STATS_REFRESH_EVENT, { detail: callId }));
      onSaved(n);
    } catch (err) {
      if (!alive.current) return;
      const shown = classifyAndReport(err, {
        what: mode === 'save' ? 'your draft' : 'the incident report',
        where: `incidentForm.${mode}`,
        operation: 'save',
      });
      setMessage({ text: shown.message, tone: 'error' });
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (cardRef.current) cycleFocus(event, cardRef.current);
  };

  const hasCase = isUuid(caseId);
  const complete = isComplete(caseId, fields, answers);
  const headingId = `${uid}-title`;

  return (
    // The card keeps the Tab key's focus cycle among its own controls.
    // eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions
    <section
      ref={cardRef}
      className={classes.card}
      aria-labelledby={headingId}
      onKeyDown={onKeyDown}
      data-testid="incident-form-card"
    >
      <header className={classes.head}>
        <Title order={3} id={headingId} className={classes.title}>
          {MESSAGES.title}
        </Title>
        {loading ? (
          <Badge variant="light" color="gray" radius="xl" role="status">
            {MESSAGES.loading}
          </Badge>
        ) : null}
      </header>

      {!hasCase ? <p className={classes.hint}>{MESSAGES.noCaseHint}</p> : null}
      {loadError ? (
        <p role="alert" className={classes.error}>
          {loadError}
        </p>
      ) : null}
      {loaded && !loadError && fields.length === 0 ? (
        <p className={classes.hint}>{MESSAGES.noFields}</p>
      ) : null}

      {fields.length > 0 && !loadError ? (
        <table className={classes.table}>
          <tbody>
            {fields.map((field) => {
              const base = `${uid}-${field.id}`;
              const descriptionId = field.description ? `${base}-d` : undefined;
              const grouped = ['radio', 'cards'].includes(controlKind(field));
              const LabelTag = grouped ? 'span' : 'label';
              return (
                <tr key={field.id}>
                  <th scope="row" className={classes.labelCell}>
                    <LabelTag
                      id={`${base}-l`}
                      className={classes.label}
                      {...(grouped ? {} : { htmlFor: `${base}-c` })}
                    >
                      {field.label}
                      {field.isRequired ? (
                        <span className={classes.required} aria-hidden>
                          {' *'}
                        </span>
                      ) : null}
                    </LabelTag>
                    {descriptionId ? (
                      <span id={descriptionId} className={classes.description}>
                        {field.description}
                      </span>
                    ) : null}
                  </th>
                  <td className={classes.controlCell}>
                    <FieldControl
                      field={field}
                      answer={answerOf(answers, field.id)}
                      onChange={(answer) => update(field.id, answer)}
                      controlId={`${base}-c`}
                      labelId={`${base}-l`}
                      descriptionId={descriptionId}
                      disabled={false}
                    />
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      ) : null}

      <div className={classes.actions}>
        <Tooltip label={MESSAGES.saveTip} multiline w={260}>
          <span className={classes.tipTarget}>
            <Button
              variant="default"
              disabled={!complete || saving}
              onClick={() => void save('save')}
            >
              {saving ? MESSAGES.saving : MESSAGES.save}
            </Button>
          </span>
        </Tooltip>
        <Tooltip label={callEnded ? MESSAGES.submitTip : MESSAGES.submitWaitTip} multiline w={260}>
          <span className={classes.tipTarget}>
            <Button
              disabled={!complete || saving || !callEnded}
              onClick={() => void save('submit')}
            >
              {saving ? MESSAGES.saving : MESSAGES.submit}
            </Button>
          </span>
        </Tooltip>
      </div>
      {!callEnded ? <p className={classes.hint}>{MESSAGES.duringCallHint}</p> : null}
      <p role="status" className={classes.message} data-tone={message.tone}>
        {message.text}
      </p>
    </section>
  );
}
