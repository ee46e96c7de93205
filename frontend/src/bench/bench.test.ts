import { describe, expect, it, vi } from 'vitest';
import { percentile, runBench } from './bench';

const range = (n: number) => Array.from({ length: n }, (_, i) => i + 1);

describe('percentile', () => {
  it.each([
    { samples: [5, 1, 3, 2, 4], p: 50, expected: 3 },
    { samples: [5, 1, 3, 2, 4], p: 99, expected: 5 },
    { samples: [4, 1, 3, 2], p: 50, expected: 2 },
    { samples: range(1000), p: 50, expected: 500 },
    { samples: range(1000), p: 99, expected: 990 },
    { samples: [7], p: 99, expected: 7 },
  ])('p$p of $samples.length samples is $expected', ({ samples, p, expected }) => {
    expect(percentile(samples, p)).toBe(expected);
  });
});

describe('runBench', () => {
  /** A clock that each round trip moves forward by the next scripted duration. */
  function scripted(durations: number[]) {
    let clock = 0;
    const step = async () => {
      clock += durations.shift() ?? 0;
    };
    return { now: () => clock, step };
  }

  it('times Platform calls, then shell pings, over the native transport', async () => {
    const { now, step } = scripted([1, 2, 3, 4, 10, 20, 30, 40.0004]);
    const platform = vi.fn(step);
    const ping = vi.fn(step);
    const result = await runBench({ transport: 'native', platform, ping, now, rounds: 4 });
    expect(platform).toHaveBeenCalledTimes(4);
    expect(ping).toHaveBeenCalledTimes(4);
    expect(result).toEqual({
      transport: 'native',
      platformP50: 2,
      platformP99: 4,
      pingP50: 20,
      pingP99: 40,
    });
  });

  it('skips pings over the bridge', async () => {
    const { now, step } = scripted([1, 1, 1]);
    const ping = vi.fn(step);
    const result = await runBench({ transport: 'bridge', platform: step, ping, now, rounds: 3 });
    expect(ping).not.toHaveBeenCalled();
    expect(result).toEqual({
      transport: 'bridge',
      platformP50: 1,
      platformP99: 1,
      pingP50: null,
      pingP99: null,
    });
  });

  it('stops at the first failing call', async () => {
    const platform = vi.fn(async () => {
      throw new Error('unknown method');
    });
    const run = runBench({
      transport: 'native',
      platform,
      ping: async () => {},
      now: () => 0,
      rounds: 5,
    });
    await expect(run).rejects.toThrow('unknown method');
    expect(platform).toHaveBeenCalledOnce();
  });
});
