// How a member's documents and answered document fields are ordered, grouped, named and shown.
// Everything here works on outside text: it is returned as text for the screens to render as
// text, never as markup.

import type { MemberDocument, MemberDocumentField } from '../calls/records';

export const OTHER_GROUP = 'Other documents';

const DOC_TYPE_LABELS: Readonly<Record<string, string>> = {
  drivers_license: "Driver's License",
  national_id: 'National ID',
  passport: 'Passport',
  insurance_card: 'Insurance Card',
  vehicle_registration: 'Vehicle Registration',
};

/** "vehicle_registration-copy" → "Vehicle Registration Copy". */
export function humanise(key: string): string {
  return key
    .replace(/[_-]+/g, ' ')
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
    .join(' ');
}

export function documentTitle(doc: Pick<MemberDocument, 'title' | 'docType'>): string {
  const key = doc.docType.trim();
  return (
    doc.title.trim() ||
    (Object.hasOwn(DOC_TYPE_LABELS, key) ? DOC_TYPE_LABELS[key] : undefined) ||
    humanise(key) ||
    'Document'
  );
}

export function fieldLabel(field: Pick<MemberDocumentField, 'title' | 'name'>): string {
  return field.title.trim() || humanise(field.name) || 'Field';
}

// A missing sort number sorts after every given one.
const rank = (n: number | null): number => n ?? Number.POSITIVE_INFINITY;
const compareNumbers = (a: number, b: number): number => (a === b ? 0 : a < b ? -1 : 1);
const compareText = (a: string, b: string): number => a.localeCompare(b);

/** Typed documents first; then by type order, type name, order within the type and title. */
export function sortDocuments(docs: readonly MemberDocument[]): MemberDocument[] {
  return [...docs].sort((a, b) => {
    const typeA = a.documentType.trim();
    const typeB = b.documentType.trim();
    return (
      compareNumbers(typeA ? 0 : 1, typeB ? 0 : 1) ||
      compareNumbers(rank(a.documentTypeSort), rank(b.documentTypeSort)) ||
      compareText(typeA, typeB) ||
      compareNumbers(rank(a.fieldSort), rank(b.fieldSort)) ||
      compareText(documentTitle(a), documentTitle(b))
    );
  });
}

export type DocumentEntry =
  | { kind: 'document'; document: MemberDocument; index: number }
  | { kind: 'field'; field: MemberDocumentField; label: string; value: string };

export interface DocumentGroup {
  name: string;
  entries: DocumentEntry[];
}

/** The fields that have an answer. */
export const answeredFields = (fields: readonly MemberDocumentField[]): MemberDocumentField[] =>
  fields.filter((f) => f.value.trim() !== '');

/**
 * The popover's groups. `sorted` is the output of `sortDocuments`; a document entry carries its
 * index there, which is where the viewer opens.
 */
export function groupEntries(
  sorted: readonly MemberDocument[],
  fields: readonly MemberDocumentField[],
): DocumentGroup[] {
  interface Slot {
    name: string;
    typed: boolean;
    sort: number;
    items: { entry: DocumentEntry; sort: number; kind: number }[];
  }
  const slots = new Map<string, Slot>();
  const add = (type: string, typeSort: number | null, entry: DocumentEntry, sort: number) => {
    const name = type.trim();
    const key = name || OTHER_GROUP;
    let slot = slots.get(name ? `t:${name}` : 'other');
    if (!slot) {
      slot = { name: key, typed: name !== '', sort: rank(typeSort), items: [] };
      slots.set(name ? `t:${name}` : 'other', slot);
    }
    slot.items.push({ entry, sort, kind: entry.kind === 'document' ? 0 : 1 });
  };
  sorted.forEach((document, index) =>
    add(
      document.documentType,
      document.documentTypeSort,
      { kind: 'document', document, index },
      rank(document.fieldSort),
    ),
  );
  for (const field of answeredFields(fields)) {
    add(
      field.documentType,
      field.documentTypeSort,
      { kind: 'field', field, label: fieldLabel(field), value: field.value.trim() },
      rank(field.fieldSort),
    );
  }
  return [...slots.values()]
    .sort(
      (a, b) =>
        compareNumbers(a.typed ? 0 : 1, b.typed ? 0 : 1) ||
        compareNumbers(a.sort, b.sort) ||
        compareText(a.name, b.name),
    )
    .map((slot) => ({
      name: slot.name,
      // Array sort is stable: entries that tie keep the documents' sorted order.
      entries: slot.items
        .sort((a, b) => compareNumbers(a.sort, b.sort) || compareNumbers(a.kind, b.kind))
        .map((item) => item.entry),
    }));
}

export type DocumentKind = 'picture' | 'pdf' | 'other';

function extensionOf(filename: string): string {
  const dot = filename.lastIndexOf('.');
  return dot >= 0
    ? filename
        .slice(dot + 1)
        .trim()
        .toLowerCase()
    : '';
}

const PICTURE_EXTENSIONS = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'heic', 'avif']);
const TEXT_EXTENSIONS = new Set(['txt', 'csv', 'json', 'log']);

/** The icon's kind, from the content type, else the file name. */
export function documentKind(doc: Pick<MemberDocument, 'contentType' | 'filename'>): DocumentKind {
  const type = doc.contentType.trim().toLowerCase();
  if (type.startsWith('image/')) return 'picture';
  if (type === 'application/pdf') return 'pdf';
  if (type) return 'other';
  const ext = extensionOf(doc.filename);
  if (PICTURE_EXTENSIONS.has(ext)) return 'picture';
  if (ext === 'pdf') return 'pdf';
  return 'other';
}

/**
 * How the viewer shows a document: a picture as an image, plain text in a sandboxed frame, and
 * everything else (PDFs and office files, which a frame without scripts cannot render) in the
 * user's browser.
 */
export function displayOf(
  doc: Pick<MemberDocument, 'contentType' | 'filename'>,
): 'image' | 'frame' | 'outside' {
  if (documentKind(doc) === 'picture') return 'image';
  const type = doc.contentType.trim().toLowerCase();
  if (type.startsWith('text/') || type === 'application/json') return 'frame';
  if (!type && TEXT_EXTENSIONS.has(extensionOf(doc.filename))) return 'frame';
  return 'outside';
}

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

/**
 * Whether a document's address may load inside the app: https anywhere, or http(s) on this
 * machine. Anything else (plain http to another host, data:, javascript:, file:) is not loaded.
 */
export function embeddable(url: string): boolean {
  let u: URL;
  try {
    u = new URL(url.trim());
  } catch {
    return false;
  }
  if (u.protocol === 'https:') return true;
  return u.protocol === 'http:' && LOOPBACK_HOSTS.has(u.hostname);
}

/** Whether the user's browser may be asked to open it (the shell opens http and https only). */
export function openable(url: string): boolean {
  try {
    const { protocol } = new URL(url.trim());
    return protocol === 'http:' || protocol === 'https:';
  } catch {
    return false;
  }
}

export const isVerified = (doc: Pick<MemberDocument, 'status'>): boolean =>
  doc.status.trim().toLowerCase() === 'verified';
