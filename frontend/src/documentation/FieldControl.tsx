// One incident form field's control, chosen by the field's type; every text shown (labels,
// options, file names) is rendered as text.
import '@mantine/core/styles/InlineInput.css';
import '@mantine/core/styles/Checkbox.css';
import '@mantine/core/styles/Radio.css';
import { Checkbox, Radio, TextInput, Textarea } from '@mantine/core';
import type { IncidentFormField } from '../calls/records';
import { MESSAGES, activeOptions, choose, controlKind, inputType, type Answer } from './formRules';
import { SearchableSelect } from './SearchableSelect';
import classes from './IncidentForm.module.css';

export interface FieldControlProps {
  field: IncidentFormField;
  answer: Answer;
  onChange(answer: Answer): void;
  /** The control's id, which the field's label points at. */
  controlId: string;
  labelId: string;
  /** The description's id, or undefined without one. */
  descriptionId: string | undefined;
  disabled: boolean;
}

export function FieldControl({
  field,
  answer,
  onChange,
  controlId,
  labelId,
  descriptionId,
  disabled,
}: FieldControlProps) {
  const kind = controlKind(field);
  const placeholder = field.placeholder || undefined;
  const setText = (text: string) => onChange({ ...answer, text });
  const pick = (optionId: string) => onChange(choose(field, answer, optionId));

  if (kind === 'textarea') {
    return (
      <Textarea
        id={controlId}
        value={answer.text}
        placeholder={placeholder}
        aria-describedby={descriptionId}
        aria-required={field.isRequired || undefined}
        autosize
        minRows={3}
        maxRows={10}
        disabled={disabled}
        onChange={(e) => setText(e.currentTarget.value)}
      />
    );
  }

  if (kind === 'file') {
    // Only the chosen file's name is recorded; the file itself stays on this computer.
    return (
      <div className={classes.file}>
        <input
          id={controlId}
          type="file"
          className={classes.fileInput}
          aria-describedby={descriptionId}
          aria-required={field.isRequired || undefined}
          disabled={disabled}
          onChange={(e) => setText(e.currentTarget.files?.[0]?.name ?? '')}
        />
        {answer.text ? (
          <span className={classes.fileName}>
            {MESSAGES.selected}
            {answer.text}
          </span>
        ) : null}
      </div>
    );
  }

  if (kind === 'input') {
    return (
      <TextInput
        id={controlId}
        type={inputType(field.typeCode)}
        value={answer.text}
        placeholder={placeholder}
        aria-describedby={descriptionId}
        aria-required={field.isRequired || undefined}
        disabled={disabled}
        onChange={(e) => setText(e.currentTarget.value)}
      />
    );
  }

  const options = activeOptions(field);
  if (options.length === 0) {
    return <span className={classes.hint}>{MESSAGES.noOptions}</span>;
  }

  if (kind === 'select') {
    return (
      <SearchableSelect
        id={controlId}
        aria-labelledby={labelId}
        options={options.map((o) => ({
          value: o.id,
          label: o.optionValue || o.optionKey,
          keywords: [o.optionKey, o.optionValue],
        }))}
        value={answer.optionIds[0] ?? ''}
        placeholder={placeholder}
        disabled={disabled}
        onChange={pick}
      />
    );
  }

  if (kind === 'radio') {
    return (
      <div
        id={controlId}
        role="radiogroup"
        aria-labelledby={labelId}
        aria-describedby={descriptionId}
        aria-required={field.isRequired || undefined}
        className={classes.radios}
      >
        {options.map((o) => (
          <Radio
            key={o.id}
            name={`radio-${field.id}`}
            value={o.id}
            label={o.optionValue || o.optionKey}
            checked={answer.optionIds.includes(o.id)}
            disabled={disabled}
            onChange={() => pick(o.id)}
          />
        ))}
      </div>
    );
  }

  return (
    <div
      id={controlId}
      role="group"
      aria-labelledby={labelId}
      aria-describedby={descriptionId}
      className={classes.cards}
    >
      {options.map((o) => {
        const checked = answer.optionIds.includes(o.id);
        return (
          <div key={o.id} className={classes.optionCard} data-checked={checked || undefined}>
            <Checkbox
              label={o.optionValue || o.optionKey}
              checked={checked}
              disabled={disabled}
              onChange={() => pick(o.id)}
            />
          </div>
        );
      })}
    </div>
  );
}
