import ExcelJS from 'exceljs';
import { describe, expect, it } from 'vitest';
import { sheetName, workbookBytes, type WorkbookProgress } from './exportWorkbook';

describe('workbookBytes', () => {
  it('writes every cell as text, with a bold, frozen header and widths that fit', async () => {
    const table = [
      ['Member Name', 'Wait'],
      ['=HYPERLINK("http://evil.test","x")', '-5'],
      ['Zoë Ünal', '1m 5s'],
    ];
    const seen: WorkbookProgress[] = [];
    const bytes = await workbookBytes(table, 'My Calls', (p) => seen.push(p));
    expect(seen.at(-1)).toEqual({ stage: 'packing', fraction: 1 });

    const workbook = new ExcelJS.Workbook();
    await workbook.xlsx.load(bytes.buffer as ArrayBuffer);
    const sheet = workbook.getWorksheet('My Calls')!;
    expect(sheet.getRow(1).getCell(1).font?.bold).toBe(true);
    expect(sheet.views[0]).toMatchObject({ state: 'frozen', ySplit: 1 });
    expect(sheet.getColumn(1).width).toBeGreaterThanOrEqual(
      '=HYPERLINK("http://evil.test","x")'.length,
    );

    const values = table.flatMap((row, r) =>
      row.map((_, c) => {
        const cell = sheet.getRow(r + 1).getCell(c + 1);
        expect(cell.type).toBe(ExcelJS.ValueType.String);
        expect(cell.numFmt).toBe('@');
        return cell.value;
      }),
    );
    expect(values).toEqual(table.flat());
  });

  it('names the sheet within the format rules', () => {
    expect(sheetName('Calls: 1/2 [x]?')).toBe('Calls  1 2  x');
    expect(sheetName('A'.repeat(40))).toHaveLength(31);
    expect(sheetName('*')).toBe('Sheet1');
  });
});
