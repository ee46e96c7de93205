// Saving an exported file where the user wants it. The desktop window asks the back end, which
// shows the system's save dialog and writes the file; a browser page downloads it.

import { UNREADABLE, call, transportKind } from './backend';

export type ExportKind = 'csv' | 'xlsx';

export type SaveOutcome = { outcome: 'saved'; location: string } | { outcome: 'cancelled' };

const MIME: Record<ExportKind, string> = {
  csv: 'text/csv;charset=utf-8',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
};

/** How long a download's address outlives its click; revoked at once, a download can fail. */
const REVOKE_AFTER_MS = 1000;

function base64(bytes: Uint8Array): string {
  let binary = '';
  const CHUNK = 0x8000;
  for (let at = 0; at < bytes.length; at += CHUNK) {
    binary += String.fromCharCode(...bytes.subarray(at, at + CHUNK));
  }
  return btoa(binary);
}

function download(fileName: string, kind: ExportKind, bytes: Uint8Array): void {
  const url = URL.createObjectURL(new Blob([bytes.slice()], { type: MIME[kind] }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.hidden = true;
  document.body.append(link);
  try {
    link.click();
  } finally {
    link.remove();
    window.setTimeout(() => URL.revokeObjectURL(url), REVOKE_AFTER_MS);
  }
}

/**
 * Saves `bytes` as `fileName` (the name offered; the user may pick another in the desktop
 * window). Tells where the file went: the path chosen, or the name downloaded.
 */
export async function saveExportAs(
  fileName: string,
  kind: ExportKind,
  bytes: Uint8Array,
): Promise<SaveOutcome> {
  if (transportKind() === 'bridge') {
    download(fileName, kind, bytes);
    return { outcome: 'saved', location: fileName };
  }
  const path = await call<unknown>('SaveExportFile', fileName, kind, base64(bytes));
  if (typeof path !== 'string') throw new Error(UNREADABLE);
  return path === '' ? { outcome: 'cancelled' } : { outcome: 'saved', location: path };
}

export async function saveExport(
  fileName: string,
  kind: ExportKind,
  bytes: Uint8Array,
): Promise<'saved' | 'cancelled'> {
  return (await saveExportAs(fileName, kind, bytes)).outcome;
}
