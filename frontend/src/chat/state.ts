// The chat's shared state and how each event changes it. Kept free of React and of the back end
// so that the rules (duplicates, unread counts, the alert, read marks) can be tested directly.
// Work that must follow a change (telling the service a conversation was read) is queued in the
// state and carried out by the provider.

import type { ChatConversation, ChatMessage, ChatPage, ChatPeer, ChatSendOptions } from './api';
import { contactOf, conversationId, livePreview, otherSide, type Contact } from './messages';

export interface Summary {
  lastText: string;
  lastAt: string;
  unread: number;
}

export interface ChatAlert {
  msgId: string;
  peer: string;
  name: string;
  preview: string;
}

/** A message the service refused or could not be reached for, kept to send again. */
export interface FailedSend {
  id: number;
  body: string;
  /** Null when sent without options. */
  options: ChatSendOptions | null;
  /** What the composer held, to put back. */
  draftHtml: string;
  reason: string;
}

export interface ChatState {
  me: string;
  contacts: Contact[];
  rosterKnown: boolean;
  rosterError: string;
  threads: Record<string, ChatMessage[]>;
  /** The first history page has been asked for and answered (or failed). */
  loaded: Record<string, boolean>;
  summaries: Record<string, Summary>;
  hasMore: Record<string, boolean>;
  loadingOlder: Record<string, boolean>;
  unreadAtOpen: Record<string, number>;
  active: string;
  drawerOpen: boolean;
  pageActive: boolean;
  connected: boolean;
  onlineIds: string[] | null;
  alert: ChatAlert | null;
  failed: Record<string, FailedSend>;
  /** Colleagues whose conversation is to be marked read on the service. */
  readQueue: string[];
}

export const EMPTY_STATE: ChatState = {
  me: '',
  contacts: [],
  rosterKnown: false,
  rosterError: '',
  threads: {},
  loaded: {},
  summaries: {},
  hasMore: {},
  loadingOlder: {},
  unreadAtOpen: {},
  active: '',
  drawerOpen: false,
  pageActive: false,
  connected: false,
  onlineIds: null,
  alert: null,
  failed: {},
  readQueue: [],
};

export const ROSTER_UNAVAILABLE = 'Your team directory is unavailable right now. Retrying…';
export const ROSTER_FAILED = 'Could not load your team directory. Retrying…';

export type ChatAction =
  | { type: 'started'; me: string; conversations: ChatConversation[] }
  | { type: 'roster'; peers: ChatPeer[] }
  | { type: 'rosterFailed'; error: string }
  | { type: 'presence'; online: string[] }
  | { type: 'message'; message: ChatMessage }
  | { type: 'read'; convoId: string }
  | { type: 'status'; connected: boolean }
  | { type: 'historyLoaded'; peer: string; page: ChatPage }
  | { type: 'olderLoading'; peer: string }
  | { type: 'olderLoaded'; peer: string; page: ChatPage | null }
  | { type: 'opened'; peer: string }
  | { type: 'setActive'; peer: string }
  | { type: 'drawer'; open: boolean; peer?: string }
  | { type: 'page'; active: boolean }
  | { type: 'dismissAlert' }
  | { type: 'sendFailed'; peer: string; failed: FailedSend }
  | { type: 'sendCleared'; peer: string; id: number }
  | { type: 'readSent' }
  | { type: 'reset' };

const summaryOf = (s: ChatState, peer: string): Summary =>
  s.summaries[peer] ?? { lastText: '', lastAt: '', unread: 0 };

const withSummary = (s: ChatState, peer: string, change: Partial<Summary>): ChatState => ({
  ...s,
  summaries: { ...s.summaries, [peer]: { ...summaryOf(s, peer), ...change } },
});

/** Sets the unread count to 0 and queues the read mark for the service. */
function markRead(s: ChatState, peer: string): ChatState {
  return { ...withSummary(s, peer, { unread: 0 }), readQueue: [...s.readQueue, peer] };
}

export const isOnScreen = (s: ChatState, peer: string): boolean =>
  (s.drawerOpen || s.pageActive) && s.active === peer;

export function contactName(s: ChatState, peer: string): string {
  return s.contacts.find((c) => c.id === peer)?.name ?? '';
}

/** Older messages first; messages already held (by id) are not added twice. */
function merge(older: ChatMessage[], newer: ChatMessage[]): ChatMessage[] {
  const seen = new Set(older.map((m) => m.msgId));
  return [...older, ...newer.filter((m) => !seen.has(m.msgId) && seen.add(m.msgId))];
}

export function unreadTotal(s: ChatState): number {
  return Object.values(s.summaries).reduce((n, x) => n + x.unread, 0);
}

/** The colleague whose latest message is the most recent (compared as text, as stored). */
function mostRecent(conversations: ChatConversation[]): string {
  let best: ChatConversation | null = null;
  for (const c of conversations) if (!best || c.lastAt > best.lastAt) best = c;
  return best?.peerId ?? '';
}

export function chatReducer(s: ChatState, a: ChatAction): ChatState {
  switch (a.type) {
    case 'started': {
      const summaries = { ...s.summaries };
      for (const c of a.conversations) {
        summaries[c.peerId] = { lastText: c.lastBody, lastAt: c.lastAt, unread: c.unread };
      }
      return { ...s, me: a.me, summaries, active: s.active || mostRecent(a.conversations) };
    }
    case 'roster': {
      const contacts = a.peers.map(contactOf);
      const active = s.active || contacts[0]?.id || '';
      return { ...s, contacts, rosterKnown: true, rosterError: '', active };
    }
    case 'rosterFailed':
      return {
        ...s,
        rosterKnown: true,
        rosterError: a.error.includes('503') ? ROSTER_UNAVAILABLE : ROSTER_FAILED,
      };
    case 'presence':
      return { ...s, onlineIds: a.online };
    case 'message': {
      const m = a.message;
      const peer = otherSide(m, s.me);
      if (!peer) return s;
      const thread = s.threads[peer] ?? [];
      // A message delivered again (after a reconnect, say) was counted the first time.
      if (thread.some((x) => x.msgId === m.msgId)) return s;
      const next: ChatState = { ...s, threads: { ...s.threads, [peer]: [...thread, m] } };
      const summarised = withSummary(next, peer, { lastText: livePreview(m), lastAt: m.createdAt });
      if (m.from !== peer || m.from === s.me) return summarised;
      if (isOnScreen(summarised, peer)) return markRead(summarised, peer);
      const counted = withSummary(summarised, peer, {
        unread: summaryOf(summarised, peer).unread + 1,
      });
      if (s.drawerOpen) return counted;
      return {
        ...counted,
        alert: {
          msgId: m.msgId,
          peer,
          name: contactName(s, peer) || 'Teammate',
          preview: livePreview(m) || 'New message',
        },
      };
    }
    case 'read': {
      if (!s.me) return s;
      const peers = new Set([...s.contacts.map((c) => c.id), ...Object.keys(s.summaries)]);
      let next = s;
      for (const p of peers) {
        if (conversationId(s.me, p) === a.convoId) next = withSummary(next, p, { unread: 0 });
      }
      return next;
    }
    case 'status':
      return { ...s, connected: a.connected };
    case 'historyLoaded':
      return {
        ...s,
        // Live messages that came in before the first page stay, after it.
        threads: { ...s.threads, [a.peer]: merge(a.page.messages, s.threads[a.peer] ?? []) },
        loaded: { ...s.loaded, [a.peer]: true },
        hasMore: { ...s.hasMore, [a.peer]: a.page.hasMore },
      };
    case 'olderLoading':
      return { ...s, loadingOlder: { ...s.loadingOlder, [a.peer]: true } };
    case 'olderLoaded': {
      const loadingOlder = { ...s.loadingOlder, [a.peer]: false };
      if (!a.page) return { ...s, loadingOlder };
      return {
        ...s,
        loadingOlder,
        threads: { ...s.threads, [a.peer]: merge(a.page.messages, s.threads[a.peer] ?? []) },
        hasMore: { ...s.hasMore, [a.peer]: a.page.hasMore },
      };
    }
    case 'opened': {
      const unread = summaryOf(s, a.peer).unread;
      const next = { ...s, unreadAtOpen: { ...s.unreadAtOpen, [a.peer]: unread } };
      return unread > 0 ? markRead(next, a.peer) : next;
    }
    case 'setActive':
      return { ...s, active: a.peer };
    case 'drawer':
      return {
        ...s,
        drawerOpen: a.open,
        active: a.peer || s.active,
        // Opening on a colleague's alert answers it.
        alert: a.open && a.peer && s.alert?.peer === a.peer ? null : s.alert,
      };
    case 'page':
      return { ...s, pageActive: a.active };
    case 'dismissAlert':
      return { ...s, alert: null };
    case 'sendFailed':
      return { ...s, failed: { ...s.failed, [a.peer]: a.failed } };
    case 'sendCleared': {
      if (s.failed[a.peer]?.id !== a.id) return s;
      const failed = { ...s.failed };
      delete failed[a.peer];
      return { ...s, failed };
    }
    case 'readSent':
      return s.readQueue.length ? { ...s, readQueue: [] } : s;
    case 'reset':
      return EMPTY_STATE;
  }
}

/** Contacts with the presence poll's answer in place of the roster's flags, once known. */
export function withPresence(s: ChatState): Contact[] {
  if (!s.onlineIds) return s.contacts;
  const online = new Set(s.onlineIds);
  return s.contacts.map((c) => ({ ...c, online: online.has(c.id) }));
}
