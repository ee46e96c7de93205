// The grid's rows as a spreadsheet workbook. Its writer is large, so it is fetched only when a
// workbook is asked for. Every cell is text: a member's name that starts with "=" stays a name.

export type WorkbookStage = 'loading' | 'writing' | 'packing';

export interface WorkbookProgress {
  stage: WorkbookStage;
  /** 0–1 over the whole job. */
  fraction: number;
}

const TEXT_FORMAT = '@';
const ROWS_PER_SLICE = 500;
const MIN_WIDTH = 10;
const MAX_WIDTH = 60;

/** A worksheet's name may not hold []:*?/\ nor exceed 31 characters. */
export function sheetName(label: string): string {
  const cleaned = label
    .replace(/[[\]:*?/\\]/g, ' ')
    .trim()
    .slice(0, 31);
  return cleaned === '' ? 'Sheet1' : cleaned;
}

/** Lets the page paint the progress between slices of a long write. */
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** The header row first, then one row of texts per grid row. */
export async function workbookBytes(
  table: readonly (readonly string[])[],
  label: string,
  onProgress: (progress: WorkbookProgress) => void = () => undefined,
): Promise<Uint8Array> {
  onProgress({ stage: 'loading', fraction: 0 });
  const exceljs = await import('exceljs');
  // The writer ships as a CommonJS bundle: its classes sit on the default export in a browser
  // build and on the namespace under Node.
  const { Workbook } =
    'Workbook' in exceljs ? exceljs : (exceljs as { default: typeof exceljs }).default;
  const [header = [], ...rows] = table;

  const workbook = new Workbook();
  workbook.created = new Date();
  const sheet = workbook.addWorksheet(sheetName(label), {
    views: [{ state: 'frozen', ySplit: 1 }],
  });
  sheet.columns = header.map((title, i) => {
    let longest = title.length;
    for (const row of rows) longest = Math.max(longest, (row[i] ?? '').length);
    return {
      header: title,
      width: Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, longest + 2)),
      style: { numFmt: TEXT_FORMAT },
    };
  });
  const head = sheet.getRow(1);
  head.font = { bold: true };
  head.eachCell((cell) => {
    cell.numFmt = TEXT_FORMAT;
  });

  for (let start = 0; start < rows.length; start += ROWS_PER_SLICE) {
    onProgress({ stage: 'writing', fraction: 0.1 + (0.8 * start) / rows.length });
    for (const texts of rows.slice(start, start + ROWS_PER_SLICE)) {
      // Each new cell takes its column's text format.
      sheet.addRow([...texts]);
    }
    await nextTask();
  }

  onProgress({ stage: 'packing', fraction: 0.9 });
  const buffer = await workbook.xlsx.writeBuffer({
    zip: { compression: 'DEFLATE', compressionOptions: { level: 1 } },
  });
  onProgress({ stage: 'packing', fraction: 1 });
  return new Uint8Array(buffer);
}
