import { Badge, Button, Popover, Tooltip } from '@mantine/core';
import { IconFiles } from '@tabler/icons-react';
import { useId, useMemo, useState } from 'react';
import type { MemberDocument, MemberDocumentField } from '../calls/records';
import { DocumentIcon } from './DocumentIcon';
import { DocumentViewer } from './DocumentViewer';
import {
  answeredFields,
  documentTitle,
  groupEntries,
  isVerified,
  sortDocuments,
} from './documents';
import classes from './CallLayout.module.css';

/** The member strip's "Documents" button, its popover and the viewer; nothing without documents. */
export function MemberDocuments({
  documents,
  fields,
}: {
  documents: readonly MemberDocument[];
  fields: readonly MemberDocumentField[];
}) {
  const [open, setOpen] = useState(false);
  const [viewing, setViewing] = useState<number | null>(null);
  const sorted = useMemo(() => sortDocuments(documents), [documents]);
  const groups = useMemo(() => groupEntries(sorted, fields), [sorted, fields]);
  const count = sorted.length + answeredFields(fields).length;
  const headingId = useId();

  if (count === 0) return null;
  return (
    <>
      <Popover
        opened={open}
        onChange={setOpen}
        position="bottom-start"
        shadow="lg"
        radius="md"
        width={360}
        trapFocus
        returnFocus
      >
        <Popover.Target>
          <Button
            variant="light"
            size="compact-sm"
            leftSection={<IconFiles size={16} aria-hidden="true" />}
            rightSection={<span className={classes.countPill}>{count}</span>}
            onClick={() => setOpen((o) => !o)}
            aria-haspopup="dialog"
            aria-expanded={open}
          >
            Documents
          </Button>
        </Popover.Target>
        <Popover.Dropdown className={classes.docsDropdown} aria-labelledby={headingId}>
          <h2 id={headingId} className={classes.docsHeading}>
            Member documents
          </h2>
          {groups.map((group) => (
            <section key={group.name} className={classes.docsGroup} aria-label={group.name}>
              <h3 className={classes.docsGroupName}>{group.name}</h3>
              <ul className={classes.docsList}>
                {group.entries.map((entry) =>
                  entry.kind === 'document' ? (
                    <li key={`d${entry.index}`}>
                      <DocumentEntryButton
                        document={entry.document}
                        onOpen={() => {
                          setOpen(false);
                          setViewing(entry.index);
                        }}
                      />
                    </li>
                  ) : (
                    <li key={`f:${entry.field.name}:${entry.label}`} className={classes.docField}>
                      <span className={classes.docFieldLabel}>{entry.label}</span>
                      <span className={classes.docFieldValue}>{entry.value}</span>
                    </li>
                  ),
                )}
              </ul>
            </section>
          ))}
        </Popover.Dropdown>
      </Popover>
      <DocumentViewer
        documents={sorted}
        index={viewing}
        onIndex={setViewing}
        onClose={() => setViewing(null)}
      />
    </>
  );
}

function DocumentEntryButton({ document, onOpen }: { document: MemberDocument; onOpen(): void }) {
  const title = documentTitle(document);
  const file = document.filename.trim();
  return (
    <Tooltip label={file ? `View ${title} — ${file}` : `View ${title}`} position="right">
      <button type="button" className={classes.docEntry} onClick={onOpen}>
        <span className={classes.docIcon}>
          <DocumentIcon document={document} />
        </span>
        <span className={classes.docText}>
          <span className={classes.docTitle}>{title}</span>
          {file && <span className={classes.docFile}>{file}</span>}
        </span>
        {isVerified(document) && (
          <Badge size="xs" variant="light" color="teal" className={classes.docBadge}>
            Verified
          </Badge>
        )}
      </button>
    </Tooltip>
  );
}
