// Work done once per sign-in, after verification: the profile summary (shown from the cache at
// start when present), the incident-form warm-up and the organisation name.

import { useCallback, useEffect, useRef, useState } from 'react';
import { call } from '../shared/backend';
import { CACHE_KEYS, PROFILE_FRESH_MS, frontCache } from '../shared/cache';
import { callOptional, mayCall } from '../shared/optional';
import { asRecord, str, type ProfileSummary } from './types';

const ORG_NAME_ATTEMPTS = 5;
const ORG_NAME_RETRY_MS = 1000;

export function profileSummary(value: unknown): ProfileSummary | null {
  const p = asRecord(value);
  if (!p) return null;
  return {
    photoUrl: str(p.profileImageUrl),
    displayName: str(p.displayName),
    primaryLanguageTag: str(p.primaryLanguageTag),
  };
}

/**
 * `signInEpoch` changes with every sign-in (and restored session); answers for an older one are
 * dropped. `forget` clears what was learnt and stops a pending retry (sign-out).
 */
export function useAfterSignIn(verified: boolean, signInEpoch: number) {
  const [profile, setProfile] = useState<ProfileSummary | null>(() =>
    profileSummary(frontCache().read(CACHE_KEYS.profile)),
  );
  const [orgName, setOrgName] = useState('');
  const doneForEpoch = useRef(-1);
  const currentEpoch = useRef(signInEpoch);
  const stopRetry = useRef<() => void>(() => undefined);
  useEffect(() => {
    currentEpoch.current = signInEpoch;
  }, [signInEpoch]);

  useEffect(() => {
    if (!verified || doneForEpoch.current === signInEpoch) return;
    doneForEpoch.current = signInEpoch;
    const epoch = signInEpoch;
    const stillCurrent = () => currentEpoch.current === epoch;
    frontCache()
      .load(CACHE_KEYS.profile, PROFILE_FRESH_MS, () => call<unknown>('GetMyProfile'))
      .then((p) => {
        const summary = profileSummary(p);
        if (stillCurrent() && summary) setProfile(summary);
      })
      .catch(() => undefined)
      .finally(() => call('ListIncidentFormFields', '').catch(() => undefined));
    let attempts = 0;
    let timer = 0;
    const retry = () => {
      if (attempts < ORG_NAME_ATTEMPTS && stillCurrent() && mayCall('OrgName')) {
        timer = window.setTimeout(ask, ORG_NAME_RETRY_MS);
      }
    };
    const ask = () => {
      attempts++;
      callOptional<unknown>('OrgName').then((name) => {
        if (!stillCurrent()) return;
        if (typeof name === 'string' && name.trim() !== '') setOrgName(name.trim());
        else retry();
      }, retry);
    };
    ask();
    stopRetry.current = () => window.clearTimeout(timer);
  }, [verified, signInEpoch]);

  const forget = useCallback(() => {
    stopRetry.current();
    setProfile(null);
    setOrgName('');
  }, []);

  return { profile, setProfile, orgName, forget };
}
