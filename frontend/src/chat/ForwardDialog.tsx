import { Button, Checkbox, Group, Modal } from '@mantine/core';
import { useState } from 'react';
import { NO_OPTIONS, type ChatMessage, type ChatSendOptions } from './api';
import { ChatAvatar } from './ChatAvatar';
import type { Contact } from './messages';
import classes from './Chat.module.css';

/**
 * What forwarding sends: the body, else a line naming the file or the album; files themselves
 * are not forwarded. Null when there is nothing to send.
 */
export function forwarded(m: ChatMessage): { body: string; options: ChatSendOptions } | null {
  const fileLine =
    (m.attachmentName && `📎 ${m.attachmentName}`) || (m.groupTitle && `📎 ${m.groupTitle}`);
  // An upload's body only repeats its file's name or its title: the file line stands for it.
  const onlyFiles = !m.body || m.body === m.attachmentName || m.body === m.groupTitle;
  if (fileLine && onlyFiles) {
    return { body: fileLine, options: { ...NO_OPTIONS, forwardedFrom: m.from } };
  }
  if (!m.body) return null;
  return { body: m.body, options: { ...NO_OPTIONS, format: m.format, forwardedFrom: m.from } };
}

export function ForwardDialog({
  message,
  contacts,
  allowLoopback,
  onForward,
  onClose,
}: {
  message: ChatMessage | null;
  contacts: Contact[];
  allowLoopback: boolean;
  onForward(m: ChatMessage, to: string[]): void;
  onClose(): void;
}) {
  const [chosen, setChosen] = useState<string[]>([]);
  const close = () => {
    setChosen([]);
    onClose();
  };
  return (
    <Modal
      opened={message !== null}
      onClose={close}
      title="Forward to…"
      data-testid="forward-dialog"
    >
      <Checkbox.Group value={chosen} onChange={setChosen} aria-label="Forward to">
        <div className={classes.forwardList}>
          {contacts.map((c) => (
            <Checkbox
              key={c.id}
              value={c.id}
              label={
                <span className={classes.forwardRow}>
                  <ChatAvatar contact={c} size={26} allowLoopback={allowLoopback} />
                  {c.name}
                </span>
              }
            />
          ))}
        </div>
      </Checkbox.Group>
      <Group justify="flex-end" mt="md">
        <Button variant="default" onClick={close}>
          Cancel
        </Button>
        <Button
          disabled={chosen.length === 0}
          onClick={() => {
            if (message) onForward(message, chosen);
            close();
          }}
        >
          Forward ({chosen.length})
        </Button>
      </Group>
    </Modal>
  );
}
