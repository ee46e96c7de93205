// A past call's incident report: read-only answers, or the form's controls while editing.
// Editing keeps the Tab key's focus within the card.
import '@mantine/core/styles/Alert.css';
import { Alert, Badge, Button, TextInput } from '@mantine/core';
import { useId, useRef } from 'react';
import type { KeyboardEvent } from 'react';
import type { IncidentFormField } from '../calls/records';
import { FieldControl } from './FieldControl';
import { answerOf, choiceKind, controlKind, type Answer, type Answers } from './formRules';
import { DETAIL } from './detailRules';
import { cycleFocus } from './cardFocus';
import classes from './CallDetail.module.css';

export interface SaveFailure {
  message: string;
  retryable: boolean;
}

export interface DetailFormCardProps {
  fields: readonly IncidentFormField[];
  answers: Answers;
  loading: boolean;
  loadError: string;
  editing: boolean;
  saving: boolean;
  savedNotice: boolean;
  hint: { text: string; tone: 'info' | 'error' };
  failure: SaveFailure | null;
  onEdit(): void;
  onCancel(): void;
  onSave(): void;
  onChange(fieldId: string, answer: Answer): void;
}

/** The value shown for an answer: chosen options by name (an unknown id as itself), or the text. */
export function answerText(field: IncidentFormField, answer: Answer): string {
  if (choiceKind(field) === 'none') return answer.text.trim() === '' ? '—' : answer.text;
  if (answer.optionIds.length === 0) return '—';
  const names = new Map(field.options.map((o) => [o.id, o.optionValue]));
  return answer.optionIds.map((id) => names.get(id) || id).join(', ');
}

export function DetailFormCard(props: DetailFormCardProps) {
  const { fields, answers, loading, loadError, editing, saving, savedNotice, hint, failure } =
    props;
  const uid = useId();
  const cardRef = useRef<HTMLElement>(null);
  const headingId = `${uid}-title`;

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (editing && cardRef.current) cycleFocus(event, cardRef.current);
  };

  const showFields = fields.length > 0 && !loadError;

  return (
    // While editing the card keeps the Tab key's focus cycle among its own controls.
    // eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions
    <section
      ref={cardRef}
      className={classes.accentCard}
      aria-labelledby={headingId}
      onKeyDown={onKeyDown}
      data-testid="detail-form-card"
    >
      <header className={classes.cardHead}>
        <h3 id={headingId} className={classes.cardTitle}>
          {DETAIL.formTitle}
        </h3>
        {loading ? (
          <Badge variant="light" color="gray" radius="xl" role="status">
            {DETAIL.loading}
          </Badge>
        ) : null}
        {savedNotice ? (
          <span role="status" className={classes.saved}>
            {DETAIL.saved}
          </span>
        ) : null}
        {editing ? (
          <>
            <Button variant="default" disabled={saving} onClick={props.onCancel}>
              {DETAIL.cancel}
            </Button>
            <Button disabled={saving} onClick={props.onSave}>
              {saving ? DETAIL.saving : DETAIL.saveChanges}
            </Button>
          </>
        ) : (
          <Button variant="light" disabled={!showFields} onClick={props.onEdit}>
            {DETAIL.edit}
          </Button>
        )}
      </header>

      {loadError ? (
        <p role="alert" className={classes.error}>
          {loadError}
        </p>
      ) : null}
      {!loading && !loadError && fields.length === 0 ? (
        <p className={classes.hint}>{DETAIL.noFields}</p>
      ) : null}

      {showFields ? (
        <dl className={classes.answers}>
          {fields.map((field) => {
            const base = `${uid}-${field.id}`;
            const descriptionId = field.description ? `${base}-d` : undefined;
            const answer = answerOf(answers, field.id);
            const grouped = editing && ['radio', 'cards'].includes(controlKind(field));
            const LabelTag = editing && !grouped ? 'label' : 'span';
            const value = answerText(field, answer);
            return [
              <dt key={`${field.id}-t`}>
                <LabelTag
                  id={`${base}-l`}
                  {...(LabelTag === 'label' ? { htmlFor: `${base}-c` } : {})}
                >
                  {field.label}
                </LabelTag>
                {descriptionId ? (
                  <span id={descriptionId} className={classes.description}>
                    {field.description}
                  </span>
                ) : null}
              </dt>,
              <dd key={`${field.id}-v`}>
                {!editing ? (
                  <span className={value === '—' ? classes.dim : undefined}>{value}</span>
                ) : controlKind(field) === 'file' ? (
                  <TextInput
                    id={`${base}-c`}
                    value={answer.text}
                    placeholder={field.placeholder || undefined}
                    aria-describedby={descriptionId}
                    disabled={saving}
                    onChange={(e) =>
                      props.onChange(field.id, { ...answer, text: e.currentTarget.value })
                    }
                  />
                ) : (
                  <FieldControl
                    field={field}
                    answer={answer}
                    onChange={(next) => props.onChange(field.id, next)}
                    controlId={`${base}-c`}
                    labelId={`${base}-l`}
                    descriptionId={descriptionId}
                    disabled={saving}
                  />
                )}
              </dd>,
            ];
          })}
        </dl>
      ) : null}

      {hint.text ? (
        <p role="status" className={hint.tone === 'error' ? classes.error : classes.hint}>
          {hint.text}
        </p>
      ) : null}
      {failure ? (
        <Alert color="red" variant="light" role="alert">
          {failure.message}
          {failure.retryable ? (
            <>
              {' '}
              <Button size="xs" variant="default" disabled={saving} onClick={props.onSave}>
                {saving ? DETAIL.retrying : DETAIL.retry}
              </Button>
            </>
          ) : null}
        </Alert>
      ) : null}
    </section>
  );
}
