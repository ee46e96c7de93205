import { describe, expect, it } from 'vitest';
import {
  displayOf,
  documentTitle,
  embeddable,
  fieldLabel,
  groupEntries,
  OTHER_GROUP,
  sortDocuments,
} from './documents';
import { doc, field } from './testFixtures';

describe('document titles', () => {
  it.each([
    [{ title: '  My passport ', docType: 'passport' }, 'My passport'],
    [{ title: ' ', docType: 'drivers_license' }, "Driver's License"],
    [{ title: '', docType: 'national_id' }, 'National ID'],
    [{ title: '', docType: 'proof_of-address' }, 'Proof Of Address'],
    [{ title: '', docType: 'constructor' }, 'Constructor'],
    [{ title: '', docType: '' }, 'Document'],
  ])('%o is titled %s', (given, title) => {
    expect(documentTitle(given)).toBe(title);
  });

  it('labels a field by its title, else its humanised name', () => {
    expect(fieldLabel({ title: ' Plate ', name: 'plate_no' })).toBe('Plate');
    expect(fieldLabel({ title: '', name: 'plate_no' })).toBe('Plate No');
  });
});

describe('ordering and grouping', () => {
  const docs = [
    doc({ id: 'loose', title: 'Loose photo' }),
    doc({ id: 'ins', title: 'Card', documentType: 'Insurance', documentTypeSort: 2 }),
    doc({
      id: 'pass',
      title: 'Passport',
      documentType: 'Identity',
      documentTypeSort: 1,
      fieldSort: 2,
    }),
    doc({
      id: 'lic',
      title: 'License',
      documentType: 'Identity',
      documentTypeSort: 1,
      fieldSort: 1,
    }),
    doc({ id: 'veh', title: 'Registration', documentType: 'Vehicle' }),
  ];

  it('puts typed documents first, by type order, type name, order within and title', () => {
    expect(sortDocuments(docs).map((d) => d.id)).toEqual(['lic', 'pass', 'ins', 'veh', 'loose']);
  });

  it('groups documents and answered fields by type, with "Other documents" last', () => {
    const sorted = sortDocuments(docs);
    const groups = groupEntries(sorted, [
      field({
        name: 'id_number',
        value: ' X-1 ',
        documentType: 'Identity',
        documentTypeSort: 1,
        fieldSort: 1,
      }),
      field({ name: 'blank', value: '   ', documentType: 'Identity' }),
      field({ name: 'note', value: 'see attached' }),
    ]);
    expect(groups.map((g) => g.name)).toEqual(['Identity', 'Insurance', 'Vehicle', OTHER_GROUP]);
    const identity = groups[0]?.entries.map((e) =>
      e.kind === 'document' ? e.document.id : `${e.label}=${e.value}`,
    );
    // Same order number: the document before the field; the empty answer is left out.
    expect(identity).toEqual(['lic', 'Id Number=X-1', 'pass']);
    expect(groups[3]?.entries.map((e) => e.kind)).toEqual(['document', 'field']);
  });
});

describe('what the viewer may load', () => {
  it.each([
    ['https://files.example.test/a.png', true],
    ['http://127.0.0.1:8080/a.png', true],
    ['http://localhost/a.png', true],
    ['http://[::1]:9000/a.png', true],
    ['http://files.example.test/a.png', false],
    ['javascript:alert(1)', false],
    ['data:text/html,<script>1</script>', false],
    ['file:///etc/passwd', false],
    ['', false],
  ])('%s embeddable: %s', (url, ok) => {
    expect(embeddable(url)).toBe(ok);
  });

  it.each([
    [{ contentType: 'image/jpeg', filename: 'x' }, 'image'],
    [{ contentType: '', filename: 'scan.PNG' }, 'image'],
    [{ contentType: 'text/plain', filename: 'x' }, 'frame'],
    [{ contentType: 'application/pdf', filename: 'x.pdf' }, 'outside'],
    [{ contentType: 'application/octet-stream', filename: 'x.docx' }, 'outside'],
  ] as const)('%o shows as %s', (given, shown) => {
    expect(displayOf(given)).toBe(shown);
  });
});
