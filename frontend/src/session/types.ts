// Records the back end hands to the session screens.

export interface AppVersion {
  version: string;
  channel: string;
  display: string;
  commit: string;
  isDev: boolean;
}

export interface Defaults {
  gatewayUrl: string;
  commsUrl: string;
  attorneyId: string;
  jwt: string;
  queueId: string;
  queueRole: string;
  queueWeight: number;
  status: string;
}

export interface LoginResult {
  accessToken: string;
  refreshToken: string;
  attorneyId: string;
  roles: string[];
  otherSessionsRevoked: boolean;
}

export interface CreatePasswordResult {
  alreadyHadOne: boolean;
}

export interface CallsStatus {
  canTakeCalls: boolean;
  reason: string;
  message: string;
}

export interface SessionStatus {
  status: string;
  reason: string;
}

export interface JurisdictionStatus {
  known: boolean;
  assigned: boolean;
  count: number;
}

export interface VoiceCredentials {
  applicationId?: string;
  user?: string;
  jwt?: string;
  noAttorneyProfile?: boolean;
}

/** What the avatar, the greeting and the caption language need of the profile. */
export interface ProfileSummary {
  photoUrl: string;
  displayName: string;
  primaryLanguageTag: string;
}

export type LockReason = 'elsewhere' | 'ended' | null;

export function asRecord(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null;
}

export const str = (value: unknown): string => (typeof value === 'string' ? value : '');

/** A login answer with both tokens, or null. */
export function loginResult(value: unknown): LoginResult | null {
  const r = asRecord(value);
  if (!r || str(r.accessToken) === '' || str(r.refreshToken) === '') return null;
  return {
    accessToken: str(r.accessToken),
    refreshToken: str(r.refreshToken),
    attorneyId: str(r.attorneyId),
    roles: Array.isArray(r.roles) ? r.roles.filter((x): x is string => typeof x === 'string') : [],
    otherSessionsRevoked: r.otherSessionsRevoked === true,
  };
}
