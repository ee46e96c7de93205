// A select that opens into a search box and a list: the search matches the label, the description,
// the value and any keyword; arrow keys and Enter choose, Escape or a press outside close. The
// list opens above the button when the room below is short and there is room above.
import { IconCheck, IconChevronDown } from '@tabler/icons-react';
import { useEffect, useId, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { KeyboardEvent } from 'react';
import { MESSAGES } from './formRules';
import classes from './SearchableSelect.module.css';

export interface SelectOption {
  value: string;
  label: string;
  description?: string;
  keywords?: readonly string[];
  disabled?: boolean;
}

export interface SearchableSelectProps {
  id?: string;
  options: readonly SelectOption[];
  value: string;
  onChange(value: string): void;
  placeholder?: string | undefined;
  /** Shown when there are no options at all. */
  emptyText?: string;
  loading?: boolean;
  disabled?: boolean;
  'aria-labelledby'?: string;
  'aria-label'?: string;
}

/** Room the list needs below the button before it opens above instead. */
export const LIST_ROOM_PX = 260;

/** Marks an open list's elements, which the incident form's focus cycle leaves out. */
export const SELECT_LIST_ATTR = 'data-select-list';

export function matches(option: SelectOption, query: string): boolean {
  const needle = query.trim().toLowerCase();
  if (needle === '') return true;
  return [option.label, option.description ?? '', option.value, ...(option.keywords ?? [])].some(
    (text) => text.toLowerCase().includes(needle),
  );
}

export function SearchableSelect({
  id,
  options,
  value,
  onChange,
  placeholder = MESSAGES.selectPlaceholder,
  emptyText = MESSAGES.noOptions,
  loading = false,
  disabled = false,
  'aria-labelledby': labelledBy,
  'aria-label': ariaLabel,
}: SearchableSelectProps) {
  const listId = useId();
  const optionId = (i: number) => `${listId}-o${i}`;
  const [open, setOpen] = useState(false);
  const [above, setAbove] = useState(false);
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(-1);
  const rootRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);

  const shown = useMemo(() => options.filter((o) => matches(o, query)), [options, query]);
  const chosen = options.find((o) => o.value === value);

  const firstEnabled = (list: readonly SelectOption[], from: number, step: 1 | -1): number => {
    for (let i = from; i >= 0 && i < list.length; i += step) if (!list[i]?.disabled) return i;
    return -1;
  };

  const openList = () => {
    if (disabled) return;
    const rect = buttonRef.current?.getBoundingClientRect();
    if (rect) {
      const below = window.innerHeight - rect.bottom;
      setAbove(below < LIST_ROOM_PX && rect.top > LIST_ROOM_PX);
    }
    setQuery('');
    const at = options.findIndex((o) => o.value === value && !o.disabled);
    setActive(at >= 0 ? at : firstEnabled(options, 0, 1));
    setOpen(true);
  };

  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) buttonRef.current?.focus();
  };

  const pick = (option: SelectOption | undefined) => {
    if (!option || option.disabled) return;
    onChange(option.value);
    close(true);
  };

  useLayoutEffect(() => {
    if (open) searchRef.current?.focus();
  }, [open]);

  // A press anywhere outside closes the list.
  useEffect(() => {
    if (!open) return;
    const onPress = (event: PointerEvent | MouseEvent) => {
      if (event.target instanceof Node && rootRef.current?.contains(event.target)) return;
      setOpen(false);
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [open]);

  useEffect(() => {
    if (!open || active < 0) return;
    listRef.current?.querySelector('[data-active]')?.scrollIntoView({ block: 'nearest' });
  }, [open, active]);

  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    switch (event.key) {
      case 'ArrowDown': {
        event.preventDefault();
        const next = firstEnabled(shown, active + 1, 1);
        if (next >= 0) setActive(next);
        break;
      }
      case 'ArrowUp': {
        event.preventDefault();
        const next = firstEnabled(shown, active - 1, -1);
        if (next >= 0) setActive(next);
        break;
      }
      case 'Enter':
        event.preventDefault();
        pick(shown[active]);
        break;
      case 'Escape':
        event.preventDefault();
        event.stopPropagation();
        close(true);
        break;
      case 'Tab':
        // The list closes and the focus moves on from the button.
        close(false);
        break;
    }
  };

  const onButtonKey = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      openList();
    }
  };

  let emptyLine = '';
  if (shown.length === 0) {
    if (loading) emptyLine = MESSAGES.loading;
    else emptyLine = options.length === 0 ? emptyText : MESSAGES.noResults;
  }

  return (
    <div ref={rootRef} className={classes.root} data-searchable-select="">
      <button
        ref={buttonRef}
        id={id}
        type="button"
        className={classes.button}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-labelledby={labelledBy !== undefined && id ? `${labelledBy} ${id}` : labelledBy}
        aria-label={ariaLabel}
        disabled={disabled}
        data-select-trigger=""
        onClick={() => (open ? close(false) : openList())}
        onKeyDown={onButtonKey}
      >
        <span className={chosen ? classes.value : classes.placeholder}>
          {chosen ? chosen.label : placeholder}
        </span>
        <IconChevronDown size={16} aria-hidden className={classes.chevron} />
      </button>
      {open ? (
        <div
          className={classes.dropdown}
          data-side={above ? 'above' : 'below'}
          {...{ [SELECT_LIST_ATTR]: '' }}
        >
          <input
            ref={searchRef}
            className={classes.search}
            type="text"
            role="combobox"
            aria-expanded
            aria-controls={listId}
            aria-autocomplete="list"
            aria-activedescendant={active >= 0 && shown[active] ? optionId(active) : undefined}
            aria-label={MESSAGES.searchPlaceholder}
            placeholder={MESSAGES.searchPlaceholder}
            autoComplete="off"
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              const next = options.filter((o) => matches(o, e.target.value));
              setActive(firstEnabled(next, 0, 1));
            }}
            onKeyDown={onSearchKey}
          />
          <div ref={listRef} id={listId} role="listbox" className={classes.list}>
            {shown.map((option, i) => (
              // The keys are taken by the search box, which points at the highlighted option.
              // eslint-disable-next-line jsx-a11y/click-events-have-key-events
              <div
                key={option.value}
                id={optionId(i)}
                role="option"
                tabIndex={-1}
                aria-selected={option.value === value}
                aria-disabled={option.disabled || undefined}
                className={classes.option}
                data-active={i === active || undefined}
                data-disabled={option.disabled || undefined}
                onMouseMove={() => {
                  if (!option.disabled && i !== active) setActive(i);
                }}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => pick(option)}
              >
                <span className={classes.tick} aria-hidden>
                  {option.value === value ? <IconCheck size={14} /> : null}
                </span>
                <span className={classes.optionText}>
                  <span>{option.label}</span>
                  {option.description ? (
                    <span className={classes.description}>{option.description}</span>
                  ) : null}
                </span>
              </div>
            ))}
            {emptyLine ? <div className={classes.empty}>{emptyLine}</div> : null}
          </div>
        </div>
      ) : null}
    </div>
  );
}
