// Copying and exporting what the grid shows: the rows that pass the filters, in the grid's
// order, across all pages; the data columns' texts with their headers first.

import { useCallback, useRef, useState } from 'react';
import { classifyAndReport } from '../../shared/report';
import { saveExportAs, type ExportKind } from '../../shared/saveExport';
import { useToast } from '../../toast/ToastProvider';
import { rowsPhrase } from './counts';
import { csvBytes } from './exportCsv';
import { workbookBytes, type WorkbookProgress } from './exportWorkbook';
import type { LogColumn } from './types';

const two = (n: number) => String(n).padStart(2, '0');

/** "<base>-YYYY-MM-DD.<ext>" on the local calendar. */
export function exportFileName(base: string, kind: ExportKind, now: Date = new Date()): string {
  const day = `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
  return `${base}-${day}.${kind}`;
}

/** The header row, then each row's column texts. */
export function exportTable<Row>(
  rows: readonly Row[],
  columns: readonly LogColumn<Row>[],
): string[][] {
  return [columns.map((c) => c.header), ...rows.map((row) => columns.map((c) => c.text(row)))];
}

export interface ExportState {
  kind: ExportKind;
  progress: WorkbookProgress | null;
}

export interface GridExport {
  /** The export under way, if any; a second one waits for it to finish. */
  running: ExportState | null;
  exportRows(kind: ExportKind): Promise<void>;
}

export function useGridExport<Row>(
  label: string,
  exportName: string,
  /** Read when the export starts, so it takes the filters and order of that moment. */
  current: () => { rows: readonly Row[]; columns: readonly LogColumn<Row>[] },
): GridExport {
  const toast = useToast();
  const [running, setRunning] = useState<ExportState | null>(null);
  const busy = useRef(false);

  const exportRows = useCallback(
    async (kind: ExportKind) => {
      if (busy.current) return;
      busy.current = true;
      setRunning({ kind, progress: null });
      try {
        const { rows, columns } = current();
        const table = exportTable(rows, columns);
        let bytes: Uint8Array;
        if (kind === 'csv') {
          bytes = csvBytes(table);
        } else {
          bytes = await workbookBytes(table, label, (progress) => setRunning({ kind, progress }));
        }
        const saved = await saveExportAs(exportFileName(exportName, kind), kind, bytes);
        if (saved.outcome === 'saved') {
          toast(`Exported ${rowsPhrase(rows.length)} to ${saved.location}`, 'success');
        }
      } catch (err) {
        const { message } = classifyAndReport(err, {
          what: 'the export',
          where: 'logs.export',
          operation: 'save',
        });
        toast(message, 'error');
      } finally {
        busy.current = false;
        setRunning(null);
      }
    },
    [current, exportName, label, toast],
  );

  return { running, exportRows };
}
