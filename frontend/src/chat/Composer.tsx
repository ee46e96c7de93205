import { ActionIcon, Button, CloseButton, Popover, Tooltip, UnstyledButton } from '@mantine/core';
import {
  IconBold,
  IconItalic,
  IconMoodSmile,
  IconPaperclip,
  IconSend,
  IconSticker,
  IconTextSize,
  IconUnderline,
} from '@tabler/icons-react';
import { useEffect, useRef, useState } from 'react';
import type { KeyboardEvent } from 'react';
import { NO_OPTIONS, type ChatMessage, type ChatSendOptions } from './api';
import { EMOJI_TABS, STICKERS } from './emoji';
import { listPreview, plainText, snippet } from './messages';
import { cleanHtml, hasRichTags } from './sanitize';
import type { FailedSend } from './state';
import classes from './Chat.module.css';

type Style = 'bold' | 'italic' | 'underline';

/** Applies a style to the selection; engines without the editing command simply do nothing. */
function applyStyle(style: Style): void {
  if (typeof document.execCommand === 'function') document.execCommand(style);
}

/** What the box holds as text: its rendered text where the engine gives it. */
function boxText(box: HTMLElement): string {
  return (typeof box.innerText === 'string' ? box.innerText : box.textContent) ?? '';
}

/**
 * Builds what goes out for the box's content: the cleaned HTML as rich text when it carries
 * formatting, else the plain text; options for a reply or rich text, null for neither.
 */
export function outgoing(
  html: string,
  text: string,
  replyTo: ChatMessage | null,
): { body: string; options: ChatSendOptions | null } | null {
  const plain = text.trim();
  if (!plain) return null;
  const cleaned = cleanHtml(html);
  const rich = hasRichTags(cleaned);
  const body = rich ? cleaned : plain;
  if (replyTo) {
    return {
      body,
      options: {
        ...NO_OPTIONS,
        format: rich ? 'html' : '',
        replyToMsgId: replyTo.msgId,
        replyToFrom: replyTo.from,
        replyToSnippet: snippet(listPreview(replyTo)),
      },
    };
  }
  return { body, options: rich ? { ...NO_OPTIONS, format: 'html' } : null };
}

interface Props {
  peer: string;
  firstName: string;
  replyTo: ChatMessage | null;
  replyLabel: string;
  failed: FailedSend | null;
  onCancelReply(): void;
  onSend(body: string, options: ChatSendOptions | null, draftHtml: string): Promise<boolean>;
  onSticker(glyph: string): void;
  onAttach(): void;
  onRetry(): void;
  /** Puts a failed message back into the box and forgets the failure. */
  onEditFailed(): void;
  /** Set when a failed message is to be put back into the box. */
  restore: { id: number; html: string } | null;
}

export function Composer(props: Props) {
  const { peer, replyTo, failed } = props;
  const box = useRef<HTMLDivElement>(null);
  const range = useRef<Range | null>(null);
  const [empty, setEmpty] = useState(true);
  const [formatOpen, setFormatOpen] = useState(false);
  const [emojiOpen, setEmojiOpen] = useState(false);
  const [stickersOpen, setStickersOpen] = useState(false);
  const [tab, setTab] = useState(0);
  const disabled = !peer;

  const refreshEmpty = () =>
    setEmpty(boxText(box.current ?? document.createElement('div')).trim() === '');

  // The cursor's place, for inserting an emoji where the user was typing.
  useEffect(() => {
    const onSelection = () => {
      const sel = document.getSelection();
      const el = box.current;
      if (sel && sel.rangeCount > 0 && el && el.contains(sel.anchorNode))
        range.current = sel.getRangeAt(0).cloneRange();
    };
    document.addEventListener('selectionchange', onSelection);
    return () => document.removeEventListener('selectionchange', onSelection);
  }, [box, range]);

  const { restore } = props;
  useEffect(() => {
    const el = box.current;
    if (!restore || !el) return;
    el.innerHTML = cleanHtml(restore.html);
    setEmpty(boxText(el).trim() === '');
    el.focus();
  }, [restore, box]);

  const submit = async () => {
    const el = box.current;
    if (!el || !peer) return;
    const out = outgoing(el.innerHTML, boxText(el), replyTo);
    if (!out) return;
    const draftHtml = el.innerHTML;
    el.innerHTML = '';
    setEmpty(true);
    props.onCancelReply();
    el.focus();
    await props.onSend(out.body, out.options, draftHtml);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void submit();
      return;
    }
    if (e.ctrlKey || e.metaKey) {
      const style = ({ b: 'bold', i: 'italic', u: 'underline' } as const)[e.key.toLowerCase()];
      if (style) {
        e.preventDefault();
        applyStyle(style);
      }
    }
  };

  const insertEmoji = (emoji: string) => {
    const el = box.current;
    if (!el) return;
    el.focus();
    const sel = document.getSelection();
    const r = range.current && el.contains(range.current.startContainer) ? range.current : null;
    if (sel && r) {
      sel.removeAllRanges();
      sel.addRange(r);
    }
    if (
      typeof document.execCommand === 'function' &&
      r &&
      document.execCommand('insertText', false, emoji)
    ) {
      // inserted where the cursor stood
    } else if (r) {
      r.deleteContents();
      const node = document.createTextNode(emoji);
      r.insertNode(node);
      r.setStartAfter(node);
      r.collapse(true);
      range.current = r;
    } else {
      el.append(emoji);
    }
    refreshEmpty();
  };

  const placeholder = peer ? `Message ${props.firstName}…` : 'Select a teammate…';

  return (
    <div className={classes.composer}>
      {failed && (
        <div className={classes.failed} role="alert" data-testid="send-failed">
          <div className={classes.failedText}>
            <strong>Not sent:</strong> “
            {snippet(failed.options?.format === 'html' ? plainText(failed.body) : failed.body, 80)}”
            <div>{failed.reason}</div>
          </div>
          <Button size="compact-sm" onClick={props.onRetry} data-testid="send-retry">
            Retry
          </Button>
          <Button size="compact-sm" variant="default" onClick={props.onEditFailed}>
            Edit
          </Button>
        </div>
      )}
      {replyTo && (
        <div className={classes.replyBar} data-testid="reply-bar">
          <div className={classes.replyText}>
            <span>
              Replying to <strong>{props.replyLabel}</strong>
            </span>
            <span className={classes.replyPreview}>{listPreview(replyTo)}</span>
          </div>
          <CloseButton size="sm" aria-label="Cancel reply" onClick={props.onCancelReply} />
        </div>
      )}
      <div className={classes.composerRow}>
        <Popover
          opened={formatOpen}
          onChange={setFormatOpen}
          position="top-start"
          withinPortal={false}
          shadow="md"
        >
          <Popover.Target>
            <Tooltip label="Text formatting" disabled={formatOpen}>
              <ActionIcon
                variant="subtle"
                color="gray"
                size="lg"
                aria-label="Text formatting"
                disabled={disabled}
                onClick={() => setFormatOpen((o) => !o)}
              >
                <IconTextSize size={20} aria-hidden="true" />
              </ActionIcon>
            </Tooltip>
          </Popover.Target>
          <Popover.Dropdown className={classes.formatBar}>
            {(
              [
                ['bold', 'Bold', IconBold],
                ['italic', 'Italic', IconItalic],
                ['underline', 'Underline', IconUnderline],
              ] as const
            ).map(([style, label, Icon]) => (
              <ActionIcon
                key={style}
                variant="subtle"
                color="gray"
                aria-label={label}
                // Keeps the box's selection: the press must not move the focus.
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => applyStyle(style)}
              >
                <Icon size={18} aria-hidden="true" />
              </ActionIcon>
            ))}
          </Popover.Dropdown>
        </Popover>
        <Popover
          opened={emojiOpen}
          onChange={setEmojiOpen}
          position="top-start"
          withinPortal={false}
          shadow="md"
          width={332}
        >
          <Popover.Target>
            <Tooltip label="Emoji" disabled={emojiOpen}>
              <ActionIcon
                variant="subtle"
                color="gray"
                size="lg"
                aria-label="Emoji"
                disabled={disabled}
                onClick={() => setEmojiOpen((o) => !o)}
              >
                <IconMoodSmile size={20} aria-hidden="true" />
              </ActionIcon>
            </Tooltip>
          </Popover.Target>
          <Popover.Dropdown className={classes.picker}>
            <div role="tablist" aria-label="Emoji groups" className={classes.pickerTabs}>
              {EMOJI_TABS.map((t, i) => (
                <UnstyledButton
                  key={t.label}
                  role="tab"
                  aria-selected={i === tab}
                  aria-label={t.label}
                  title={t.label}
                  className={classes.pickerTab}
                  onClick={() => setTab(i)}
                >
                  {t.icon}
                </UnstyledButton>
              ))}
            </div>
            <div role="tabpanel" aria-label={EMOJI_TABS[tab]?.label} className={classes.emojiGrid}>
              {EMOJI_TABS[tab]?.emoji.map((e) => (
                <UnstyledButton
                  key={e}
                  className={classes.emoji}
                  aria-label={e}
                  onMouseDown={(ev) => ev.preventDefault()}
                  onClick={() => insertEmoji(e)}
                >
                  {e}
                </UnstyledButton>
              ))}
            </div>
          </Popover.Dropdown>
        </Popover>
        <Popover
          opened={stickersOpen}
          onChange={setStickersOpen}
          position="top-start"
          withinPortal={false}
          shadow="md"
          width={340}
        >
          <Popover.Target>
            <Tooltip label="Stickers" disabled={stickersOpen}>
              <ActionIcon
                variant="subtle"
                color="gray"
                size="lg"
                aria-label="Stickers"
                disabled={disabled}
                onClick={() => setStickersOpen((o) => !o)}
              >
                <IconSticker size={20} aria-hidden="true" />
              </ActionIcon>
            </Tooltip>
          </Popover.Target>
          <Popover.Dropdown className={classes.picker}>
            <div className={classes.pickerHeading}>Stickers</div>
            <div className={classes.stickerGrid}>
              {STICKERS.map((s) => (
                <UnstyledButton
                  key={s.label}
                  className={classes.stickerChoice}
                  onClick={() => {
                    setStickersOpen(false);
                    props.onSticker(s.glyph);
                  }}
                >
                  <span aria-hidden="true">{s.glyph}</span>
                  <span>{s.label}</span>
                </UnstyledButton>
              ))}
            </div>
          </Popover.Dropdown>
        </Popover>
        <Tooltip label="Attach files (or drag & drop, up to 5)">
          <ActionIcon
            variant="subtle"
            color="gray"
            size="lg"
            aria-label="Attach files (or drag & drop, up to 5)"
            disabled={disabled}
            onClick={props.onAttach}
          >
            <IconPaperclip size={20} aria-hidden="true" />
          </ActionIcon>
        </Tooltip>
        <div
          ref={box}
          className={classes.box}
          contentEditable={!disabled}
          suppressContentEditableWarning
          role="textbox"
          aria-multiline="true"
          aria-label={placeholder}
          aria-disabled={disabled || undefined}
          data-placeholder={placeholder}
          data-empty={empty || undefined}
          tabIndex={disabled ? -1 : 0}
          onInput={refreshEmpty}
          onKeyDown={onKeyDown}
          data-testid="chat-box"
        />
        <Tooltip label="Send">
          <ActionIcon
            size="lg"
            aria-label="Send"
            disabled={disabled || empty}
            onClick={() => void submit()}
            data-testid="chat-send"
          >
            <IconSend size={18} aria-hidden="true" />
          </ActionIcon>
        </Tooltip>
      </div>
    </div>
  );
}
