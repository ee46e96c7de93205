import { ActionIcon } from '@mantine/core';
import { IconArrowBackUp, IconArrowForwardUp, IconCheck, IconCopy } from '@tabler/icons-react';
import { memo, useMemo } from 'react';
import type { ChatAttachment, ChatMessage } from './api';
import { Files } from './attachments';
import { filesOf, gifUrl, isRich, linkify, loadableMedia, stickerGlyph } from './messages';
import { cleanHtml } from './sanitize';
import { formatTime } from '../shared/format';
import classes from './Chat.module.css';

export interface BubbleProps {
  message: ChatMessage;
  mine: boolean;
  me: string;
  colleagueName: string;
  showTime: boolean;
  copied: boolean;
  allowLoopback: boolean;
  onReply(m: ChatMessage): void;
  onForward(m: ChatMessage): void;
  onCopy(m: ChatMessage): void;
  onOpenFile(file: ChatAttachment): void;
  onImageLoad(): void;
}

function PlainText({ text }: { text: string }) {
  return (
    <>
      {linkify(text).map((piece, i) =>
        'url' in piece ? (
          <a key={i} href={piece.url} target="_blank" rel="noopener noreferrer">
            {piece.url}
          </a>
        ) : (
          <span key={i}>{piece.text}</span>
        ),
      )}
    </>
  );
}

/** Rich text, cleaned before it reaches the page. */
function RichText({ html }: { html: string }) {
  const clean = useMemo(() => cleanHtml(html), [html]);
  return <div className={classes.rich} dangerouslySetInnerHTML={{ __html: clean }} />;
}

export const Bubble = memo(function Bubble({
  message: m,
  mine,
  me,
  colleagueName,
  showTime,
  copied,
  allowLoopback,
  onReply,
  onForward,
  onCopy,
  onOpenFile,
  onImageLoad,
}: BubbleProps) {
  const glyph = stickerGlyph(m.body);
  const gif = gifUrl(m.body);
  const isGif = m.body.startsWith('\u200b[gif]');
  const files = filesOf(m);
  const time = showTime ? formatTime(m.createdAt) : '';
  // A file message's body often repeats the file's name or the album's title.
  const repeatsFiles =
    files.length > 0 &&
    (m.body === m.groupTitle || (files.length === 1 && m.body === files[0]?.name));

  let content;
  if (glyph !== null) {
    content = (
      <div className={classes.sticker} role="img" aria-label={`Sticker ${glyph}`}>
        {glyph}
      </div>
    );
  } else if (isGif) {
    content =
      gif && loadableMedia(gif, allowLoopback) ? (
        <img
          className={classes.gif}
          src={gif}
          alt="GIF"
          referrerPolicy="no-referrer"
          onLoad={onImageLoad}
        />
      ) : (
        <div className={classes.bubbleBody}>
          GIF: <PlainText text={gif ?? m.body.slice(6)} />
        </div>
      );
  } else {
    const quoteAuthor = m.replyToFrom === me ? 'You' : colleagueName || 'Them';
    content = (
      <div className={classes.bubbleBody}>
        {m.forwardedFrom && <div className={classes.forwarded}>Forwarded</div>}
        {m.replyToMsgId && (
          <div className={classes.quote}>
            <span className={classes.quoteAuthor}>{quoteAuthor}</span>
            <span className={classes.quoteText}>{m.replyToSnippet || 'Message'}</span>
          </div>
        )}
        {files.length > 0 && (
          <Files
            files={files}
            title={m.groupTitle}
            allowLoopback={allowLoopback}
            onOpen={onOpenFile}
            onImageLoad={onImageLoad}
          />
        )}
        {m.body && !repeatsFiles && (
          <div className={classes.text}>
            {isRich(m) ? <RichText html={m.body} /> : <PlainText text={m.body} />}
          </div>
        )}
      </div>
    );
  }

  return (
    <div
      className={classes.row}
      data-mine={mine || undefined}
      data-msg-id={m.msgId}
      data-testid="chat-message"
    >
      <div
        className={classes.bubble}
        data-kind={glyph !== null ? 'sticker' : isGif ? 'gif' : 'text'}
      >
        {content}
        {time && (
          <time className={classes.time} dateTime={m.createdAt}>
            {time}
          </time>
        )}
      </div>
      <div className={classes.actions}>
        {/* Plain titles, not tooltip components: a long history holds thousands of these. */}
        <ActionIcon
          variant="subtle"
          color="gray"
          size="sm"
          aria-label="Reply"
          title="Reply"
          onClick={() => onReply(m)}
        >
          <IconArrowBackUp size={16} aria-hidden="true" />
        </ActionIcon>
        <ActionIcon
          variant="subtle"
          color="gray"
          size="sm"
          aria-label="Forward"
          title="Forward"
          onClick={() => onForward(m)}
        >
          <IconArrowForwardUp size={16} aria-hidden="true" />
        </ActionIcon>
        {glyph === null && !isGif && (
          <ActionIcon
            variant="subtle"
            color="gray"
            size="sm"
            aria-label="Copy"
            title={copied ? 'Copied' : 'Copy'}
            onClick={() => onCopy(m)}
          >
            {copied ? (
              <IconCheck size={16} aria-hidden="true" />
            ) : (
              <IconCopy size={16} aria-hidden="true" />
            )}
          </ActionIcon>
        )}
        {copied && (
          <span className={classes.copied} role="status">
            Copied
          </span>
        )}
      </div>
    </div>
  );
});
