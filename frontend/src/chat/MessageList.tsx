import { Loader, Text } from '@mantine/core';
import { Fragment, useCallback, useEffect, useLayoutEffect, useMemo, useRef } from 'react';
import type { ChatAttachment, ChatMessage } from './api';
import { Bubble } from './Bubble';
import { dayLabel, dayOf, endsRun, newMessagesIndex, opensBlock, sameDay } from './messages';
import classes from './Chat.module.css';

export const LOAD_OLDER_PX = 48;
// Blocks among the oldest this many messages are always laid out, so that reaching the top
// (where older pages are asked for) never meets a block that changes height as it first shows.
const LAID_OUT_AT_TOP = 40;
export const FOLLOW_PX = 80;

interface Props {
  peer: string;
  me: string;
  colleagueName: string;
  messages: ChatMessage[];
  hasMore: boolean;
  loadingOlder: boolean;
  loaded: boolean;
  unreadAtOpen: number;
  /** Changes each time the conversation is brought on screen. */
  openKey: string;
  copiedId: string;
  allowLoopback: boolean;
  onLoadOlder(): void;
  onReply(m: ChatMessage): void;
  onForward(m: ChatMessage): void;
  onCopy(m: ChatMessage): void;
  onOpenFile(file: ChatAttachment): void;
}

interface Item {
  m: ChatMessage;
  index: number;
}

interface Block {
  key: string;
  items: Item[];
}

interface Day {
  label: string;
  key: string;
  blocks: Block[];
}

// Keyed by the day, not by its first message: a day that an older page extends stays mounted.
// Within a day, messages come in blocks that the browser may skip laying out and painting while
// they are out of view (see `.block`), so a long history scrolls lightly. A block is keyed by
// the message that opens it (the day's first block by the day), so loading more keeps blocks.
function byDay(messages: ChatMessage[]): Day[] {
  const days: Day[] = [];
  const seen = new Map<string, number>();
  messages.forEach((m, index) => {
    const day = days[days.length - 1];
    const block = day?.blocks[day.blocks.length - 1];
    const lastItem = block?.items[block.items.length - 1];
    if (day && block && lastItem && sameDay(lastItem.m.createdAt, m.createdAt)) {
      if (opensBlock(m.msgId)) day.blocks.push({ key: m.msgId, items: [{ m, index }] });
      else block.items.push({ m, index });
      return;
    }
    const dayId = dayOf(m.createdAt);
    const n = (seen.get(dayId) ?? 0) + 1;
    seen.set(dayId, n);
    const key = n > 1 ? `${dayId}#${n}` : dayId;
    days.push({
      label: dayLabel(m.createdAt),
      key,
      blocks: [{ key: opensBlock(m.msgId) ? m.msgId : `${key}:first`, items: [{ m, index }] }],
    });
  });
  return days;
}

/** Where a message stands from the top of the list's view, in pixels. */
function offsetInView(list: HTMLElement, msgId: string): number | null {
  const el = [...list.querySelectorAll<HTMLElement>('[data-msg-id]')].find(
    (e) => e.dataset.msgId === msgId,
  );
  if (!el) return null;
  return el.getBoundingClientRect().top - list.getBoundingClientRect().top;
}

/** The first message that shows at least partly in the list's view. */
function firstInView(list: HTMLElement): { msgId: string; offset: number } | null {
  const top = list.getBoundingClientRect().top;
  for (const el of list.querySelectorAll<HTMLElement>('[data-msg-id]')) {
    const r = el.getBoundingClientRect();
    if (r.bottom > top) return { msgId: el.dataset.msgId ?? '', offset: r.top - top };
  }
  return null;
}

export function MessageList(props: Props) {
  const { messages, peer, me, hasMore, loadingOlder, onLoadOlder, openKey } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  // The message the user was reading when older messages were asked for, and where it stood.
  const anchor = useRef<{ msgId: string; offset: number; first: string } | null>(null);

  // Where the view last stood at the end. A scroll event comes a frame after the scroll itself:
  // a view above this has been moved by the user even before `following` hears of it.
  const endTop = useRef(0);
  const toEnd = useCallback(() => {
    const el = scroller.current;
    if (!el) return;
    el.scrollTop = el.scrollHeight;
    endTop.current = el.scrollTop;
  }, []);
  const stillAtEnd = useCallback(() => {
    const el = scroller.current;
    return !!el && following.current && el.scrollTop >= endTop.current - 2;
  }, []);

  const first = messages[0]?.msgId ?? '';
  const last = messages[messages.length - 1]?.msgId ?? '';
  const seen = useRef({ openKey: '', first: '', last: '' });
  const settle = useRef(0);
  useEffect(() => () => window.clearTimeout(settle.current), []);

  // Runs after every render and acts only on what changed: bringing the conversation on screen
  // goes to its end (and again once late content settled); older messages put above keep the
  // view where it was; a new message follows the end only while the user is there.
  useLayoutEffect(() => {
    const el = scroller.current;
    const was = seen.current;
    seen.current = { openKey, first, last };
    if (!el) return;
    if (was.openKey !== openKey) {
      following.current = true;
      anchor.current = null;
      toEnd();
      window.clearTimeout(settle.current);
      // Unless the user has scrolled away meanwhile.
      settle.current = window.setTimeout(() => {
        if (stillAtEnd()) toEnd();
      }, 300);
      return;
    }
    const a = anchor.current;
    if (a && a.first !== first) {
      // Measured on the message itself: blocks not yet laid out above it count only their
      // estimated height, and the browser keeps the view steady as they get their real one.
      const now = offsetInView(el, a.msgId);
      if (now !== null) el.scrollTop += now - a.offset;
      anchor.current = null;
    } else if (was.last !== last && stillAtEnd()) {
      toEnd();
    } else if (a && !loadingOlder) {
      // The older page brought nothing new.
      anchor.current = null;
    }
  });

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    following.current = el.scrollHeight - el.scrollTop - el.clientHeight <= FOLLOW_PX;
    if (following.current) endTop.current = Math.min(endTop.current, el.scrollTop);
    if (el.scrollTop <= LOAD_OLDER_PX && hasMore && !loadingOlder && messages.length > 0) {
      const reading = firstInView(el);
      anchor.current = reading && { ...reading, first };
      onLoadOlder();
    }
  };

  const onImageLoad = useCallback(() => {
    if (stillAtEnd()) toEnd();
  }, [toEnd, stillAtEnd]);

  const days = useMemo(() => byDay(messages), [messages]);
  const dividerAt = newMessagesIndex(messages, peer, props.unreadAtOpen);

  return (
    <div
      ref={scroller}
      className={classes.messages}
      onScroll={onScroll}
      role="log"
      aria-label={`Messages with ${props.colleagueName || 'your teammate'}`}
      data-testid="chat-messages"
    >
      {loadingOlder && (
        <div className={classes.loadingOlder} role="status">
          <Loader size="xs" /> Loading earlier messages…
        </div>
      )}
      {props.loaded && messages.length === 0 && (
        <Text className={classes.emptyThread} c="dimmed">
          Say hello 👋
        </Text>
      )}
      {days.map((day) => (
        <section key={day.key} className={classes.day} aria-label={day.label}>
          <div className={classes.dayLabel}>
            <span>{day.label}</span>
          </div>
          {day.blocks.map((block) => (
            <div
              key={block.key}
              className={
                (block.items[0]?.index ?? 0) < LAID_OUT_AT_TOP ? classes.blockTop : classes.block
              }
            >
              {block.items.map(({ m, index }) => (
                <Fragment key={m.msgId}>
                  {index === dividerAt && (
                    <div className={classes.newDivider} data-testid="new-messages">
                      <span>New messages</span>
                    </div>
                  )}
                  <Bubble
                    message={m}
                    mine={m.from === me}
                    me={me}
                    colleagueName={props.colleagueName}
                    showTime={endsRun(messages, index)}
                    copied={props.copiedId === m.msgId}
                    allowLoopback={props.allowLoopback}
                    onReply={props.onReply}
                    onForward={props.onForward}
                    onCopy={props.onCopy}
                    onOpenFile={props.onOpenFile}
                    onImageLoad={onImageLoad}
                  />
                </Fragment>
              ))}
            </div>
          ))}
        </section>
      ))}
    </div>
  );
}
