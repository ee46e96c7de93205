// The My profile screen's data: the record the back end sends, the form built from it, the
// update sent back, the lists the selects offer, and the checks made before any call.

import { CACHE_KEYS } from '../shared/cache';
import { avatarBackground, initials } from '../shared/format';
import type { ProfileSummary } from '../session/types';

export interface MyProfile {
  userId: string;
  email: string;
  displayName: string;
  phoneE164: string;
  roles: string[];
  hasProfile: boolean;
  profileId: string;
  dateOfBirth: string;
  gender: string;
  profileImageUrl: string;
  addressLine1: string;
  addressLine2: string;
  city: string;
  postalCode: string;
  countryId: string;
  subdivisionId: string;
  primaryLanguageTag: string;
  secondaryLanguageTag: string;
  notificationsEnabled: boolean;
}

/** What the form edits; every field is the text as typed. */
export interface ProfileForm {
  displayName: string;
  phone: string;
  dateOfBirth: string;
  gender: string;
  addressLine1: string;
  addressLine2: string;
  city: string;
  postalCode: string;
  countryId: string;
  subdivisionId: string;
  primaryLanguageTag: string;
  secondaryLanguageTag: string;
  photoUrl: string;
}

/** What a save sends: the form's fields, with the phone under the back end's name. */
export type MyProfileUpdate = Omit<ProfileForm, 'phone' | 'photoUrl'> & { phoneE164: string };

export interface ListOption {
  value: string;
  label: string;
  /** Shown under the label and matched by the search, like an ISO code or a language tag. */
  description: string;
}

export const GENDER_OPTIONS: readonly ListOption[] = [
  { value: 'unspecified', label: 'Prefer not to say', description: '' },
  { value: 'male', label: 'Male', description: '' },
  { value: 'female', label: 'Female', description: '' },
  { value: 'non_binary', label: 'Non-binary', description: '' },
];

export const PROFILE_CACHE = {
  me: CACHE_KEYS.profile,
  countries: 'profile:countries',
  languages: 'profile:languages',
  subdivisions: (countryId: string) => `profile:subdivisions:${countryId}`,
} as const;
export const LIST_FRESH_MS = 30 * 60_000;

export const MAX_PHOTO_BYTES = 5_242_880;

export const MESSAGES = {
  badPhone: 'Enter a valid phone number in E.164 format, e.g. +15551234567.',
  saved: 'Profile saved.',
  notImage: 'Please choose an image file.',
  tooLarge: 'Image must be 5 MB or smaller.',
  unreadable: 'Could not read file',
  shortPassword: 'New password must be at least 8 characters.',
  passwordMismatch: 'New passwords do not match.',
  passwordChanged: 'Password changed.',
} as const;

function record(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** The back end's record, or null when the answer is not one. */
export function parseProfile(value: unknown): MyProfile | null {
  const p = record(value);
  if (!p) return null;
  return {
    userId: text(p.userId),
    email: text(p.email),
    displayName: text(p.displayName),
    phoneE164: text(p.phoneE164),
    roles: Array.isArray(p.roles) ? p.roles.filter((r): r is string => typeof r === 'string') : [],
    hasProfile: p.hasProfile === true,
    profileId: text(p.profileId),
    dateOfBirth: text(p.dateOfBirth),
    gender: text(p.gender),
    profileImageUrl: text(p.profileImageUrl),
    addressLine1: text(p.addressLine1),
    addressLine2: text(p.addressLine2),
    city: text(p.city),
    postalCode: text(p.postalCode),
    countryId: text(p.countryId),
    subdivisionId: text(p.subdivisionId),
    primaryLanguageTag: text(p.primaryLanguageTag),
    secondaryLanguageTag: text(p.secondaryLanguageTag),
    notificationsEnabled: p.notificationsEnabled === true,
  };
}

export function formFromProfile(p: MyProfile): ProfileForm {
  return {
    displayName: p.displayName,
    phone: p.phoneE164,
    dateOfBirth: p.dateOfBirth.slice(0, 10),
    gender: p.gender || 'unspecified',
    addressLine1: p.addressLine1,
    addressLine2: p.addressLine2,
    city: p.city,
    postalCode: p.postalCode,
    countryId: p.countryId,
    subdivisionId: p.subdivisionId,
    primaryLanguageTag: p.primaryLanguageTag,
    secondaryLanguageTag: p.secondaryLanguageTag,
    photoUrl: p.profileImageUrl,
  };
}

/** All twelve members, as typed: the back end decides what trimming each one needs. */
export function updateFromForm(f: ProfileForm): MyProfileUpdate {
  return {
    displayName: f.displayName,
    phoneE164: f.phone,
    dateOfBirth: f.dateOfBirth,
    gender: f.gender,
    addressLine1: f.addressLine1,
    addressLine2: f.addressLine2,
    city: f.city,
    postalCode: f.postalCode,
    countryId: f.countryId,
    subdivisionId: f.subdivisionId,
    primaryLanguageTag: f.primaryLanguageTag,
    secondaryLanguageTag: f.secondaryLanguageTag,
  };
}

export function summaryOf(p: MyProfile): ProfileSummary {
  return {
    photoUrl: p.profileImageUrl,
    displayName: p.displayName,
    primaryLanguageTag: p.primaryLanguageTag,
  };
}

function parseList(value: unknown, pick: (r: Record<string, unknown>) => ListOption | null) {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const out: ListOption[] = [];
  for (const item of value) {
    const r = record(item);
    const option = r ? pick(r) : null;
    // The select refuses duplicate values, so a repeated entry is dropped rather than crashing it.
    if (option && option.value !== '' && !seen.has(option.value)) {
      seen.add(option.value);
      out.push(option);
    }
  }
  return out;
}

export const countryOptions = (value: unknown) =>
  parseList(value, (r) => ({ value: text(r.id), label: text(r.name), description: text(r.iso2) }));

export const subdivisionOptions = (value: unknown) =>
  parseList(value, (r) => ({ value: text(r.id), label: text(r.name), description: text(r.code) }));

export const languageOptions = (value: unknown) =>
  parseList(value, (r) => ({ value: text(r.tag), label: text(r.name), description: text(r.tag) }));

/** The list, with the current value added (labelled by itself) when the list lacks it. */
export function withCurrent(options: readonly ListOption[], current: string): ListOption[] {
  if (current === '' || options.some((o) => o.value === current)) return [...options];
  return [...options, { value: current, label: current, description: '' }];
}

/** The refusal to show for a chosen file, or null when it may be uploaded. */
export function photoProblem(file: { type: string; size: number }): string | null {
  if (!file.type.startsWith('image/')) return MESSAGES.notImage;
  if (file.size > MAX_PHOTO_BYTES) return MESSAGES.tooLarge;
  return null;
}

/** A URL that differs from the last one, so the browser fetches the new picture. */
export function cacheBusted(url: string, nowMs: number): string {
  return `${url}${url.includes('?') ? '&' : '?'}t=${nowMs}`;
}

/** The placeholder's name source: the display name, else the e-mail, else "A". */
function nameSource(displayName: string, email: string): string {
  return displayName.trim() || email.trim() || 'A';
}

export function placeholderInitials(displayName: string, email: string): string {
  return initials(nameSource(displayName, email));
}

export function placeholderGradient(displayName: string, email: string): string {
  return avatarBackground(nameSource(displayName, email));
}
