// How the live-call screens name a member, place a call and name its incident type. One set of
// rules for the queue card, the pop-up, the member strip and the floating window.

import type { Assignment, CallContext } from './records';

/** Where the name shows: the queue card and the pop-up, or the member strip and call window. */
export type NameSpot = 'queue' | 'strip';

const FALLBACK: Record<NameSpot, string> = { queue: 'Incoming caller', strip: 'Member' };

/** The member's name: the context's names, else the assignment's, else a fallback. */
export function memberName(
  assignment: Pick<Assignment, 'memberName'> | null | undefined,
  context: CallContext | null | undefined,
  spot: NameSpot,
): string {
  const words = (assignment?.memberName ?? '').trim().split(/\s+/).filter(Boolean);
  const first = context?.memberFirstName.trim() || words[0] || '';
  const last = context?.memberLastName.trim() || words.slice(1).join(' ');
  const joined = [first, last].filter(Boolean).join(' ');
  if (joined) return joined;
  if (assignment?.memberName.trim()) return assignment.memberName.trim();
  if (spot === 'queue' && context?.memberEmail.trim()) return context.memberEmail.trim();
  return FALLBACK[spot];
}

/** The two regional-indicator symbols of a two-letter country code, or "". */
export function flagOf(iso2: string): string {
  const code = iso2.trim().toUpperCase();
  if (!/^[A-Z]{2}$/.test(code)) return '';
  return String.fromCodePoint(...[...code].map((c) => 0x1f1e6 + c.charCodeAt(0) - 65));
}

let regionNames: Intl.DisplayNames | null | undefined;

/** The English name of a two-letter country code, or "" when unknown. */
export function countryName(iso2: string): string {
  const code = iso2.trim().toUpperCase();
  if (!/^[A-Z]{2}$/.test(code)) return '';
  if (regionNames === undefined) {
    try {
      regionNames = new Intl.DisplayNames(['en'], { type: 'region', fallback: 'none' });
    } catch {
      regionNames = null;
    }
  }
  try {
    return regionNames?.of(code) ?? '';
  } catch {
    return '';
  }
}

export interface Place {
  /** Upper-cased two-letter code, or "". */
  code: string;
  flag: string;
  /** The English name, else the code. */
  country: string;
  /** City and state joined by " · ". */
  jurisdiction: string;
  /** The chip's text: country and jurisdiction joined by " · ". */
  chip: string;
  tooltip: string;
}

/** Where a call comes from, or null when the context says neither country nor place. */
export function placeOf(context: CallContext | null | undefined): Place | null {
  if (!context) return null;
  const raw = context.callCountryIso2.trim().toUpperCase();
  const code = /^[A-Z]{2}$/.test(raw) ? raw : '';
  const state = context.state.trim().toUpperCase() === 'OTHER' ? '' : context.state.trim();
  const jurisdiction = [context.city.trim(), state].filter(Boolean).join(' · ');
  const country = code ? countryName(code) || code : '';
  const chip = [country, jurisdiction].filter(Boolean).join(' · ');
  if (!chip) return null;
  return {
    code,
    flag: flagOf(code),
    country,
    jurisdiction,
    chip,
    tooltip: `This consult is in ${chip}`,
  };
}

/** The incident type to show: the confirmed one, else the member's own choice, else "". */
export function incidentTypeShown(context: CallContext | null | undefined): string {
  return context?.incidentTypeCode.trim() || context?.memberIncidentTypeCode.trim() || '';
}
