// Where and when the incident happened. The map is an embedded outside page, sandboxed and sent
// no referrer; every map link opens in the user's browser, never inside the app.
import '@mantine/core/styles/Modal.css';
import { Anchor, Button, Modal } from '@mantine/core';
import { useId, useState } from 'react';
import { formatDate, formatTime, NONE } from '../shared/format';
import { openExternal } from '../shared/links';
import type { CallHistoryRow } from './callHistoryRow';
import {
  DETAIL,
  areaOf,
  coordinatesOf,
  coordinatesText,
  mapEmbedUrl,
  mapSearchUrl,
  pointSearchUrl,
} from './detailRules';
import classes from './CallDetail.module.css';

function localDateTime(value: string): string {
  const date = formatDate(value);
  return date === NONE ? NONE : `${date} ${formatTime(value)}`;
}

export function LocationCard({ row }: { row: CallHistoryRow }) {
  const headingId = useId();
  const [mapOpen, setMapOpen] = useState(false);
  const point = coordinatesOf(row);
  const area = point ? '' : areaOf(row);
  const when = localDateTime(row.startedAt || row.answeredAt);

  return (
    <section className={classes.card} aria-labelledby={headingId}>
      <h3 id={headingId} className={classes.cardTitle}>
        {DETAIL.location}
      </h3>
      <dl className={classes.answers}>
        <dt>{DETAIL.datetime}</dt>
        <dd className={when === NONE ? classes.dim : undefined}>{when}</dd>
        <dt>{DETAIL.geolocation}</dt>
        <dd>
          {point ? (
            <>
              <span>{coordinatesText(point)}</span>
              <br />
              <Anchor component="button" type="button" onClick={() => setMapOpen(true)}>
                {DETAIL.openExact}
              </Anchor>
            </>
          ) : area ? (
            <>
              <span className={classes.hint}>{DETAIL.areaHint}</span>
              <br />
              <Anchor
                component="button"
                type="button"
                onClick={() => openExternal(mapSearchUrl(area))}
              >
                {DETAIL.openMap}
              </Anchor>
            </>
          ) : (
            <span className={classes.dim}>{NONE}</span>
          )}
        </dd>
      </dl>
      {point ? (
        <Modal
          opened={mapOpen}
          onClose={() => setMapOpen(false)}
          title={DETAIL.memberLocation}
          size="lg"
          centered
        >
          <p className={classes.hint}>{coordinatesText(point)}</p>
          {mapOpen ? (
            <iframe
              className={classes.map}
              title={DETAIL.memberLocation}
              src={mapEmbedUrl(point)}
              // The map draws with scripts; without allow-same-origin it cannot reach this app's
              // storage, and without top navigation it cannot take the window away.
              sandbox="allow-scripts"
              referrerPolicy="no-referrer"
              loading="lazy"
            />
          ) : null}
          <div className={classes.modalFoot}>
            <Anchor
              component="button"
              type="button"
              onClick={() => openExternal(pointSearchUrl(point))}
            >
              {DETAIL.googleMaps}
            </Anchor>
            <Button variant="default" onClick={() => setMapOpen(false)}>
              {DETAIL.close}
            </Button>
          </div>
        </Modal>
      ) : null}
    </section>
  );
}
