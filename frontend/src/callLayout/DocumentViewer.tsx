import { Button, Modal, Text } from '@mantine/core';
import { IconExternalLink, IconFileOff } from '@tabler/icons-react';
import { useEffect } from 'react';
import type { MemberDocument } from '../calls/records';
import { openExternal } from '../shared/links';
import { DocumentIcon } from './DocumentIcon';
import { displayOf, documentTitle, embeddable, openable } from './documents';
import classes from './DocumentViewer.module.css';

/**
 * A member's documents over the whole window, one at a time. Documents come from outside: a
 * picture shows as an image, text in a frame that is sandboxed without scripts (it cannot reach
 * the page or its back end), and only from https or this machine; the rest opens in the user's
 * browser.
 */
export function DocumentViewer({
  documents,
  index,
  onIndex,
  onClose,
}: {
  documents: readonly MemberDocument[];
  index: number | null;
  onIndex(index: number): void;
  onClose(): void;
}) {
  const count = documents.length;
  const at = index !== null && count > 0 ? ((index % count) + count) % count : null;
  const doc = at !== null ? documents[at] : undefined;
  const many = count > 1;

  useEffect(() => {
    if (at === null || !many) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
      if (event.key === 'ArrowLeft') onIndex((at - 1 + count) % count);
      else if (event.key === 'ArrowRight') onIndex((at + 1) % count);
      else return;
      event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [at, count, many, onIndex]);

  if (!doc || at === null) return null;
  const title = documentTitle(doc);
  const file = doc.filename.trim();
  const url = doc.url.trim();
  const canOpen = openable(url);
  const openOutside = () => {
    if (canOpen) openExternal(url);
  };

  return (
    <Modal.Root
      opened
      onClose={onClose}
      centered
      size="auto"
      classNames={{ content: classes.content, body: classes.body, header: classes.header }}
      data-testid="document-viewer"
    >
      <Modal.Overlay backgroundOpacity={0.72} blur={2} />
      <Modal.Content>
        <Modal.Header>
          <span className={classes.icon}>
            <DocumentIcon document={doc} size={20} />
          </span>
          <div className={classes.heading}>
            <Modal.Title className={classes.title}>{title}</Modal.Title>
            {file && <div className={classes.file}>{file}</div>}
          </div>
          {canOpen && (
            <Button
              variant="subtle"
              size="compact-sm"
              leftSection={<IconExternalLink size={16} aria-hidden="true" />}
              onClick={openOutside}
            >
              Open in browser
            </Button>
          )}
          <Button variant="default" size="compact-sm" onClick={onClose} data-autofocus>
            Close
          </Button>
        </Modal.Header>
        <Modal.Body>
          {/* A press beside the document (not on it or the arrows) closes the viewer. */}
          {/* eslint-disable-next-line jsx-a11y/click-events-have-key-events, jsx-a11y/no-static-element-interactions */}
          <div
            className={classes.stage}
            data-testid="document-stage"
            onClick={(event) => {
              if (event.target === event.currentTarget) onClose();
            }}
          >
            {many && (
              <button
                type="button"
                className={`${classes.nav} ${classes.prev}`}
                aria-label="Previous document"
                onClick={() => onIndex((at - 1 + count) % count)}
              >
                ‹
              </button>
            )}
            <DocumentBody document={doc} title={title} onOpen={openOutside} canOpen={canOpen} />
            {many && (
              <button
                type="button"
                className={`${classes.nav} ${classes.next}`}
                aria-label="Next document"
                onClick={() => onIndex((at + 1) % count)}
              >
                ›
              </button>
            )}
          </div>
          {many && (
            <div className={classes.footer} aria-live="polite">
              {at + 1} of {count}
            </div>
          )}
        </Modal.Body>
      </Modal.Content>
    </Modal.Root>
  );
}

function DocumentBody({
  document,
  title,
  canOpen,
  onOpen,
}: {
  document: MemberDocument;
  title: string;
  canOpen: boolean;
  onOpen(): void;
}) {
  const url = document.url.trim();
  const display = displayOf(document);
  if (display !== 'outside' && embeddable(url)) {
    return display === 'image' ? (
      <img className={classes.image} src={url} alt={title} referrerPolicy="no-referrer" />
    ) : (
      <iframe
        className={classes.frame}
        src={url}
        title={title}
        sandbox=""
        referrerPolicy="no-referrer"
      />
    );
  }
  const shownHere = display !== 'outside';
  return (
    <div className={classes.none} data-testid="document-not-shown">
      <IconFileOff size={40} stroke={1.5} aria-hidden="true" />
      <Text fw={600}>
        {shownHere ? 'This document can’t be shown here' : 'No preview for this file type'}
      </Text>
      <Text size="sm" c="dimmed" maw={380}>
        {shownHere
          ? 'Its address is not a secure one, so the app does not load it.'
          : 'Open it in your browser to view or download it.'}
      </Text>
      {canOpen && (
        <Button leftSection={<IconExternalLink size={16} aria-hidden="true" />} onClick={onOpen}>
          Open in browser
        </Button>
      )}
    </div>
  );
}
