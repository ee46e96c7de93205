// The team chat's one shared state, held by the frame for the page and the drawer alike. It is
// active while the session is verified and the back end has the chat: it loads the
// conversations, the roster and presence, follows the three chat events, and loads a
// conversation's first page when it is first shown.

import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
} from 'react';
import type { ReactNode } from 'react';
import { errorText } from '../shared/errors';
import { classifyAndReport } from '../shared/report';
import { useCallStatus } from '../session/callState';
import { chatApi, chatAvailable, chatEvents, type ChatSendOptions } from './api';
import { PAGE_SIZE } from './messages';
import { EMPTY_STATE, chatReducer, unreadTotal, type ChatAction, type ChatState } from './state';

export const ROSTER_EVERY_MS = 5 * 60_000;
export const ROSTER_RETRY_MS = 30_000;
export const PRESENCE_EVERY_MS = 15_000;
export const ALERT_MS = 6_000;

export const NOT_CONNECTED =
  "You're not connected to the team chat right now, so this message wasn't sent. It's kept here — retry once the connection is back.";

/** What changes the chat; the same object for the provider's whole life. */
export interface ChatActions {
  dispatch(action: ChatAction): void;
  openDrawer(peer?: string): void;
  closeDrawer(): void;
  toggleDrawer(): void;
  setPageActive(active: boolean): void;
  setActive(peer: string): void;
  loadOlder(peer: string): void;
  /** Sends one text message; a failure is kept (with the draft) for a retry. True when sent. */
  send(
    peer: string,
    body: string,
    options: ChatSendOptions | null,
    draftHtml: string,
  ): Promise<boolean>;
  retry(peer: string): Promise<boolean>;
}

export interface ChatContextValue extends ChatActions {
  /** Null until the back end has said whether it has the chat. */
  available: boolean | null;
  state: ChatState;
  unreadTotal: number;
}

const ChatContext = createContext<ChatContextValue | null>(null);
const ChatActionsContext = createContext<ChatActions | null>(null);

export function useChat(): ChatContextValue {
  const value = useContext(ChatContext);
  if (!value) throw new Error('useChat is used outside ChatProvider');
  return value;
}

/** The actions alone, for parts that must not re-render with every message. */
export function useChatActions(): ChatActions {
  const value = useContext(ChatActionsContext);
  if (!value) throw new Error('useChatActions is used outside ChatProvider');
  return value;
}

/** The sentence shown for a message that did not go out. */
export function sendFailureText(err: unknown): string {
  if (/not connected/i.test(errorText(err))) return NOT_CONNECTED;
  return classifyAndReport(err, { what: 'your message', operation: 'save', where: 'chat.send' })
    .message;
}

export function ChatProvider({ verified, children }: { verified: boolean; children: ReactNode }) {
  const [state, dispatch] = useReducer(chatReducer, EMPTY_STATE);
  const [available, setAvailable] = useState<boolean | null>(null);
  const latest = useRef(state);
  // Kept in step during the commit, not after paint: a scroll that comes the moment a page of
  // older messages has shown must see that page's loading as over.
  useLayoutEffect(() => {
    latest.current = state;
  });
  const active = verified && available === true;

  useEffect(() => {
    if (!verified) return;
    let live = true;
    void chatAvailable().then((yes) => live && setAvailable(yes));
    return () => {
      live = false;
    };
  }, [verified]);

  // Start: identity and conversations, then the roster on its own schedule, presence, events.
  useEffect(() => {
    if (!active) return;
    let live = true;
    const timers: number[] = [];
    const start = Promise.all([
      chatApi.me().catch(() => ''),
      chatApi.conversations().catch(() => []),
    ]).then(([me, conversations]) => live && dispatch({ type: 'started', me, conversations }));

    const loadRoster = () => {
      chatApi.roster().then(
        (peers) => {
          if (!live) return;
          dispatch({ type: 'roster', peers });
          timers.push(window.setTimeout(loadRoster, ROSTER_EVERY_MS));
        },
        (err: unknown) => {
          if (!live) return;
          dispatch({ type: 'rosterFailed', error: errorText(err) });
          timers.push(window.setTimeout(loadRoster, ROSTER_RETRY_MS));
        },
      );
    };
    // The roster's first colleague is only the fallback for a user without conversations.
    void start.then(loadRoster);

    const pollPresence = () => {
      chatApi.presence().then(
        (online) => live && dispatch({ type: 'presence', online }),
        () => undefined,
      );
    };
    pollPresence();
    const presenceTimer = window.setInterval(pollPresence, PRESENCE_EVERY_MS);

    const removers = [
      chatEvents.onMessage((message) => dispatch({ type: 'message', message })),
      chatEvents.onRead((convoId) => dispatch({ type: 'read', convoId })),
      chatEvents.onStatus((connected) => dispatch({ type: 'status', connected })),
    ];
    return () => {
      live = false;
      timers.forEach((t) => window.clearTimeout(t));
      window.clearInterval(presenceTimer);
      removers.forEach((remove) => remove());
    };
  }, [active]);

  // Read marks queued by the state go to the service; their failures change nothing.
  useEffect(() => {
    if (state.readQueue.length === 0) return;
    for (const peer of state.readQueue) chatApi.markRead(peer).catch(() => undefined);
    dispatch({ type: 'readSent' });
  }, [state.readQueue]);

  // Opening a conversation: its first page once, and the unread count at that moment.
  const requested = useRef(new Set<string>());
  const shown = (state.drawerOpen || state.pageActive) && active ? state.active : '';
  useEffect(() => {
    if (!shown) return;
    if (!requested.current.has(shown)) {
      requested.current.add(shown);
      chatApi.historyPage(shown, PAGE_SIZE).then(
        (page) => dispatch({ type: 'historyLoaded', peer: shown, page }),
        () =>
          dispatch({ type: 'historyLoaded', peer: shown, page: { messages: [], hasMore: false } }),
      );
    }
    dispatch({ type: 'opened', peer: shown });
  }, [shown]);

  // The new-message alert goes after a few seconds.
  const alertId = state.alert?.msgId;
  useEffect(() => {
    if (!alertId) return;
    const timer = window.setTimeout(() => dispatch({ type: 'dismissAlert' }), ALERT_MS);
    return () => window.clearTimeout(timer);
  }, [alertId]);

  // A call going live closes the drawer.
  const { callState } = useCallStatus();
  useEffect(() => {
    if (callState.live) dispatch({ type: 'drawer', open: false });
  }, [callState.live]);

  const loadOlder = useCallback((peer: string) => {
    const s = latest.current;
    const oldest = s.threads[peer]?.[0];
    if (!oldest || !s.hasMore[peer] || s.loadingOlder[peer]) return;
    dispatch({ type: 'olderLoading', peer });
    // Marked at once so that a burst of scroll events asks only once.
    latest.current = { ...s, loadingOlder: { ...s.loadingOlder, [peer]: true } };
    chatApi.historyPage(peer, PAGE_SIZE, oldest.createdAt, oldest.msgId).then(
      (page) => dispatch({ type: 'olderLoaded', peer, page }),
      () => dispatch({ type: 'olderLoaded', peer, page: null }),
    );
  }, []);

  const nextFailure = useRef(1);
  const send = useCallback(
    async (peer: string, body: string, options: ChatSendOptions | null, draftHtml: string) => {
      try {
        if (options) await chatApi.sendMessage(peer, body, options);
        else await chatApi.send(peer, body);
        return true;
      } catch (err) {
        const failed = {
          id: nextFailure.current++,
          body,
          options,
          draftHtml,
          reason: sendFailureText(err),
        };
        dispatch({ type: 'sendFailed', peer, failed });
        return false;
      }
    },
    [],
  );

  const retry = useCallback(
    async (peer: string) => {
      const failed = latest.current.failed[peer];
      if (!failed) return false;
      dispatch({ type: 'sendCleared', peer, id: failed.id });
      return send(peer, failed.body, failed.options, failed.draftHtml);
    },
    [send],
  );

  const actions = useMemo<ChatActions>(
    () => ({
      dispatch,
      openDrawer: (peer) => dispatch({ type: 'drawer', open: true, ...(peer ? { peer } : {}) }),
      closeDrawer: () => dispatch({ type: 'drawer', open: false }),
      toggleDrawer: () => dispatch({ type: 'drawer', open: !latest.current.drawerOpen }),
      setPageActive: (on) => dispatch({ type: 'page', active: on }),
      setActive: (peer) => dispatch({ type: 'setActive', peer }),
      loadOlder,
      send,
      retry,
    }),
    [loadOlder, send, retry],
  );
  const value = useMemo<ChatContextValue>(
    () => ({ ...actions, available, state, unreadTotal: unreadTotal(state) }),
    [actions, available, state],
  );
  return (
    <ChatActionsContext.Provider value={actions}>
      <ChatContext.Provider value={value}>{children}</ChatContext.Provider>
    </ChatActionsContext.Provider>
  );
}
