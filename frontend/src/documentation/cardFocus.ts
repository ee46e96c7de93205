// Moving the focus with Tab inside a form card, and what the cards load for a call.

import type { KeyboardEvent } from 'react';
import { readCallContext } from '../calls/records';
import { call } from '../shared/backend';
import { SELECT_LIST_ATTR } from './SearchableSelect';

const FOCUSABLE = 'button, input, textarea, select, [href], [tabindex]:not([tabindex="-1"])';

/** The controls the Tab key cycles through: enabled ones, one stop per radio group. */
export function cycleStops(root: HTMLElement): HTMLElement[] {
  const all = [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) =>
      !el.closest(`[${SELECT_LIST_ATTR}]`) &&
      !(el as HTMLInputElement).disabled &&
      !(el instanceof HTMLInputElement && el.type === 'hidden') &&
      el.tabIndex >= 0,
  );
  const groups = new Map<string, HTMLInputElement[]>();
  for (const el of all) {
    if (el instanceof HTMLInputElement && el.type === 'radio' && el.name) {
      groups.set(el.name, [...(groups.get(el.name) ?? []), el]);
    }
  }
  return all.filter((el) => {
    if (!(el instanceof HTMLInputElement && el.type === 'radio' && el.name)) return true;
    const group = groups.get(el.name) ?? [];
    const stop = group.find((r) => r.checked) ?? group[0];
    return stop === el;
  });
}

/**
 * Tab and Shift+Tab cycle through the card's controls, wrapping at both ends; an open searchable
 * select's own elements count as its button.
 */
export function cycleFocus(event: KeyboardEvent<HTMLElement>, card: HTMLElement): void {
  if (event.key !== 'Tab' || event.defaultPrevented) return;
  const stops = cycleStops(card);
  if (stops.length === 0) return;
  let from = document.activeElement;
  const list = from?.closest(`[${SELECT_LIST_ATTR}]`);
  if (list) from = list.parentElement?.querySelector('[data-select-trigger]') ?? from;
  let at = stops.findIndex((el) => el === from);
  if (at < 0 && from instanceof HTMLInputElement && from.type === 'radio') {
    at = stops.findIndex((el) => el instanceof HTMLInputElement && el.name === from.name);
  }
  const next = event.shiftKey
    ? stops[at <= 0 ? stops.length - 1 : at - 1]
    : stops[at < 0 || at >= stops.length - 1 ? 0 : at + 1];
  event.preventDefault();
  next?.focus();
}

/** The call's country code, upper-cased; "" when there is no call or it cannot be read. */
export async function loadCountry(callId: string): Promise<string> {
  if (!callId) return '';
  try {
    return (readCallContext(await call<unknown>('GetCallContext', callId))?.callCountryIso2 ?? '')
      .trim()
      .toUpperCase();
  } catch {
    return '';
  }
}
