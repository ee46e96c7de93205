import {
  Badge,
  Checkbox,
  CloseButton,
  Loader,
  Text,
  TextInput,
  UnstyledButton,
} from '@mantine/core';
import { IconSearch } from '@tabler/icons-react';
import { useEffect, useMemo, useState } from 'react';
import { formatTime } from '../shared/format';
import { chatApi, type ChatMessage } from './api';
import { ChatAvatar } from './ChatAvatar';
import { useChat } from './ChatProvider';
import { SEARCH_LIMIT, listPreview, otherSide, searchPeople, type Contact } from './messages';
import classes from './Chat.module.css';

export const SEARCH_DELAY_MS = 300;

/** Message search, 300 ms after the last change; a failure gives no results. */
function useMessageSearch(query: string, peer: string) {
  const [result, setResult] = useState<{ key: string; hits: ChatMessage[] }>({ key: '', hits: [] });
  const q = query.trim();
  const key = q ? `${q}\n${peer}` : '';
  useEffect(() => {
    if (!key) return;
    let live = true;
    const timer = window.setTimeout(() => {
      chatApi.search(q, peer, SEARCH_LIMIT).then(
        (hits) => live && setResult({ key, hits }),
        () => live && setResult({ key, hits: [] }),
      );
    }, SEARCH_DELAY_MS);
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
  }, [key, q, peer]);
  return {
    searching: key !== '' && result.key !== key,
    hits: result.key === key ? result.hits : [],
  };
}

function ContactRow({
  contact,
  active,
  allowLoopback,
  onPick,
}: {
  contact: Contact;
  active: boolean;
  allowLoopback: boolean;
  onPick(): void;
}) {
  const { state } = useChat();
  const thread = state.threads[contact.id];
  const last = thread?.[thread.length - 1];
  const summary = state.summaries[contact.id];
  const lastText =
    (last ? listPreview(last) : summary?.lastText) ||
    (contact.support ? 'Get help from the QRV team' : 'No messages yet');
  const lastAt = last?.createdAt ?? summary?.lastAt ?? '';
  const unread = summary?.unread ?? 0;
  return (
    <li>
      <UnstyledButton
        className={classes.contact}
        data-active={active || undefined}
        aria-current={active ? 'true' : undefined}
        onClick={onPick}
        data-testid={`chat-contact-${contact.id}`}
      >
        <ChatAvatar contact={contact} presence allowLoopback={allowLoopback} />
        <span className={classes.contactText}>
          <span className={classes.contactTop}>
            <span className={classes.contactName}>{contact.name}</span>
            {lastAt && <span className={classes.contactTime}>{formatTime(lastAt)}</span>}
          </span>
          <span className={classes.contactBottom}>
            <span className={classes.contactLast}>{lastText}</span>
            {unread > 0 && (
              <Badge size="sm" color="red" circle={unread < 10} aria-label={`${unread} unread`}>
                {unread}
              </Badge>
            )}
          </span>
        </span>
      </UnstyledButton>
    </li>
  );
}

export function ContactColumn({
  contacts,
  allowLoopback,
}: {
  contacts: Contact[];
  allowLoopback: boolean;
}) {
  const chat = useChat();
  const { state } = chat;
  const [query, setQuery] = useState('');
  const [thisChatOnly, setThisChatOnly] = useState(false);
  const searchPeer = thisChatOnly && state.active ? state.active : '';
  const { searching, hits } = useMessageSearch(query, searchPeer);
  const people = useMemo(() => searchPeople(contacts, query), [contacts, query]);
  const pick = (id: string) => chat.setActive(id);
  const byId = useMemo(() => new Map(contacts.map((c) => [c.id, c])), [contacts]);

  const support = contacts.filter((c) => c.support);
  const rest = contacts.filter((c) => !c.support);
  const row = (c: Contact) => (
    <ContactRow
      key={c.id}
      contact={c}
      active={c.id === state.active}
      allowLoopback={allowLoopback}
      onPick={() => pick(c.id)}
    />
  );

  return (
    <div className={classes.contacts}>
      <div className={classes.searchBox}>
        <TextInput
          value={query}
          onChange={(e) => setQuery(e.currentTarget.value)}
          placeholder="Search people and messages…"
          aria-label="Search people and messages"
          leftSection={<IconSearch size={16} aria-hidden="true" />}
          rightSection={
            query ? (
              <CloseButton size="sm" aria-label="Clear search" onClick={() => setQuery('')} />
            ) : null
          }
          data-testid="chat-search"
        />
        {query.trim() && (
          <Checkbox
            mt={8}
            size="xs"
            label="Messages in this chat only"
            checked={thisChatOnly}
            disabled={!state.active}
            onChange={(e) => setThisChatOnly(e.currentTarget.checked)}
          />
        )}
      </div>
      <div className={classes.contactScroll}>
        {query.trim() ? (
          <div aria-live="polite">
            {people.length > 0 && (
              <>
                <div className={classes.groupLabel}>People</div>
                <ul className={classes.contactList}>{people.map(row)}</ul>
              </>
            )}
            {(searching || hits.length > 0) && <div className={classes.groupLabel}>Messages</div>}
            {searching && (
              <Text size="sm" c="dimmed" className={classes.searching} role="status">
                <Loader size="xs" /> Searching messages…
              </Text>
            )}
            {hits.length > 0 && (
              <ul className={classes.contactList}>
                {hits.map((m) => {
                  const id = otherSide(m, state.me);
                  const c = byId.get(id) ?? null;
                  return (
                    <li key={m.msgId}>
                      <UnstyledButton
                        className={classes.contact}
                        onClick={() => {
                          pick(id);
                          setQuery('');
                        }}
                        data-testid="chat-search-hit"
                      >
                        <ChatAvatar
                          contact={c}
                          fallbackName="Attorney"
                          allowLoopback={allowLoopback}
                        />
                        <span className={classes.contactText}>
                          <span className={classes.contactTop}>
                            <span className={classes.contactName}>{c?.name || 'Attorney'}</span>
                            <span className={classes.contactTime}>{formatTime(m.createdAt)}</span>
                          </span>
                          <span className={classes.contactLast}>{listPreview(m)}</span>
                        </span>
                      </UnstyledButton>
                    </li>
                  );
                })}
              </ul>
            )}
            {!searching && people.length === 0 && hits.length === 0 && (
              <Text size="sm" c="dimmed" className={classes.noMatch}>
                No people or messages match “{query.trim()}”.
              </Text>
            )}
          </div>
        ) : contacts.length === 0 ? (
          <div className={classes.noContacts} role={state.rosterError ? 'alert' : undefined}>
            {!state.rosterKnown ? (
              <Loader size="sm" />
            ) : state.rosterError ? (
              <>
                <Text size="sm">{state.rosterError}</Text>
                <Text size="xs" c="dimmed">
                  This is a problem loading the list, not an empty team.
                </Text>
              </>
            ) : (
              <Text size="sm" c="dimmed">
                No teammates found
              </Text>
            )}
          </div>
        ) : (
          <>
            {state.rosterError && (
              <Text size="xs" className={classes.rosterError} role="alert">
                {state.rosterError}
              </Text>
            )}
            {support.length > 0 && (
              <>
                <div className={classes.groupLabel}>Support</div>
                <ul className={classes.contactList}>{support.map(row)}</ul>
                <div className={classes.groupLabel}>Teammates</div>
              </>
            )}
            <ul className={classes.contactList}>{rest.map(row)}</ul>
          </>
        )}
      </div>
    </div>
  );
}
