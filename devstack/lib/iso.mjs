// @ts-check
// The profile form's reference lists at their real sizes: every country, every country's
// subdivisions and the languages with a two-letter code, read from Debian's iso-codes tables.
// Without those tables (a machine without the package) the small built-in lists stand in, so
// the stand-in still starts; the set-up installs the package.
import { readFileSync } from 'node:fs';
import { stableId as sid } from './util.mjs';

const ISO_DIR = '/usr/share/iso-codes/json';

const FALLBACK_COUNTRIES = [['US', 'United States'], ['CA', 'Canada'], ['MX', 'Mexico'], ['GB', 'United Kingdom'], ['IE', 'Ireland'], ['FR', 'France'], ['DE', 'Germany'], ['ES', 'Spain'], ['AU', 'Australia'], ['NZ', 'New Zealand']];
const FALLBACK_SUBDIVISIONS = {
  US: [['TX', 'Texas'], ['WA', 'Washington'], ['CA', 'California'], ['NY', 'New York'], ['FL', 'Florida']],
  CA: [['ON', 'Ontario'], ['QC', 'Quebec'], ['BC', 'British Columbia'], ['AB', 'Alberta']],
};
/** The organisation's own languages come first, in its order; `de-DE` is switched off. */
const ORG_LANGUAGES = [['en-US', 'English (United States)', true], ['es-US', 'Spanish (United States)', true], ['fr-CA', 'French (Canada)', true], ['de-DE', 'German', false], ['pt-BR', 'Portuguese (Brazil)', true]];

/**
 * One iso-codes table, or null when it is missing or unreadable.
 * @param {string} file
 * @param {string} key
 * @param {string} dir
 * @returns {Record<string, string>[] | null}
 */
function table(file, key, dir) {
  try {
    const rows = JSON.parse(readFileSync(`${dir}/${file}`, 'utf8'))[key];
    return Array.isArray(rows) ? rows : null;
  } catch {
    return null;
  }
}

const byName = (/** @type {{name: string}} */ a, /** @type {{name: string}} */ b) => a.name.localeCompare(b.name, 'en');

/**
 * @param {string} [dir] where the iso-codes JSON tables are (a test may point elsewhere)
 * @returns {{countries: {id: string, name: string, iso2: string}[],
 *   subdivisions: Map<string, {id: string, name: string, code: string}[]>,
 *   languages: {languageTag: string, englishName: string, isActive: boolean, sortOrder: number}[],
 *   fromIsoCodes: boolean}}
 */
export function referenceLists(dir = ISO_DIR) {
  const c1 = table('iso_3166-1.json', '3166-1', dir);
  const c2 = table('iso_3166-2.json', '3166-2', dir);
  const l2 = table('iso_639-2.json', '639-2', dir);
  const fromIsoCodes = Boolean(c1 && c2 && l2);

  const countryRows = fromIsoCodes
    ? /** @type {Record<string, string>[]} */ (c1).map((c) => [c.alpha_2, c.common_name || c.name])
    : FALLBACK_COUNTRIES;
  const countries = countryRows.map(([iso2, name]) => ({ id: sid(`country:${iso2}`), name, iso2 })).sort(byName);

  /** @type {Map<string, {id: string, name: string, code: string}[]>} */
  const subdivisions = new Map();
  const subRows = fromIsoCodes
    ? /** @type {Record<string, string>[]} */ (c2).map((s) => [s.code.slice(0, 2), s.code.slice(3), s.name])
    : Object.entries(FALLBACK_SUBDIVISIONS).flatMap(([iso2, rows]) => rows.map(([code, name]) => [iso2, code, name]));
  for (const [iso2, code, name] of subRows) {
    const countryId = sid(`country:${iso2}`);
    const list = subdivisions.get(countryId) ?? [];
    list.push({ id: sid(`sub:${iso2}:${code}`), name, code });
    subdivisions.set(countryId, list);
  }
  for (const list of subdivisions.values()) list.sort(byName);

  const own = ORG_LANGUAGES.map(([languageTag, englishName, isActive], i) => ({
    languageTag: String(languageTag), englishName: String(englishName), isActive: Boolean(isActive), sortOrder: i + 1,
  }));
  const general = fromIsoCodes
    ? /** @type {Record<string, string>[]} */ (l2)
        .filter((l) => l.alpha_2)
        // "Spanish; Castilian" reads as "Spanish" in a list.
        .map((l) => ({ languageTag: l.alpha_2, englishName: l.name.split(';')[0].trim(), isActive: true, sortOrder: 0 }))
        .sort((a, b) => a.englishName.localeCompare(b.englishName, 'en'))
        .map((l, i) => ({ ...l, sortOrder: 100 + i }))
    : [];
  return { countries, subdivisions, languages: [...own, ...general], fromIsoCodes };
}
