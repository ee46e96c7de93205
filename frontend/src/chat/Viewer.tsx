import { Button, Loader, Modal, Text } from '@mantine/core';
import { IconExternalLink, IconFileOff } from '@tabler/icons-react';
import { useEffect, useState } from 'react';
import { chatApi, type ChatAttachment } from './api';
import { fileKind, formatSize, loadableMedia } from './messages';
import classes from './Chat.module.css';

/**
 * A file over the window. Pictures show as pictures; text-like files show in a sandboxed frame
 * (no scripts, an origin of its own, so nothing in it can reach the app or its back end); PDFs,
 * office documents and everything else open in the user's browser.
 */
export function Viewer({
  file,
  allowLoopback,
  onClose,
}: {
  file: ChatAttachment | null;
  allowLoopback: boolean;
  onClose(): void;
}) {
  const [fetched, setFetched] = useState<{ key: string; url: string } | null>(null);
  useEffect(() => {
    if (!file?.key) return;
    let live = true;
    chatApi.attachmentURL(file.key).then(
      (url) => live && setFetched({ key: file.key, url }),
      () => live && setFetched({ key: file.key, url: '' }),
    );
    return () => {
      live = false;
    };
  }, [file]);

  if (!file) return null;
  const known = !file.key || fetched?.key === file.key;
  const address = (fetched?.key === file.key && fetched.url) || file.url;
  const shown = address && loadableMedia(address, allowLoopback) ? address : '';
  const kind = fileKind(file);
  const openOutside = () => {
    if (address) chatApi.openAttachment(address).catch(() => undefined);
  };

  let body;
  if (kind === 'image' || kind === 'text') {
    if (!known) {
      body = (
        <div className={classes.viewerWait} role="status">
          <Loader size="sm" /> Loading…
        </div>
      );
    } else if (!shown) {
      body = <Unavailable onOpen={openOutside} canOpen={Boolean(address)} />;
    } else if (kind === 'image') {
      body = (
        <img
          className={classes.viewerImage}
          src={shown}
          alt={file.name}
          referrerPolicy="no-referrer"
        />
      );
    } else {
      body = (
        <iframe
          className={classes.viewerFrame}
          src={shown}
          title={file.name || 'File'}
          sandbox=""
          referrerPolicy="no-referrer"
        />
      );
    }
  } else {
    body = <Unavailable onOpen={openOutside} canOpen={Boolean(address)} />;
  }

  return (
    <Modal
      opened
      onClose={onClose}
      size="xl"
      title={
        <span className={classes.viewerTitle}>
          <span className={classes.fileName}>{file.name || 'File'}</span>
          <Text span size="sm" c="dimmed">
            {formatSize(file.size)}
          </Text>
        </span>
      }
      closeButtonProps={{ 'aria-label': 'Close' }}
      data-testid="chat-viewer"
    >
      <div className={classes.viewerBody}>{body}</div>
      <div className={classes.viewerFoot}>
        <Button
          variant="default"
          leftSection={<IconExternalLink size={16} aria-hidden="true" />}
          onClick={openOutside}
          disabled={!address}
        >
          Open externally
        </Button>
      </div>
    </Modal>
  );
}

function Unavailable({ onOpen, canOpen }: { onOpen(): void; canOpen: boolean }) {
  return (
    <div className={classes.viewerNone}>
      <IconFileOff size={36} stroke={1.5} aria-hidden="true" />
      <Text fw={600}>Preview not available</Text>
      <Text size="sm" c="dimmed">
        This file type can’t be shown here. Open it in your browser to view or download.
      </Text>
      <Button onClick={onOpen} disabled={!canOpen}>
        Open / Download
      </Button>
    </div>
  );
}
