import { afterEach, describe, expect, it, vi } from 'vitest';
import { createSounds } from './sounds';

class FakeAudio {
  static made: FakeAudio[] = [];
  static playable = true;
  loop = false;
  volume = 0;
  currentTime = 5;
  paused = true;
  constructor(public src: string) {
    FakeAudio.made.push(this);
  }
  play(): Promise<void> {
    if (!FakeAudio.playable) return Promise.reject(new Error('NotSupportedError'));
    this.paused = false;
    return Promise.resolve();
  }
  pause(): void {
    this.paused = true;
  }
}

const ring = () => document.documentElement.dataset.ring;

describe('the ring', () => {
  afterEach(() => {
    FakeAudio.made = [];
    FakeAudio.playable = true;
    vi.unstubAllGlobals();
  });

  it('plays an https tone in a loop at full volume, and stopping rewinds it', async () => {
    vi.stubGlobal('Audio', FakeAudio);
    const sounds = createSounds();
    sounds.startRing('https://cdn.example.test/ring.mp3');
    sounds.startRing('https://cdn.example.test/ring.mp3');
    await Promise.resolve();
    expect(FakeAudio.made).toHaveLength(1);
    const audio = FakeAudio.made[0] as FakeAudio;
    expect(audio).toMatchObject({ loop: true, volume: 1, paused: false });
    expect(ring()).toBe('tone');
    sounds.stopRing();
    expect(audio).toMatchObject({ paused: true, currentTime: 0 });
    expect(ring()).toBe('');
  });

  it('never loads a plain http tone from another host; it synthesises the ring instead', () => {
    vi.stubGlobal('Audio', FakeAudio);
    const sounds = createSounds();
    sounds.startRing('http://tones.northwind.example/incoming.mp3');
    expect(FakeAudio.made).toHaveLength(0);
    expect(ring()).toBe('synth');
    sounds.dispose();
    expect(ring()).toBe('');
  });

  it('falls back to the synthesised ring when the tone will not play, unless stopped meanwhile', async () => {
    vi.stubGlobal('Audio', FakeAudio);
    FakeAudio.playable = false;
    const sounds = createSounds();
    sounds.startRing('https://cdn.example.test/broken.mp3');
    await vi.waitFor(() => expect(ring()).toBe('synth'));
    sounds.stopRing();
    sounds.startRing('https://cdn.example.test/broken.mp3');
    sounds.stopRing();
    await Promise.resolve();
    await Promise.resolve();
    expect(ring()).toBe('');
  });

  it('synthesises two 480+620 Hz bursts every two seconds with the soft envelope', () => {
    vi.useFakeTimers();
    const ramps: [number, number][] = [];
    const oscillators: number[] = [];
    const param = () => ({
      value: 0,
      setValueAtTime: vi.fn(),
      linearRampToValueAtTime: (v: number, t: number) => ramps.push([v, t]),
    });
    class FakeContext {
      currentTime = 10;
      state = 'suspended';
      destination = {};
      resume = vi.fn(async () => undefined);
      close = vi.fn(async () => undefined);
      createGain() {
        return { gain: param(), connect: vi.fn() };
      }
      createOscillator() {
        const frequency = param();
        return {
          type: '',
          frequency,
          connect: vi.fn(),
          disconnect: vi.fn(),
          addEventListener: vi.fn(),
          start: () => oscillators.push(frequency.value),
          stop: vi.fn(),
        };
      }
    }
    vi.stubGlobal('AudioContext', FakeContext);
    try {
      const sounds = createSounds();
      sounds.resume();
      sounds.startRing('');
      expect(oscillators).toEqual([480, 620, 480, 620]);
      expect(ramps).toEqual([
        [0.22, 10.02],
        [0, 10.4],
        [0.22, 10.62],
        [0, 11],
      ]);
      vi.advanceTimersByTime(2000);
      expect(oscillators).toHaveLength(8);
      sounds.stopRing();
      vi.advanceTimersByTime(6000);
      expect(oscillators).toHaveLength(8);
    } finally {
      vi.useRealTimers();
    }
  });
});
