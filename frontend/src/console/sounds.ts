// The console's two sounds: the ring of an incoming call and the warning before an idle sign-out.
// Each plays the organisation's tone file when one is set and may play, else a synthesised tone
// on one shared audio output. A generation counter per sound keeps a stopped sound's pending
// repetition from starting again.

import { isPlayableToneUrl } from './rules';

export type RingKind = 'tone' | 'synth' | '';

const RING_FREQUENCIES = [480, 620] as const;
const RING_BURST_S = 0.4;
const RING_AMPLITUDE = 0.22;
const RING_SECOND_BURST_S = 0.6;
export const RING_REPEAT_MS = 2000;
const RISE_S = 0.02;
const FALL_S = 0.04;

const WARNING_TONES = [
  { frequency: 880, at: 0, length: 0.18 },
  { frequency: 740, at: 0.24, length: 0.18 },
  { frequency: 588, at: 0.48, length: 0.32 },
] as const;
const WARNING_AMPLITUDE = 0.24;

export interface Sounds {
  /** Resumes the shared output when it is suspended (a page may only start it after a gesture). */
  resume(): void;
  startRing(toneUrl: string): void;
  stopRing(): void;
  playWarning(toneUrl: string): void;
  stopWarning(): void;
  dispose(): void;
}

type AudioContextClass = typeof AudioContext;

function audioContextClass(): AudioContextClass | undefined {
  const w = window as unknown as { AudioContext?: AudioContextClass };
  return w.AudioContext;
}

/** Plays a tone file; resolves false when it cannot play. */
async function playFile(audio: HTMLAudioElement): Promise<boolean> {
  try {
    await audio.play();
    return true;
  } catch {
    return false;
  }
}

function reflectRing(kind: RingKind): void {
  document.documentElement.dataset.ring = kind;
}

export function createSounds(): Sounds {
  let context: AudioContext | null = null;
  const ring = {
    generation: 0,
    on: false,
    timer: 0,
    audio: null as HTMLAudioElement | null,
    nodes: new Set<OscillatorNode>(),
  };
  const warning = {
    generation: 0,
    audio: null as HTMLAudioElement | null,
    nodes: new Set<OscillatorNode>(),
  };

  const output = (): AudioContext | null => {
    if (context) return context;
    const Ctor = audioContextClass();
    if (!Ctor) return null;
    try {
      context = new Ctor();
    } catch {
      context = null;
    }
    return context;
  };

  /** One burst of sine tones with a short rise and a softer fall, so it never clicks. */
  const burst = (
    ctx: AudioContext,
    nodes: Set<OscillatorNode>,
    frequencies: readonly number[],
    startS: number,
    lengthS: number,
    amplitude: number,
  ) => {
    const gain = ctx.createGain();
    gain.gain.setValueAtTime(0, startS);
    gain.gain.linearRampToValueAtTime(amplitude, startS + RISE_S);
    gain.gain.setValueAtTime(amplitude, startS + lengthS - FALL_S);
    gain.gain.linearRampToValueAtTime(0, startS + lengthS);
    gain.connect(ctx.destination);
    for (const frequency of frequencies) {
      const osc = ctx.createOscillator();
      osc.type = 'sine';
      osc.frequency.value = frequency;
      osc.connect(gain);
      osc.addEventListener(
        'ended',
        () => {
          nodes.delete(osc);
          osc.disconnect();
        },
        { once: true },
      );
      nodes.add(osc);
      osc.start(startS);
      osc.stop(startS + lengthS);
    }
  };

  const silence = (nodes: Set<OscillatorNode>) => {
    for (const osc of nodes) {
      try {
        osc.stop();
      } catch {
        // Already stopped.
      }
    }
    nodes.clear();
  };

  const ringPair = (generation: number) => {
    if (generation !== ring.generation) return;
    const ctx = output();
    if (ctx) {
      const t = ctx.currentTime;
      burst(ctx, ring.nodes, RING_FREQUENCIES, t, RING_BURST_S, RING_AMPLITUDE);
      burst(
        ctx,
        ring.nodes,
        RING_FREQUENCIES,
        t + RING_SECOND_BURST_S,
        RING_BURST_S,
        RING_AMPLITUDE,
      );
    }
    ring.timer = window.setTimeout(() => ringPair(generation), RING_REPEAT_MS);
  };

  const synthRing = (generation: number) => {
    if (generation !== ring.generation) return;
    reflectRing('synth');
    ringPair(generation);
  };

  const stopRing = () => {
    ring.generation += 1;
    ring.on = false;
    window.clearTimeout(ring.timer);
    if (ring.audio) {
      ring.audio.pause();
      ring.audio.currentTime = 0;
      ring.audio = null;
    }
    silence(ring.nodes);
    reflectRing('');
  };

  const stopWarning = () => {
    warning.generation += 1;
    if (warning.audio) {
      warning.audio.pause();
      warning.audio.currentTime = 0;
      warning.audio = null;
    }
    silence(warning.nodes);
  };

  const synthWarning = (generation: number) => {
    if (generation !== warning.generation) return;
    const ctx = output();
    if (!ctx) return;
    const t = ctx.currentTime;
    for (const tone of WARNING_TONES) {
      burst(ctx, warning.nodes, [tone.frequency], t + tone.at, tone.length, WARNING_AMPLITUDE);
    }
  };

  return {
    resume() {
      const ctx = output();
      if (ctx && ctx.state === 'suspended') ctx.resume().catch(() => undefined);
    },
    startRing(toneUrl) {
      if (ring.on) return;
      ring.on = true;
      ring.generation += 1;
      const generation = ring.generation;
      if (!isPlayableToneUrl(toneUrl)) {
        synthRing(generation);
        return;
      }
      const audio = new Audio(toneUrl.trim());
      audio.loop = true;
      audio.volume = 1;
      ring.audio = audio;
      reflectRing('tone');
      void playFile(audio).then((playing) => {
        if (playing || generation !== ring.generation) return;
        ring.audio = null;
        synthRing(generation);
      });
    },
    stopRing,
    playWarning(toneUrl) {
      stopWarning();
      const generation = warning.generation;
      if (!isPlayableToneUrl(toneUrl)) {
        synthWarning(generation);
        return;
      }
      const audio = new Audio(toneUrl.trim());
      audio.volume = 1;
      warning.audio = audio;
      void playFile(audio).then((playing) => {
        if (playing || generation !== warning.generation) return;
        warning.audio = null;
        synthWarning(generation);
      });
    },
    stopWarning,
    dispose() {
      stopRing();
      stopWarning();
      context?.close().catch(() => undefined);
      context = null;
    },
  };
}
