import type { TransportKind } from '../shared/backend';

export const BENCH_ROUNDS = 1000;

export interface BenchResult {
  transport: TransportKind;
  platformP50: number;
  platformP99: number;
  /** Shell round trips are measured over the native transport only. */
  pingP50: number | null;
  pingP99: number | null;
}

export interface BenchDeps {
  transport: TransportKind;
  platform: () => Promise<unknown>;
  ping: () => Promise<void>;
  now: () => number;
  rounds: number;
}

/** Nearest-rank percentile (0 < p <= 100) of the samples, in their unit. */
export function percentile(samples: readonly number[], p: number): number {
  if (samples.length === 0) throw new Error('no samples');
  const sorted = [...samples].sort((a, b) => a - b);
  const rank = Math.ceil((p / 100) * sorted.length);
  return sorted[Math.min(Math.max(rank, 1), sorted.length) - 1]!;
}

const ms = (value: number) => Math.round(value * 1000) / 1000;

async function timeRounds(
  rounds: number,
  now: () => number,
  op: () => Promise<unknown>,
): Promise<number[]> {
  const samples: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const start = now();
    await op();
    samples.push(now() - start);
  }
  return samples;
}

/** Runs the round trips one after another and reports the 50th and 99th percentiles in ms. */
export async function runBench({
  transport,
  platform,
  ping,
  now,
  rounds,
}: BenchDeps): Promise<BenchResult> {
  const platformTimes = await timeRounds(rounds, now, platform);
  const pingTimes = transport === 'native' ? await timeRounds(rounds, now, ping) : null;
  return {
    transport,
    platformP50: ms(percentile(platformTimes, 50)),
    platformP99: ms(percentile(platformTimes, 99)),
    pingP50: pingTimes && ms(percentile(pingTimes, 50)),
    pingP99: pingTimes && ms(percentile(pingTimes, 99)),
  };
}
