// What the frame carries of the team chat: the page, the drawer, the footer button and the
// new-message alert. The panel itself loads on first use.
import '@mantine/core/styles/Drawer.css';
import {
  Badge,
  VisuallyHidden,
  Button,
  CloseButton,
  Drawer,
  Loader,
  Text,
  Title,
  UnstyledButton,
} from '@mantine/core';
import { IconMessages, IconMessageOff } from '@tabler/icons-react';
import { Suspense, lazy, useEffect } from 'react';
import type { ScreenProps } from '../frame/screens';
import { useChat, useChatActions } from './ChatProvider';
import classes from './Chat.module.css';

export const loadChatPanel = () => import('./ChatPanel');
const ChatPanel = lazy(loadChatPanel);

export const UNAVAILABLE_TITLE = "Chat isn't available";

function Unavailable() {
  return (
    <div className={classes.unavailable} data-testid="chat-unavailable">
      <IconMessageOff size={34} stroke={1.5} aria-hidden="true" />
      <Title order={2} size="h4">
        {UNAVAILABLE_TITLE}
      </Title>
      <Text size="sm" c="dimmed">
        This version of the app can't reach the team chat. Your other screens work as usual.
      </Text>
    </div>
  );
}

function Waiting() {
  return (
    <div className={classes.unavailable} role="status">
      <Loader size="sm" />
      <Text size="sm" c="dimmed">
        Loading the team chat…
      </Text>
    </div>
  );
}

function Panel(props: { mode: 'page' | 'drawer'; visible: boolean; onCollapse?: () => void }) {
  const { available } = useChat();
  if (available === false) return <Unavailable />;
  if (available === null) return <Waiting />;
  return (
    <Suspense fallback={<Waiting />}>
      <ChatPanel {...props} />
    </Suspense>
  );
}

/** The "Team Chat" screen of the main area. */
export function ChatScreen({ visible }: ScreenProps) {
  const { setPageActive } = useChatActions();
  useEffect(() => {
    setPageActive(visible);
  }, [visible, setPageActive]);
  return (
    <section
      aria-label="Team Chat"
      hidden={!visible}
      className={classes.screen}
      data-testid="screen-teamChat"
    >
      <Panel mode="page" visible={visible} />
    </section>
  );
}

export function ChatDrawer() {
  const { state, closeDrawer } = useChat();
  // Mounted only while open: a closed drawer leaves nothing in the page outside its landmarks.
  if (!state.drawerOpen) return null;
  return (
    <Drawer.Root
      opened
      onClose={closeDrawer}
      position="bottom"
      size="78%"
      padding={0}
      // Through `classNames`: a `className` on the content also lands on the full-window wrapper
      // around it, which then hides the dimmed app behind an opaque surface.
      classNames={{ content: classes.drawerContent }}
    >
      <Drawer.Overlay />
      <Drawer.Content aria-label="Team Chat" data-testid="chat-drawer">
        <Drawer.Body className={classes.drawerBody}>
          <Panel mode="drawer" visible onCollapse={closeDrawer} />
        </Drawer.Body>
      </Drawer.Content>
    </Drawer.Root>
  );
}

/** The footer's "Team Chat" button: toggles the drawer and shows the unread total. */
export function ChatFooterButton() {
  const { state, unreadTotal, toggleDrawer } = useChat();
  const highlighted = unreadTotal > 0 && !state.drawerOpen;
  return (
    <Button
      size="compact-sm"
      variant={highlighted ? 'filled' : 'subtle'}
      color={highlighted ? 'red.9' : 'gray'}
      leftSection={<IconMessages size={16} aria-hidden="true" />}
      rightSection={
        unreadTotal > 0 ? (
          <Badge
            size="xs"
            color={highlighted ? 'white' : 'red.9'}
            {...(highlighted ? { c: 'red.9' } : {})}
            circle={unreadTotal < 10}
          >
            {unreadTotal}
            <VisuallyHidden> unread</VisuallyHidden>
          </Badge>
        ) : undefined
      }
      onClick={() => {
        // The panel's chunk starts loading with the first press.
        void loadChatPanel().catch(() => undefined);
        toggleDrawer();
      }}
      aria-expanded={state.drawerOpen}
      data-testid="chat-footer-button"
    >
      Team Chat
    </Button>
  );
}

/** The latest new-message alert; clicking it opens the drawer on that colleague. */
export function ChatAlertToast() {
  const { state, openDrawer, dispatch } = useChat();
  const alert = state.alert;
  return (
    <div className={classes.alertRegion} role="status" aria-live="polite">
      {alert && !state.drawerOpen && (
        <div className={classes.alert} data-testid="chat-alert">
          <UnstyledButton className={classes.alertMain} onClick={() => openDrawer(alert.peer)}>
            <IconMessages size={18} aria-hidden="true" />
            <span className={classes.alertText}>
              <strong>{alert.name}</strong>
              <span className={classes.alertPreview}>{alert.preview}</span>
            </span>
          </UnstyledButton>
          <CloseButton
            size="sm"
            aria-label="Dismiss"
            onClick={() => dispatch({ type: 'dismissAlert' })}
          />
        </div>
      )}
    </div>
  );
}
