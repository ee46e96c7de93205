// The help panel beside the screens: the guide's topic for what is on screen, every topic, and the
// user manual as a PDF. Loaded with its own chunk the first time "?" is pressed.

import '@mantine/core/styles/Tabs.css';
import { Button, CloseButton, Tabs, Text, Tooltip, UnstyledButton } from '@mantine/core';
import { IconArrowLeft, IconChevronRight, IconDownload, IconHelpCircle } from '@tabler/icons-react';
import { useEffect, useEffectEvent, useRef, useState } from 'react';
import { useUserManual } from '../frame/useUserManual';
import { useToast } from '../toast/ToastProvider';
import { useScreenTopic } from './screenTopic';
import { GUIDE, type GuideResult, type Topic, type TopicKey } from './topics';
import { TopicView } from './TopicView';
import classes from './Guide.module.css';

type Tab = 'screen' | 'all';

/** Escape belongs to whatever open menu, list or dialog has it, not to the panel. */
function escapeTakenElsewhere(target: EventTarget | null): boolean {
  if (document.querySelector('[aria-modal="true"]')) return true;
  return (
    target instanceof Element &&
    target.closest(
      '[role="dialog"], [role="alertdialog"], [role="menu"], [role="listbox"], [aria-expanded="true"]',
    ) !== null
  );
}

function TopicIndex({
  topics,
  onChoose,
}: {
  topics: readonly Topic[];
  onChoose(key: TopicKey): void;
}) {
  return (
    <ul className={classes.index} aria-label="All topics" data-testid="guide-index">
      {topics.map((topic) => (
        <li key={topic.key}>
          <UnstyledButton
            className={classes.indexItem}
            onClick={() => onChoose(topic.key)}
            data-testid={`guide-index-${topic.key}`}
          >
            <span className={classes.indexText}>
              <span className={classes.indexTitle}>{topic.title}</span>
              <span className={classes.indexSummary}>{topic.summary}</span>
            </span>
            <IconChevronRight size={16} aria-hidden="true" className={classes.indexChevron} />
          </UnstyledButton>
        </li>
      ))}
    </ul>
  );
}

function ManualFoot() {
  const toast = useToast();
  const manual = useUserManual(toast);
  if (!manual.offered) return null;
  return (
    <div className={classes.foot}>
      {/* Marked unavailable rather than disabled while saving: a disabled button drops the
          keyboard focus, and a second press is ignored anyway. */}
      <Button
        variant="default"
        fullWidth
        leftSection={<IconDownload size={16} aria-hidden="true" />}
        onClick={() => void manual.save()}
        data-disabled={manual.saving}
        aria-disabled={manual.saving || undefined}
        data-testid="guide-manual"
      >
        {manual.saving ? 'Downloading…' : 'Download the user manual (PDF)'}
      </Button>
      <Text size="xs" c="dimmed" className={classes.footNote}>
        The edition for this version of the app, with every screen in this help.
      </Text>
    </div>
  );
}

/**
 * The panel for a given screen topic. `screenId` names the screen shown: when it changes, the
 * panel goes back to "This screen", as it does on every opening (it is built anew each time).
 */
export function HelpPanelView({
  screenTopic,
  screenId,
  onClose,
  guide = GUIDE,
}: {
  screenTopic: TopicKey;
  screenId: string;
  onClose(): void;
  guide?: GuideResult;
}) {
  const [tab, setTab] = useState<Tab>('screen');
  const [chosen, setChosen] = useState<TopicKey | null>(null);
  const [shownFor, setShownFor] = useState(screenId);
  if (shownFor !== screenId) {
    setShownFor(screenId);
    setTab('screen');
    setChosen(null);
  }

  const panel = useRef<HTMLDivElement | null>(null);
  const body = useRef<HTMLDivElement | null>(null);
  const title = useRef<HTMLHeadingElement | null>(null);
  // The control that had the focus when the panel opened (the "?" button, as a rule).
  const opener = useRef<Element | null>(null);
  // Where the focus goes once the next render is on screen: the heading of a topic just opened,
  // or the list's entry for the topic just left.
  const pendingFocus = useRef<string | null>(null);

  const close = () => {
    const target = opener.current;
    const focusInside = panel.current?.contains(document.activeElement) ?? false;
    onClose();
    if (focusInside && target instanceof HTMLElement && target.isConnected) target.focus();
  };
  const onEscape = useEffectEvent((event: KeyboardEvent) => {
    if (event.key !== 'Escape' || event.defaultPrevented) return;
    if (escapeTakenElsewhere(event.target)) return;
    close();
  });

  useEffect(() => {
    opener.current = document.activeElement;
    title.current?.focus();
    const onKey = (event: KeyboardEvent) => onEscape(event);
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  useEffect(() => {
    const selector = pendingFocus.current;
    if (!selector) return;
    pendingFocus.current = null;
    if (body.current) body.current.scrollTop = 0;
    panel.current?.querySelector<HTMLElement>(selector)?.focus();
  });

  const open = (key: TopicKey) => {
    setTab('all');
    setChosen(key);
    pendingFocus.current = '[data-testid="guide-topic"] h3';
  };
  const backToIndex = () => {
    pendingFocus.current = chosen ? `[data-testid="guide-index-${chosen}"]` : null;
    setChosen(null);
  };

  const topics = guide.ok ? guide.topics : [];
  const byKey = (key: TopicKey) => topics.find((t) => t.key === key);
  const titleOf = (key: TopicKey) => byKey(key)?.title ?? key;
  const screenTopicShown = byKey(screenTopic);
  const chosenTopic = chosen ? byKey(chosen) : undefined;

  return (
    <div className={classes.panel} ref={panel} data-testid="help-content">
      <div className={classes.head}>
        <span className={classes.headIcon} aria-hidden="true">
          <IconHelpCircle size={20} stroke={1.75} />
        </span>
        <div className={classes.headText}>
          <h2 className={classes.title} ref={title} tabIndex={-1}>
            Help
          </h2>
          <Text size="xs" c="dimmed">
            How to use this screen
          </Text>
        </div>
        <Tooltip label="Close (Esc)" position="left">
          <CloseButton aria-label="Close help" onClick={close} data-testid="help-close" />
        </Tooltip>
      </div>
      {!guide.ok ? (
        <Text size="sm" c="dimmed" className={classes.unavailable} role="status">
          The guide is not available in this version of the app.
        </Text>
      ) : (
        <Tabs
          value={tab}
          onChange={(value) => setTab(value === 'all' ? 'all' : 'screen')}
          keepMounted={false}
          className={classes.tabs}
        >
          <Tabs.List grow className={classes.tabList}>
            <Tabs.Tab value="screen" data-testid="help-tab-screen">
              This screen
            </Tabs.Tab>
            <Tabs.Tab value="all" data-testid="help-tab-all">
              All topics
            </Tabs.Tab>
          </Tabs.List>
          <div className={classes.body} ref={body}>
            <Tabs.Panel value="screen">
              {screenTopicShown && (
                <TopicView topic={screenTopicShown} titleOf={titleOf} onRelated={open} />
              )}
            </Tabs.Panel>
            <Tabs.Panel value="all">
              {chosenTopic ? (
                <>
                  <Button
                    variant="subtle"
                    size="compact-sm"
                    leftSection={<IconArrowLeft size={14} aria-hidden="true" />}
                    className={classes.back}
                    onClick={backToIndex}
                    data-testid="guide-back"
                  >
                    Back to all topics
                  </Button>
                  <TopicView
                    key={chosenTopic.key}
                    topic={chosenTopic}
                    titleOf={titleOf}
                    onRelated={open}
                  />
                </>
              ) : (
                <TopicIndex topics={topics} onChoose={open} />
              )}
            </Tabs.Panel>
          </div>
        </Tabs>
      )}
      <ManualFoot />
    </div>
  );
}

/** The help panel for what is on screen now. */
export default function HelpPanel({ onClose }: { onClose(): void }) {
  const { topic, screenId } = useScreenTopic();
  return <HelpPanelView screenTopic={topic} screenId={screenId} onClose={onClose} />;
}
