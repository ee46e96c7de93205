// The video stage of a live call: the member large, the attorney's own camera small in a corner,
// the room's status, the audio-only notice and live captions.
import { ActionIcon, Button, Tooltip } from '@mantine/core';
import { IconPictureInPicture, IconPictureInPictureOff, IconUser } from '@tabler/icons-react';
import { useRef } from 'react';
import type { VideoCredentials } from '../calls/records';
import { usePictureInPicture } from './usePictureInPicture';
import { statusText, useVideoRoom, type VideoRoomView } from './useVideoRoom';
import classes from './VideoPanel.module.css';

export interface VideoPanelProps {
  credentials: VideoCredentials | null;
  cameraOn: boolean;
  microphoneOn: boolean;
  /** The profile's primary language tag; captions are shown in its language. */
  captionLanguage: string;
  /** The room is gone for good (not during a rejoin or a media retry): the call ends. */
  onDisconnected(): void;
  /** The member's video arrived. */
  onMemberJoined(): void;
}

/** The badge's colour: working on it, fine, or wrong. */
function tone(view: VideoRoomView): 'busy' | 'ok' | 'bad' | 'quiet' {
  if (view.label !== null || view.status === 'connecting') return 'busy';
  if (view.status === 'connected') return view.memberPresent ? 'ok' : 'busy';
  if (view.status === 'error') return 'bad';
  return 'quiet';
}

export default function VideoPanel(props: VideoPanelProps) {
  const memberBox = useRef<HTMLDivElement>(null);
  const ownBox = useRef<HTMLDivElement>(null);
  const view = useVideoRoom({ ...props, memberBox, ownBox });
  const pip = usePictureInPicture(memberBox, view.memberPresent);
  const connected = view.status === 'connected';
  const pipLabel = pip.active ? 'Return video to the app' : 'Pop video out (floats over all apps)';

  return (
    <section className={classes.stage} aria-label="Video call">
      {!view.memberPresent && (
        <div className={classes.placeholder} aria-hidden="true">
          <span className={classes.avatar}>
            <IconUser size={48} stroke={1.5} />
          </span>
        </div>
      )}
      {/* The room's own elements go into these boxes; React keeps out of them. */}
      <div ref={memberBox} className={classes.memberBox} />
      <div className={classes.ownFrame}>
        <IconUser className={classes.ownPlaceholder} size={28} stroke={1.5} aria-hidden="true" />
        <div ref={ownBox} className={classes.ownBox} />
      </div>

      <div className={classes.topBar}>
        <div className={classes.badge} data-tone={tone(view)}>
          <span className={classes.dot} aria-hidden="true" />
          <span role="status" className={classes.badgeText} data-testid="video-status">
            {statusText(view)}
          </span>
          {view.status === 'error' && view.retryAllowed && (
            <Button
              size="compact-xs"
              variant="filled"
              color="gold"
              className={classes.retry}
              onClick={view.retry}
              data-testid="video-retry"
            >
              Retry
            </Button>
          )}
        </div>
        {pip.supported && view.memberPresent && (
          <Tooltip label={pipLabel}>
            <ActionIcon
              variant="filled"
              color="dark"
              size="lg"
              className={classes.pipButton}
              aria-label="Toggle picture-in-picture"
              aria-pressed={pip.active}
              onClick={pip.toggle}
              data-testid="video-pip"
            >
              {pip.active ? (
                <IconPictureInPictureOff size={18} aria-hidden="true" />
              ) : (
                <IconPictureInPicture size={18} aria-hidden="true" />
              )}
            </ActionIcon>
          </Tooltip>
        )}
      </div>

      {connected && view.audioOnlyNotice !== '' && (
        <p role="status" className={classes.notice} data-testid="video-audio-only">
          {view.audioOnlyNotice}
        </p>
      )}
      <div aria-live="polite" className={classes.captionRegion}>
        {connected && view.caption !== null && (
          <p className={classes.caption} data-testid="video-caption">
            {view.caption}
          </p>
        )}
      </div>
    </section>
  );
}
