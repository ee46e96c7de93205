import { useEffect } from 'react';

/** The frame's chunk; importing it twice costs nothing, so prefetching is just an early import. */
export const loadFrame = () => import('./Frame');

/** Starts loading the frame's chunk once the browser is idle, while `enabled`. */
export function usePrefetchFrame(enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return;
    const start = () => void loadFrame().catch(() => undefined);
    if (typeof window.requestIdleCallback === 'function') {
      const id = window.requestIdleCallback(start, { timeout: 1500 });
      return () => window.cancelIdleCallback(id);
    }
    const timer = window.setTimeout(start, 200);
    return () => window.clearTimeout(timer);
  }, [enabled]);
}
