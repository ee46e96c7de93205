// The team chat's bound methods, records and events, typed in one place. Answers are read
// defensively: a record with a missing or mistyped field becomes a usable value (empty text,
// zero, no list) and an entry without an identifier is dropped, so one bad row never breaks
// the screen.

import { call, on } from '../shared/backend';
import { hasMethod } from '../shared/optional';

export interface ChatAttachment {
  key: string;
  name: string;
  size: number;
  type: string;
  url: string;
}

export interface ChatMessage {
  msgId: string;
  convoId: string;
  from: string;
  to: string;
  body: string;
  createdAt: string;
  format: string;
  replyToMsgId: string;
  replyToFrom: string;
  replyToSnippet: string;
  forwardedFrom: string;
  groupTitle: string;
  attachments: ChatAttachment[];
  attachmentKey: string;
  attachmentName: string;
  attachmentSize: number;
  attachmentType: string;
  attachmentUrl: string;
}

export interface ChatConversation {
  convoId: string;
  peerId: string;
  lastBody: string;
  lastFrom: string;
  lastAt: string;
  unread: number;
}

export interface ChatPage {
  messages: ChatMessage[];
  hasMore: boolean;
}

export interface ChatPeer {
  id: string;
  name: string;
  email: string;
  role: string;
  kind: string;
  avatarUrl: string;
  online: boolean;
  altIds: string[];
}

/** Every member is sent; an empty text means the option is not set. */
export interface ChatSendOptions {
  format: string;
  replyToMsgId: string;
  replyToFrom: string;
  replyToSnippet: string;
  forwardedFrom: string;
}

export const NO_OPTIONS: ChatSendOptions = {
  format: '',
  replyToMsgId: '',
  replyToFrom: '',
  replyToSnippet: '',
  forwardedFrom: '',
};

function record(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const count = (v: unknown): number =>
  typeof v === 'number' && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0;
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

function readAttachment(value: unknown): ChatAttachment | null {
  const r = record(value);
  if (!r) return null;
  const a = {
    key: text(r.key),
    name: text(r.name),
    size: count(r.size),
    type: text(r.type),
    url: text(r.url),
  };
  return a.key || a.name || a.url ? a : null;
}

/** A message as the service sent it, or null when it has no identifier. */
export function readMessage(value: unknown): ChatMessage | null {
  const r = record(value);
  const msgId = text(r?.msgId);
  if (!r || !msgId) return null;
  return {
    msgId,
    convoId: text(r.convoId),
    from: text(r.from),
    to: text(r.to),
    body: text(r.body),
    createdAt: text(r.createdAt),
    format: text(r.format),
    replyToMsgId: text(r.replyToMsgId),
    replyToFrom: text(r.replyToFrom),
    replyToSnippet: text(r.replyToSnippet),
    forwardedFrom: text(r.forwardedFrom),
    groupTitle: text(r.groupTitle),
    attachments: list(r.attachments)
      .map(readAttachment)
      .filter((a): a is ChatAttachment => a !== null),
    attachmentKey: text(r.attachmentKey),
    attachmentName: text(r.attachmentName),
    attachmentSize: count(r.attachmentSize),
    attachmentType: text(r.attachmentType),
    attachmentUrl: text(r.attachmentUrl),
  };
}

const messages = (v: unknown): ChatMessage[] =>
  list(v)
    .map(readMessage)
    .filter((m): m is ChatMessage => m !== null);

function readConversation(value: unknown): ChatConversation | null {
  const r = record(value);
  const peerId = text(r?.peerId);
  if (!r || !peerId) return null;
  return {
    convoId: text(r.convoId),
    peerId,
    lastBody: text(r.lastBody),
    lastFrom: text(r.lastFrom),
    lastAt: text(r.lastAt),
    unread: count(r.unread),
  };
}

function readPeer(value: unknown): ChatPeer | null {
  const r = record(value);
  const id = text(r?.id);
  if (!r || !id) return null;
  return {
    id,
    name: text(r.name),
    email: text(r.email),
    role: text(r.role),
    kind: text(r.kind),
    avatarUrl: text(r.avatarUrl),
    online: r.online === true,
    altIds: list(r.altIds).filter((x): x is string => typeof x === 'string'),
  };
}

export const chatApi = {
  me: async (): Promise<string> => text(await call('ChatMe')),
  conversations: async (): Promise<ChatConversation[]> =>
    list(await call('ChatConversations'))
      .map(readConversation)
      .filter((c): c is ChatConversation => c !== null),
  roster: async (): Promise<ChatPeer[]> =>
    list(await call('ChatRoster'))
      .map(readPeer)
      .filter((p): p is ChatPeer => p !== null),
  presence: async (): Promise<string[]> =>
    list(await call('ChatPresence')).filter((x): x is string => typeof x === 'string'),
  historyPage: async (
    peer: string,
    limit: number,
    beforeCreatedAt = '',
    beforeMsgId = '',
  ): Promise<ChatPage> => {
    const page = record(await call('ChatHistoryPage', peer, limit, beforeCreatedAt, beforeMsgId));
    return { messages: messages(page?.messages), hasMore: page?.hasMore === true };
  },
  markRead: (peer: string): Promise<unknown> => call('ChatMarkRead', peer),
  send: (to: string, body: string): Promise<unknown> => call('ChatSend', to, body),
  sendMessage: (to: string, body: string, opts: ChatSendOptions): Promise<unknown> =>
    call('ChatSendMessage', to, body, opts),
  sendFiles: (to: string): Promise<unknown> => call('ChatSendFiles', to),
  sendFilePaths: (to: string, paths: string[]): Promise<unknown> =>
    call('ChatSendFilePaths', to, paths),
  search: async (q: string, peer: string, limit: number): Promise<ChatMessage[]> =>
    messages(await call('ChatSearch', q, peer, limit)),
  attachmentURL: async (key: string): Promise<string> => text(await call('ChatAttachmentURL', key)),
  openAttachment: (url: string): Promise<unknown> => call('ChatOpenAttachment', url),
};

export const chatEvents = {
  /** A message arrived (or came back after sending); null payloads and junk are dropped. */
  onMessage(cb: (m: ChatMessage) => void): () => void {
    return on('chat:message', (payload) => {
      const m = readMessage(payload);
      if (m) cb(m);
    });
  },
  /** A conversation was read; the callback gets its `convoId`. */
  onRead(cb: (convoId: string) => void): () => void {
    return on('chat:read', (payload) => {
      const convoId = text(record(payload)?.convoId);
      if (convoId) cb(convoId);
    });
  },
  onStatus(cb: (connected: boolean) => void): () => void {
    return on('chat:status', (payload) => {
      const r = record(payload);
      if (r && typeof r.connected === 'boolean') cb(r.connected);
    });
  },
};

/** Whether this back end has the team chat (older builds and tests may not). */
export async function chatAvailable(): Promise<boolean> {
  const [history, send] = await Promise.all([
    hasMethod('ChatHistoryPage'),
    hasMethod('ChatSendMessage'),
  ]);
  return history && send;
}
