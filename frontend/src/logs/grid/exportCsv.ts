// The grid's rows as a CSV file that spreadsheets open safely and with accents intact.

import Papa from 'papaparse';

/**
 * A cell that a spreadsheet would read as a formula gets a leading apostrophe, so that it shows
 * as the text it is. The rule is literal: "-5" becomes "'-5" too. Telling a harmless number from
 * "-1+cmd|…" would take the very parsing the guard is there to avoid, and every exported value
 * is display text anyway, never a number meant for arithmetic.
 */
export function guardCell(value: string): string {
  return /^[=+\-@\t\r]/.test(value) ? `'${value}` : value;
}

const BOM = '\uFEFF';

/** The header row first, then one row of texts per grid row. */
export function csvText(table: readonly (readonly string[])[]): string {
  const guarded = table.map((row) => row.map(guardCell));
  return Papa.unparse(guarded, { newline: '\r\n', quotes: false, header: false });
}

/** UTF-8 with a byte-order mark, which spreadsheets need to read accented names correctly. */
export function csvBytes(table: readonly (readonly string[])[]): Uint8Array {
  return new TextEncoder().encode(BOM + csvText(table));
}
