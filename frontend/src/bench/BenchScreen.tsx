import { Alert, Button, Code, Container, Stack, Text, Title } from '@mantine/core';
import { useCallback, useEffect, useRef, useState } from 'react';
import { call, shell, transportKind } from '../shared/backend';
import { BENCH_ROUNDS, runBench } from './bench';

type State =
  | { kind: 'idle' }
  | { kind: 'running' }
  | { kind: 'done'; line: string }
  | { kind: 'failed'; error: string };

export interface BenchScreenProps {
  /** Start as soon as the screen shows (hash `#bench-auto`). */
  auto: boolean;
}

export function BenchScreen({ auto }: BenchScreenProps) {
  const [state, setState] = useState<State>({ kind: 'idle' });
  const started = useRef(false);

  const run = useCallback(async () => {
    setState({ kind: 'running' });
    try {
      const result = await runBench({
        transport: transportKind(),
        platform: () => call('Platform'),
        ping: () => shell.ping(),
        now: () => performance.now(),
        rounds: BENCH_ROUNDS,
      });
      const line = JSON.stringify(result);
      console.log('QRV-BENCH ' + line);
      setState({ kind: 'done', line });
    } catch (err) {
      const error = err instanceof Error ? err.message : String(err);
      console.error('QRV-BENCH-ERROR ' + error);
      setState({ kind: 'failed', error });
    }
  }, []);

  useEffect(() => {
    // The ref keeps a development double mount from starting a second run.
    if (auto && !started.current) {
      started.current = true;
      void run();
    }
  }, [auto, run]);

  return (
    <Container size="sm" py="xl" component="main">
      <Stack gap="md">
        <Title order={1}>Round-trip benchmark</Title>
        <Text>
          {BENCH_ROUNDS} sequential Platform calls, then (native transport only) {BENCH_ROUNDS}{' '}
          shell pings.
        </Text>
        <Button
          onClick={() => void run()}
          loading={state.kind === 'running'}
          style={{ alignSelf: 'flex-start' }}
        >
          Run
        </Button>
        {state.kind === 'done' && <Code data-testid="bench-result">{state.line}</Code>}
        {state.kind === 'failed' && (
          <Alert color="red" role="alert" data-testid="bench-error">
            {state.error}
          </Alert>
        )}
      </Stack>
    </Container>
  );
}
