// The call detail page's rules, free of React: how the member is named, how recordings are
// labelled and which of them may play, and where the incident happened.

import { isPlayableMediaUrl } from '../shared/links';
import type { CallHistoryRow } from './callHistoryRow';

export const DETAIL = {
  back: '← Back to My Calls',
  loading: 'Loading…',
  noMember: 'No member details',
  confirmedType: 'Confirmed Incident Type',
  uncategorized: 'Uncategorized',
  formTitle: 'Incident form',
  noFields: 'No incident form fields are configured.',
  edit: 'Edit form',
  cancel: 'Cancel',
  saveChanges: 'Save changes',
  saving: 'Saving…',
  saved: '✓ Saved',
  retry: 'Retry',
  retrying: 'Retrying…',
  notLinked: 'This call is not linked to a case yet, so the form cannot be saved.',
  recordings: 'Recordings',
  noRecordings: 'No recordings available for this call.',
  expand: 'Expand',
  expandTip: 'Open in a larger viewer',
  close: 'Close',
  location: 'Incident location',
  datetime: 'Datetime',
  geolocation: 'Geolocation',
  openExact: 'Open map (exact location)',
  memberLocation: 'Member location',
  googleMaps: 'Open in Google Maps ↗',
  areaHint: 'Exact location not shared — showing area',
  openMap: 'Open map',
} as const;

export const SAVED_NOTICE_MS = 2800;
export const CASE_FORM_FRESH_MS = 30 * 1000;
export const DETAIL_FIELDS_FRESH_MS = 5 * 60 * 1000;

export const detailFieldsCacheKey = (country: string): string =>
  `incidentFields:v1:${country || '-'}`;
export const caseFormCacheKey = (caseId: string): string => `caseForm:${caseId}:v2`;

type Person = Pick<CallHistoryRow, 'memberFirstName' | 'memberLastName' | 'memberEmail'>;

export function avatarLetters(row: Person): string {
  const first = Array.from(row.memberFirstName.trim())[0] ?? '';
  const last = Array.from(row.memberLastName.trim())[0] ?? '';
  const letters = (first + last).toUpperCase();
  if (letters) return letters;
  return (Array.from(row.memberEmail.trim())[0] ?? '?').toUpperCase();
}

export function memberTitle(row: Person): string {
  const name = [row.memberFirstName.trim(), row.memberLastName.trim()].filter(Boolean).join(' ');
  return name || row.memberEmail.trim() || '—';
}

export function contactLine(row: Pick<CallHistoryRow, 'memberEmail' | 'memberPhone'>): string {
  const parts = [row.memberEmail.trim(), row.memberPhone.trim()].filter(Boolean);
  return parts.length > 0 ? parts.join('  ·  ') : DETAIL.noMember;
}

export function recordingLabel(index: number): string {
  if (index === 0) return 'Member recording';
  if (index === 1) return 'LFR recording';
  return `Recording ${index + 1}`;
}

/** Recordings play inside the app only from https, or from plain http on this computer. */
export const isPlayableUrl = isPlayableMediaUrl;

export interface Coordinates {
  lat: number;
  lng: number;
}

export function coordinatesOf(
  row: Pick<CallHistoryRow, 'memberLat' | 'memberLng'>,
): Coordinates | null {
  const { memberLat: lat, memberLng: lng } = row;
  if (lat === null || lng === null) return null;
  if (Math.abs(lat) > 90 || Math.abs(lng) > 180) return null;
  return { lat, lng };
}

export const coordinatesText = ({ lat, lng }: Coordinates): string =>
  `${lat.toFixed(6)}, ${lng.toFixed(6)}`;

const MAP_SPAN = 0.008;

/** The public embed page of the map, centred on the point with a marker. */
export function mapEmbedUrl({ lat, lng }: Coordinates): string {
  const box = [lng - MAP_SPAN, lat - MAP_SPAN, lng + MAP_SPAN, lat + MAP_SPAN]
    .map((n) => n.toFixed(6))
    .join(',');
  const query = new URLSearchParams({
    bbox: box,
    layer: 'mapnik',
    marker: `${lat.toFixed(6)},${lng.toFixed(6)}`,
  });
  return `https://www.openstreetmap.org/export/embed.html?${query.toString()}`;
}

export function mapSearchUrl(query: string): string {
  return `https://www.google.com/maps/search/?${new URLSearchParams({ api: '1', query }).toString()}`;
}

export const pointSearchUrl = ({ lat, lng }: Coordinates): string => mapSearchUrl(`${lat},${lng}`);

/** The member's area, city and state joined by ", "; a state "OTHER" counts as none. */
export function areaOf(row: Pick<CallHistoryRow, 'city' | 'state'>): string {
  const state = row.state.trim().toUpperCase() === 'OTHER' ? '' : row.state.trim();
  return [row.city.trim(), state].filter(Boolean).join(', ');
}
