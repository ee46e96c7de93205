// The call's recordings: an inline player for each one that may play here, and a larger viewer.
// Players offer no download, casting, speed choice, picture-in-picture or context menu.
import '@mantine/core/styles/Modal.css';
import '@mantine/core/styles/Tooltip.css';
import { Button, Modal, Tooltip } from '@mantine/core';
import { useId, useState } from 'react';
import type { MouseEvent } from 'react';
import type { CallHistoryRecording } from './callHistoryRow';
import { DETAIL, isPlayableUrl, recordingLabel } from './detailRules';
import classes from './CallDetail.module.css';

const noMenu = (event: MouseEvent) => event.preventDefault();

interface PlayerProps {
  url: string;
  className: string | undefined;
  autoPlay?: boolean;
  label: string;
}

function Player({ url, className, autoPlay = false, label }: PlayerProps) {
  return (
    // Call recordings come without a caption track to offer.
    // eslint-disable-next-line jsx-a11y/media-has-caption
    <video
      className={className}
      src={url}
      controls
      controlsList="nodownload noremoteplayback noplaybackrate"
      disablePictureInPicture
      disableRemotePlayback
      preload="metadata"
      autoPlay={autoPlay}
      onContextMenu={noMenu}
      aria-label={label}
      data-testid="recording-player"
    />
  );
}

export function RecordingsCard({ recordings }: { recordings: readonly CallHistoryRecording[] }) {
  const headingId = useId();
  const [open, setOpen] = useState<{ url: string; label: string } | null>(null);

  return (
    <section className={classes.card} aria-labelledby={headingId}>
      <h3 id={headingId} className={classes.cardTitle}>
        {DETAIL.recordings}
      </h3>
      {recordings.length === 0 ? <p className={classes.hint}>{DETAIL.noRecordings}</p> : null}
      {recordings.map((rec, index) => {
        const label = recordingLabel(index);
        const url = rec.url.trim();
        const playable = url !== '' && isPlayableUrl(url);
        return (
          <div key={`${rec.id}-${index}`} className={classes.recording}>
            <div className={classes.recordingHead}>
              <p className={classes.recordingLabel}>{label}</p>
              {playable ? (
                <Tooltip label={DETAIL.expandTip}>
                  <Button size="xs" variant="light" onClick={() => setOpen({ url, label })}>
                    {DETAIL.expand}
                  </Button>
                </Tooltip>
              ) : null}
            </div>
            {playable ? (
              <Player url={url} className={classes.player} label={label} />
            ) : (
              <p className={classes.hint}>
                {`Stored (${rec.format.trim() || 'recording'}) — not directly playable.`}
              </p>
            )}
          </div>
        );
      })}
      <Modal
        opened={open !== null}
        onClose={() => setOpen(null)}
        title={open ? `${open.label} — recording` : ''}
        size="xl"
        centered
      >
        {open ? (
          <>
            <Player url={open.url} className={classes.bigPlayer} label={open.label} autoPlay />
            <div className={classes.modalFoot}>
              <span />
              <Button variant="default" onClick={() => setOpen(null)}>
                {DETAIL.close}
              </Button>
            </div>
          </>
        ) : null}
      </Modal>
    </section>
  );
}
