import { describe, expect, it } from 'vitest';
import { csvBytes, csvText, guardCell } from './exportCsv';

describe('guardCell', () => {
  it.each([
    ['=HYPERLINK("http://x")', `'=HYPERLINK("http://x")`],
    ['+1 555 0100', "'+1 555 0100"],
    // Literal on purpose: a leading minus is guarded even on a plain number.
    ['-5', "'-5"],
    ['@SUM(A1)', "'@SUM(A1)"],
    ['\tcmd', "'\tcmd"],
    ['\rcmd', "'\rcmd"],
    ['Jane = Doe', 'Jane = Doe'],
    ['5-3', '5-3'],
    [' =1', ' =1'],
    ['', ''],
    ["'quoted", "'quoted"],
  ])('%j → %j', (value, guarded) => {
    expect(guardCell(value)).toBe(guarded);
  });
});

describe('csv', () => {
  it('quotes what needs quoting, guards every cell including the header, and starts with a BOM', () => {
    const table = [
      ['Member Name', '=Total'],
      ['Zoë, "Z" Ünal', '-3'],
      ['Line\nbreak', 'plain'],
    ];
    expect(csvText(table)).toBe(
      `Member Name,'=Total\r\n"Zoë, ""Z"" Ünal",'-3\r\n"Line\nbreak",plain`,
    );
    const bytes = csvBytes(table);
    expect([...bytes.slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    expect(new TextDecoder().decode(bytes)).toContain('Zoë');
  });
});
