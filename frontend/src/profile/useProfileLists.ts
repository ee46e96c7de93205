// The lists the profile form offers: countries and languages once, and the regions of the chosen
// country whenever it changes. A list that fails to load stays as it was known.
import { useEffect, useState } from 'react';
import { call } from '../shared/backend';
import { frontCache } from '../shared/cache';
import {
  LIST_FRESH_MS,
  PROFILE_CACHE,
  countryOptions,
  languageOptions,
  subdivisionOptions,
  type ListOption,
} from './model';

export type RegionsState = 'none' | 'loading' | 'loaded' | 'failed';

function cachedList(key: string, parse: (v: unknown) => ListOption[]): ListOption[] | null {
  const value = frontCache().read<unknown>(key);
  return value === undefined ? null : parse(value);
}

export function useStaticLists() {
  const [countries, setCountries] = useState<ListOption[]>(
    () => cachedList(PROFILE_CACHE.countries, countryOptions) ?? [],
  );
  const [languages, setLanguages] = useState<ListOption[]>(
    () => cachedList(PROFILE_CACHE.languages, languageOptions) ?? [],
  );
  // Set only when the load failed and the cache had nothing: the field then says so.
  const [countriesFailed, setCountriesFailed] = useState(false);
  useEffect(() => {
    let live = true;
    const hadCountries = cachedList(PROFILE_CACHE.countries, countryOptions) !== null;
    frontCache()
      .load(PROFILE_CACHE.countries, LIST_FRESH_MS, () => call<unknown>('ListCountriesLite'))
      .then((v) => live && setCountries(countryOptions(v)))
      .catch(() => live && !hadCountries && setCountriesFailed(true));
    frontCache()
      .load(PROFILE_CACHE.languages, LIST_FRESH_MS, () => call<unknown>('ListLanguagesLite'))
      .then((v) => live && setLanguages(languageOptions(v)))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);
  return { countries, countriesFailed, languages };
}

interface Regions {
  country: string;
  list: ListOption[];
  state: RegionsState;
}

/** What is known of a country's regions before its load settles: the cache, else nothing yet. */
function regionsAtStart(countryId: string): Regions {
  if (countryId === '') return { country: '', list: [], state: 'none' };
  const cached = cachedList(PROFILE_CACHE.subdivisions(countryId), subdivisionOptions);
  return { country: countryId, list: cached ?? [], state: cached ? 'loaded' : 'loading' };
}

export function useRegions(countryId: string): Regions {
  const [settled, setSettled] = useState<Regions | null>(null);
  useEffect(() => {
    if (countryId === '') return;
    let live = true;
    const start = regionsAtStart(countryId);
    frontCache()
      .load(PROFILE_CACHE.subdivisions(countryId), LIST_FRESH_MS, () =>
        call<unknown>('ListSubdivisionsLite', countryId),
      )
      .then((v) => {
        if (live) setSettled({ country: countryId, list: subdivisionOptions(v), state: 'loaded' });
      })
      .catch(() => {
        // Keep what the cache gave; without it the field says the list is unavailable, not empty.
        if (live) setSettled(start.state === 'loaded' ? start : { ...start, state: 'failed' });
      });
    return () => {
      live = false;
    };
  }, [countryId]);
  // Answers for an earlier country are never shown for this one.
  return settled && settled.country === countryId ? settled : regionsAtStart(countryId);
}
