import { afterEach, describe, expect, it, vi } from 'vitest';
import { fake, transportKind } from '../test/fakeBackend';
import { saveExport, saveExportAs } from './saveExport';

vi.mock('./backend', () => import('../test/fakeBackend'));

const BYTES = new Uint8Array([0xef, 0xbb, 0xbf, 0x41, 0x2c, 0xc3, 0xab]);

afterEach(() => {
  fake.reset();
  vi.useRealTimers();
});

describe('saveExport', () => {
  it('downloads in a browser page and frees the address afterwards', async () => {
    vi.useFakeTimers();
    const create = vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:export');
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined);
    const clicked: HTMLAnchorElement[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      clicked.push(this);
    });

    expect(await saveExportAs('calls-2024-05-06.csv', 'csv', BYTES)).toEqual({
      outcome: 'saved',
      location: 'calls-2024-05-06.csv',
    });
    expect(clicked).toHaveLength(1);
    expect(clicked[0]!.download).toBe('calls-2024-05-06.csv');
    expect(clicked[0]!.href).toBe('blob:export');
    expect(clicked[0]!.isConnected).toBe(false);
    const blob = create.mock.calls[0]![0] as Blob;
    expect(blob.type).toBe('text/csv;charset=utf-8');
    expect(new Uint8Array(await blob.arrayBuffer())).toEqual(BYTES);

    expect(revoke).not.toHaveBeenCalled();
    vi.runAllTimers();
    expect(revoke).toHaveBeenCalledWith('blob:export');
  });

  it('asks the desktop window to save, in base64, and tells a cancel apart', async () => {
    transportKind.mockReturnValue('native' as 'bridge');
    fake.handle('SaveExportFile', '/home/jane/calls.xlsx');
    expect(await saveExportAs('calls.xlsx', 'xlsx', BYTES)).toEqual({
      outcome: 'saved',
      location: '/home/jane/calls.xlsx',
    });
    expect(fake.calls('SaveExportFile')).toEqual([
      ['calls.xlsx', 'xlsx', btoa('\xef\xbb\xbfA,\xc3\xab')],
    ]);

    fake.handle('SaveExportFile', '');
    expect(await saveExport('calls.xlsx', 'xlsx', BYTES)).toBe('cancelled');

    fake.fail('SaveExportFile', 'Permission denied');
    await expect(saveExport('calls.xlsx', 'xlsx', BYTES)).rejects.toThrow('Permission denied');
  });
});
