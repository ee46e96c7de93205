import { Alert, Container, Stack, Text, Title, VisuallyHidden } from '@mantine/core';
import { useEffect, useState } from 'react';
import { call, on } from '../shared/backend';

export interface AppVersion {
  version: string;
  channel: string;
  display: string;
  commit: string;
  isDev: boolean;
}

export const EXIT_BLOCKED_EVENT = 'app:exit-blocked';
export const EXIT_BLOCKED_TEXT = "You're on a live call — end the call before closing Quorvel.";
export const NOTICE_MS = 6000;

let versionShownLogged = false;

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

export function VersionScreen() {
  const [version, setVersion] = useState<AppVersion | null>(null);
  const [platform, setPlatform] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [lastEvent, setLastEvent] = useState('');
  // 0 while the notice is hidden; otherwise counts arrivals, so each one restarts its time.
  const [notice, setNotice] = useState(0);

  useEffect(() => {
    let live = true;
    const fail = (err: unknown) => {
      if (live) setError((shown) => shown ?? errorText(err));
    };
    call<AppVersion>('GetAppVersion').then((v) => live && setVersion(v), fail);
    call<string>('Platform').then((p) => live && setPlatform(p), fail);
    return () => {
      live = false;
    };
  }, []);

  useEffect(
    () =>
      on(EXIT_BLOCKED_EVENT, () => {
        setLastEvent(EXIT_BLOCKED_EVENT);
        setNotice((n) => n + 1);
      }),
    [],
  );

  useEffect(() => {
    if (notice === 0) return;
    const timer = window.setTimeout(() => setNotice(0), NOTICE_MS);
    return () => window.clearTimeout(timer);
  }, [notice]);

  useEffect(() => {
    if (version && !versionShownLogged) {
      versionShownLogged = true;
      console.log('QRV-VERSION-SHOWN ' + performance.now());
    }
  }, [version]);

  return (
    <Container size="sm" py="xl" component="main">
      <Stack gap="md">
        <Title order={1}>Quorvel Attorney</Title>
        {version ? (
          <Text data-testid="app-version">{version.display}</Text>
        ) : (
          !error && <Text data-testid="app-loading">Loading…</Text>
        )}
        {platform !== null && (
          <Text size="sm" c="dimmed">
            Platform: <span data-testid="app-platform">{platform}</span>
          </Text>
        )}
        {error !== null && (
          <Alert color="red" role="alert" data-testid="app-error">
            {error}
          </Alert>
        )}
        {notice > 0 && (
          <Alert color="yellow" role="alert" data-testid="exit-blocked-notice">
            {EXIT_BLOCKED_TEXT}
          </Alert>
        )}
        <VisuallyHidden data-testid="last-event">{lastEvent}</VisuallyHidden>
      </Stack>
    </Container>
  );
}
