// Files in a bubble: pictures (with a download address kept fresh), cards and albums.

import { UnstyledButton, VisuallyHidden } from '@mantine/core';
import { IconFile, IconFileTypePdf, IconPhotoOff } from '@tabler/icons-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { chatApi, type ChatAttachment } from './api';
import { fileKind, formatSize, isImageFile, loadableMedia } from './messages';
import classes from './Chat.module.css';

export const URL_REFRESH_MS = 50 * 60_000;

/**
 * The address to fetch a file from: its own `url` at first, then the service's answer for its
 * key, asked at once, every 50 minutes and again when loading fails. Only addresses that may be
 * loaded (https, or loopback in development) are given; otherwise the empty text.
 */
export function useFileUrl(
  file: ChatAttachment,
  allowLoopback: boolean,
): { url: string; failed: () => void } {
  const [url, setUrl] = useState(file.url);
  const lastAsk = useRef(0);
  const ask = useCallback(() => {
    if (!file.key) return;
    lastAsk.current = Date.now();
    chatApi.attachmentURL(file.key).then(
      (fresh) => fresh && setUrl(fresh),
      () => undefined,
    );
  }, [file.key]);
  useEffect(() => {
    ask();
    const timer = window.setInterval(ask, URL_REFRESH_MS);
    return () => window.clearInterval(timer);
  }, [ask]);
  // A failing address is asked for again, but not in a loop.
  const failed = useCallback(() => {
    if (Date.now() - lastAsk.current > 5_000) ask();
  }, [ask]);
  return { url: loadableMedia(url, allowLoopback) ? url : '', failed };
}

interface FileProps {
  file: ChatAttachment;
  allowLoopback: boolean;
  onOpen: (file: ChatAttachment) => void;
  onImageLoad?: () => void;
}

export function Picture({ file, allowLoopback, onOpen, onImageLoad }: FileProps) {
  const { url, failed } = useFileUrl(file, allowLoopback);
  // The address that failed; a new one is tried afresh.
  const [brokenUrl, setBrokenUrl] = useState('');
  const broken = brokenUrl !== '' && brokenUrl === url;
  return (
    <UnstyledButton
      className={classes.picture}
      onClick={() => onOpen(file)}
      aria-label={`Open ${file.name || 'picture'}`}
    >
      {url && !broken ? (
        <img
          src={url}
          alt={file.name}
          referrerPolicy="no-referrer"
          onLoad={onImageLoad}
          onError={() => {
            setBrokenUrl(url);
            failed();
          }}
        />
      ) : (
        <span className={classes.pictureMissing}>
          <IconPhotoOff size={22} aria-hidden="true" />
          <span>{file.name || 'Picture'}</span>
        </span>
      )}
    </UnstyledButton>
  );
}

export function FileCard({ file, onOpen }: Omit<FileProps, 'allowLoopback'>) {
  const Icon = fileKind(file) === 'pdf' ? IconFileTypePdf : IconFile;
  return (
    <UnstyledButton className={classes.fileCard} onClick={() => onOpen(file)}>
      <Icon size={26} stroke={1.6} aria-hidden="true" />
      <span className={classes.fileText}>
        <span className={classes.fileName}>
          <VisuallyHidden>Open </VisuallyHidden>
          {file.name || 'File'}
        </span>
        <span className={classes.fileSize}>{formatSize(file.size)}</span>
      </span>
    </UnstyledButton>
  );
}

/** One picture, one card, or an album: title, a grid of pictures, then cards. */
export function Files({
  files,
  title,
  ...rest
}: { files: ChatAttachment[]; title: string } & Omit<FileProps, 'file'>) {
  if (files.length === 1) {
    const [only] = files;
    if (!only) return null;
    return isImageFile(only) ? (
      <Picture file={only} {...rest} />
    ) : (
      <FileCard file={only} onOpen={rest.onOpen} />
    );
  }
  const images = files.filter(isImageFile);
  const others = files.filter((f) => !isImageFile(f));
  return (
    <div className={classes.album}>
      {title && <div className={classes.albumTitle}>{title}</div>}
      {images.length > 0 && (
        <div className={classes.grid} data-count={Math.min(images.length, 4)}>
          {images.map((f, i) => (
            <Picture key={f.key || `${f.name}-${i}`} file={f} {...rest} />
          ))}
        </div>
      )}
      {others.map((f, i) => (
        <FileCard key={f.key || `${f.name}-${i}`} file={f} onOpen={rest.onOpen} />
      ))}
    </div>
  );
}
