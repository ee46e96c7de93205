import { Text } from '@mantine/core';
import { useCallback, useEffect, useRef, useState } from 'react';
import { shell, FILE_DROP_TARGET_ATTR } from '../shared/backend';
import { classifyAndReport } from '../shared/report';
import { chatApi, type ChatAttachment, type ChatMessage } from './api';
import { ChatAvatar } from './ChatAvatar';
import { useChat } from './ChatProvider';
import { Composer } from './Composer';
import { ForwardDialog, forwarded } from './ForwardDialog';
import { MAX_FILES, TOO_MANY_FILES, messageText, stickerBody, type Contact } from './messages';
import { MessageList } from './MessageList';
import { Viewer } from './Viewer';
import classes from './Chat.module.css';

export const UPLOAD_NOTE_MS = 3_200;

const escapeHtml = (text: string): string =>
  text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
export const COPIED_MS = 1_400;

/** Sends files and says in plain words what went wrong, for a few seconds. */
function useUploads() {
  const [note, setNote] = useState('');
  const [noteId, setNoteId] = useState(0);
  const show = useCallback((text: string) => {
    setNote(text);
    setNoteId((n) => n + 1);
  }, []);
  useEffect(() => {
    if (!noteId) return;
    const timer = window.setTimeout(() => setNote(''), UPLOAD_NOTE_MS);
    return () => window.clearTimeout(timer);
  }, [noteId]);
  const upload = useCallback(
    (send: () => Promise<unknown>) => {
      send().catch((err: unknown) => {
        show(classifyAndReport(err, { what: 'your attachment', where: 'chat.sendFiles' }).message);
      });
    },
    [show],
  );
  return { note, show, upload };
}

export function Conversation({
  contact,
  peer,
  contacts,
  visible,
  allowLoopback,
}: {
  contact: Contact | null;
  peer: string;
  contacts: Contact[];
  visible: boolean;
  allowLoopback: boolean;
}) {
  const chat = useChat();
  const { state } = chat;
  const name = contact?.name ?? '';
  const [replyTo, setReplyTo] = useState<ChatMessage | null>(null);
  const [forwarding, setForwarding] = useState<ChatMessage | null>(null);
  const [viewing, setViewing] = useState<ChatAttachment | null>(null);
  const [copiedId, setCopiedId] = useState('');
  const [restore, setRestore] = useState<{ id: number; html: string } | null>(null);
  const pane = useRef<HTMLDivElement>(null);
  const { note, show, upload } = useUploads();

  // A reply in preparation belongs to the colleague it was started with.
  const [replyPeer, setReplyPeer] = useState(peer);
  if (replyPeer !== peer) {
    setReplyPeer(peer);
    setReplyTo(null);
  }

  // Files dropped on this conversation while it is on screen.
  useEffect(() => {
    if (!visible || !peer) return;
    return shell.onFileDrop((paths, target) => {
      if (!pane.current?.contains(target)) return;
      if (paths.length > MAX_FILES) {
        show(TOO_MANY_FILES);
        return;
      }
      upload(() => chatApi.sendFilePaths(peer, paths));
    });
  }, [visible, peer, show, upload]);

  useEffect(() => {
    if (!copiedId) return;
    const timer = window.setTimeout(() => setCopiedId(''), COPIED_MS);
    return () => window.clearTimeout(timer);
  }, [copiedId]);

  const onCopy = useCallback((m: ChatMessage) => {
    navigator.clipboard?.writeText(messageText(m)).then(
      () => setCopiedId(m.msgId),
      () => undefined,
    );
  }, []);

  const onForward = useCallback(
    (m: ChatMessage, to: string[]) => {
      const out = forwarded(m);
      if (!out) return;
      for (const id of to) void chat.send(id, out.body, out.options, '');
    },
    [chat],
  );

  const thread = state.threads[peer] ?? [];
  const failed = state.failed[peer] ?? null;
  const online = contact?.online ?? false;
  const status = online ? 'Active now' : contact?.email || 'Offline';
  const firstName = name.split(/\s+/)[0] ?? '';

  return (
    <div
      className={classes.conversation}
      ref={pane}
      {...{ [FILE_DROP_TARGET_ATTR]: '' }}
      data-testid="chat-conversation"
    >
      <div className={classes.convHead}>
        {peer && (
          <ChatAvatar
            contact={contact}
            fallbackName={name}
            presence
            allowLoopback={allowLoopback}
          />
        )}
        <div className={classes.convTitle}>
          <Text fw={600} size="sm" truncate data-testid="chat-peer-name">
            {peer ? name || 'Teammate' : 'Select a teammate'}
          </Text>
          {peer && (
            <Text size="xs" c="dimmed" truncate>
              {status}
            </Text>
          )}
        </div>
      </div>
      {peer ? (
        <MessageList
          peer={peer}
          me={state.me}
          colleagueName={name}
          messages={thread}
          hasMore={state.hasMore[peer] === true}
          loadingOlder={state.loadingOlder[peer] === true}
          loaded={state.loaded[peer] === true}
          unreadAtOpen={state.unreadAtOpen[peer] ?? 0}
          openKey={`${peer}:${visible}`}
          copiedId={copiedId}
          allowLoopback={allowLoopback}
          onLoadOlder={() => chat.loadOlder(peer)}
          onReply={setReplyTo}
          onForward={setForwarding}
          onCopy={onCopy}
          onOpenFile={setViewing}
        />
      ) : (
        <div className={classes.pick}>
          <Text c="dimmed">Pick a teammate to start chatting</Text>
        </div>
      )}
      {note && (
        <div className={classes.uploadNote} role="alert" data-testid="upload-note">
          {note}
        </div>
      )}
      <Composer
        peer={peer}
        firstName={firstName}
        replyTo={replyTo}
        replyLabel={replyTo && replyTo.from === state.me ? 'yourself' : name || 'teammate'}
        failed={failed}
        restore={restore}
        onCancelReply={() => setReplyTo(null)}
        onSend={(body, options, draftHtml) => chat.send(peer, body, options, draftHtml)}
        onSticker={(glyph) => void chat.send(peer, stickerBody(glyph), null, '')}
        onAttach={() => upload(() => chatApi.sendFiles(peer))}
        onRetry={() => void chat.retry(peer)}
        onEditFailed={() => {
          if (!failed) return;
          chat.dispatch({ type: 'sendCleared', peer, id: failed.id });
          setRestore({ id: failed.id, html: failed.draftHtml || escapeHtml(failed.body) });
        }}
      />
      <ForwardDialog
        message={forwarding}
        contacts={contacts}
        allowLoopback={allowLoopback}
        onForward={onForward}
        onClose={() => setForwarding(null)}
      />
      <Viewer file={viewing} allowLoopback={allowLoopback} onClose={() => setViewing(null)} />
    </div>
  );
}
