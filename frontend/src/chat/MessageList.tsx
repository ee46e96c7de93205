import { Loader, Text } from '@mantine/core';
import { Fragment, useCallback, useEffect, useLayoutEffect, useMemo, useRef } from 'react';
import type { ChatAttachment, ChatMessage } from './api';
import { Bubble } from './Bubble';
import { dayLabel, dayOf, endsRun, newMessagesIndex, sameDay } from './messages';
import classes from './Chat.module.css';

export const LOAD_OLDER_PX = 48;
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

interface Day {
  label: string;
  key: string;
  items: { m: ChatMessage; index: number }[];
}

// Keyed by the day, not by its first message: a day that an older page extends stays mounted,
// keeps its laid-out height (see `content-visibility` on `.day`) and so lets the view stay put.
function byDay(messages: ChatMessage[]): Day[] {
  const days: Day[] = [];
  const seen = new Map<string, number>();
  messages.forEach((m, index) => {
    const last = days[days.length - 1];
    const lastItem = last?.items[last.items.length - 1];
    if (last && lastItem && sameDay(lastItem.m.createdAt, m.createdAt)) {
      last.items.push({ m, index });
      return;
    }
    const day = dayOf(m.createdAt);
    const n = (seen.get(day) ?? 0) + 1;
    seen.set(day, n);
    days.push({
      label: dayLabel(m.createdAt),
      key: n > 1 ? `${day}#${n}` : day,
      items: [{ m, index }],
    });
  });
  return days;
}

export function MessageList(props: Props) {
  const { messages, peer, me, hasMore, loadingOlder, onLoadOlder, openKey } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  // Where the view stood before older messages were put above it.
  const anchor = useRef<{ height: number; top: number; first: string } | null>(null);

  const toEnd = useCallback(() => {
    const el = scroller.current;
    if (el) el.scrollTop = el.scrollHeight;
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
      settle.current = window.setTimeout(toEnd, 300);
      return;
    }
    const a = anchor.current;
    if (a && a.first !== first) {
      el.scrollTop = el.scrollHeight - a.height + a.top;
      anchor.current = null;
    } else if (was.last !== last && following.current) {
      el.scrollTop = el.scrollHeight;
    } else if (a && !loadingOlder) {
      // The older page brought nothing new.
      anchor.current = null;
    }
  });

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    following.current = el.scrollHeight - el.scrollTop - el.clientHeight <= FOLLOW_PX;
    if (el.scrollTop <= LOAD_OLDER_PX && hasMore && !loadingOlder && messages.length > 0) {
      anchor.current = { height: el.scrollHeight, top: el.scrollTop, first };
      onLoadOlder();
    }
  };

  const onImageLoad = useCallback(() => {
    if (following.current) toEnd();
  }, [toEnd]);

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
          {day.items.map(({ m, index }) => (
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
        </section>
      ))}
    </div>
  );
}
