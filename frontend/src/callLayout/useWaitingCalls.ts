import { useEffect, useRef, useState } from 'react';
import { readWaitingCalls, type WaitingCall } from '../calls/records';
import { call } from '../shared/backend';

export const WAITING_POLL_MS = 3000;

export interface WaitingQueue {
  /** The last answer, or null before the first one and after a failure. */
  calls: WaitingCall[] | null;
  /** The last read failed: the full queue is unknown. */
  failed: boolean;
}

const UNKNOWN: WaitingQueue = { calls: null, failed: false };

/** Reads the shared queue at once, every 3 seconds and when the page shows again, while `enabled`. */
export function useWaitingCalls(enabled: boolean): WaitingQueue {
  const [queue, setQueue] = useState<WaitingQueue>(UNKNOWN);
  // A stopped poll's last answer is not shown when polling starts again.
  const [wasEnabled, setWasEnabled] = useState(enabled);
  if (wasEnabled !== enabled) {
    setWasEnabled(enabled);
    if (enabled) setQueue(UNKNOWN);
  }
  // Overlapping reads may finish out of order: an answer older than the one shown is dropped.
  const sequence = useRef(0);
  const shown = useRef(0);

  useEffect(() => {
    if (!enabled) return;
    let live = true;
    const ask = () => {
      const mine = ++sequence.current;
      const apply = (next: WaitingQueue) => {
        if (!live || mine < shown.current) return;
        shown.current = mine;
        setQueue(next);
      };
      call('WaitingCalls').then(
        (answer) => apply({ calls: readWaitingCalls(answer), failed: false }),
        () => apply({ calls: null, failed: true }),
      );
    };
    ask();
    const timer = window.setInterval(ask, WAITING_POLL_MS);
    const onVisible = () => {
      if (document.visibilityState === 'visible') ask();
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      live = false;
      window.clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [enabled]);

  return enabled ? queue : UNKNOWN;
}
