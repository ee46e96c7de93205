// The panel that the page and the drawer both show: colleagues on the left, the open
// conversation on the right. Loaded with its own chunk when the chat is first shown.
import '@mantine/core/styles/Checkbox.css';
import { ActionIcon, Text, Tooltip } from '@mantine/core';
import { IconChevronDown } from '@tabler/icons-react';
import { useMemo } from 'react';
import { useSession } from '../session/SessionProvider';
import { useChat } from './ChatProvider';
import { ContactColumn } from './ContactColumn';
import { Conversation } from './Conversation';
import { withPresence } from './state';
import classes from './Chat.module.css';

export interface ChatPanelProps {
  mode: 'page' | 'drawer';
  /** The panel is on screen (the page is the visible screen, or the drawer is open). */
  visible: boolean;
  onCollapse?: () => void;
}

export default function ChatPanel({ mode, visible, onCollapse }: ChatPanelProps) {
  const { state } = useChat();
  const { version } = useSession();
  // Development builds may load files from the stand-in services on this machine.
  const allowLoopback = version?.isDev === true;
  const contacts = useMemo(() => withPresence(state), [state]);
  const contact = contacts.find((c) => c.id === state.active) ?? null;

  return (
    <div className={classes.panel} data-mode={mode} data-testid={`chat-panel-${mode}`}>
      <div className={classes.panelHead}>
        <Text component="h2" fw={600} className={classes.panelTitle}>
          Team Chat
        </Text>
        <span
          className={classes.connection}
          data-connected={state.connected || undefined}
          title={state.connected ? 'Connected' : 'Connecting…'}
          role="img"
          aria-label={state.connected ? 'Connected' : 'Connecting…'}
          data-testid="chat-connection"
        />
        {mode === 'drawer' && onCollapse && (
          <Tooltip label="Collapse">
            <ActionIcon
              variant="subtle"
              color="gray"
              className={classes.collapse}
              aria-label="Collapse"
              onClick={onCollapse}
            >
              <IconChevronDown size={20} aria-hidden="true" />
            </ActionIcon>
          </Tooltip>
        )}
      </div>
      <div className={classes.panelBody}>
        <ContactColumn contacts={contacts} allowLoopback={allowLoopback} />
        <Conversation
          contact={contact}
          peer={state.active}
          contacts={contacts}
          visible={visible}
          allowLoopback={allowLoopback}
        />
      </div>
    </div>
  );
}
