// Establishment: hands the session the front end holds to the back end, learns which attorney it
// acts for and whether it may take calls.

import { call } from '../shared/backend';
import { callOptional } from '../shared/optional';
import { isUuid } from '../shared/validate';
import { asRecord, str, type CallsStatus, type VoiceCredentials } from './types';

export interface EstablishInputs {
  gatewayUrl: string;
  accessToken: string;
  refreshToken: string;
  attorneyId: string;
  voiceIdentity: string;
}

export type EstablishOutcome =
  | { kind: 'attorney-changed'; attorneyId: string }
  | { kind: 'verified'; voice: { token: string; identity: string } | null }
  | { kind: 'failed'; error: unknown; verified: boolean }
  | { kind: 'dropped' };

export interface EstablishHooks {
  /** False once the inputs have changed; the run then stops and applies nothing. */
  isCurrent(): boolean;
  /** Step 5: the session may be used. */
  onVerified(status: CallsStatus): void;
}

export const NO_ATTORNEY = 'Could not tell which attorney this session belongs to.';

const CAN_TAKE_CALLS: CallsStatus = { canTakeCalls: true, reason: '', message: '' };

function callsStatus(value: unknown): CallsStatus {
  const r = asRecord(value);
  if (!r || typeof r.canTakeCalls !== 'boolean') return CAN_TAKE_CALLS;
  return { canTakeCalls: r.canTakeCalls, reason: str(r.reason), message: str(r.message) };
}

export async function establish(
  inputs: EstablishInputs,
  hooks: EstablishHooks,
): Promise<EstablishOutcome> {
  let verified = false;
  try {
    await call('SetGatewayURL', inputs.gatewayUrl);
    await call('SetTokens', inputs.accessToken, inputs.refreshToken);
    if (!hooks.isCurrent()) return { kind: 'dropped' };

    let lookupError: unknown = null;
    let sessionId = '';
    try {
      sessionId = str(await call<unknown>('SessionAttorneyID')).trim();
    } catch (err) {
      lookupError = err;
    }
    if (!hooks.isCurrent()) return { kind: 'dropped' };
    const attorneyId = isUuid(sessionId)
      ? sessionId
      : isUuid(inputs.attorneyId)
        ? inputs.attorneyId.trim()
        : '';
    if (attorneyId === '') throw lookupError ?? new Error(NO_ATTORNEY);
    if (attorneyId !== inputs.attorneyId) return { kind: 'attorney-changed', attorneyId };

    await call('SetSession', inputs.accessToken, attorneyId, inputs.gatewayUrl);
    let status = CAN_TAKE_CALLS;
    try {
      status = callsStatus(await call<unknown>('CallsStatus'));
    } catch {
      // A failed status is taken as permission to take calls.
    }
    if (!hooks.isCurrent()) return { kind: 'dropped' };
    hooks.onVerified(status);
    verified = true;

    // The voice credentials come from a later part of the back end; until it offers them there
    // is simply no voice line.
    let voice: unknown;
    try {
      voice = await callOptional<unknown>('GetVonageClientCredentials', {
        user: inputs.voiceIdentity,
        ttlSeconds: 3600,
      });
    } catch {
      voice = await call<unknown>('GetVonageClientCredentials', 3600);
    }
    if (!hooks.isCurrent()) return { kind: 'dropped' };
    const creds = (asRecord(voice) ?? {}) as VoiceCredentials;
    if (creds.noAttorneyProfile === true || !creds.jwt) return { kind: 'verified', voice: null };
    return {
      kind: 'verified',
      voice: { token: creds.jwt, identity: creds.user || inputs.voiceIdentity },
    };
  } catch (error) {
    if (!hooks.isCurrent()) return { kind: 'dropped' };
    return { kind: 'failed', error, verified };
  }
}
