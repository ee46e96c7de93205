import { useEffect, useRef } from 'react';

/**
 * Runs `ask` now, every `everyMs` and whenever the window gains focus, while `enabled` holds.
 * `ask` receives a function that tells whether this round of polling is still the current one, so
 * an answer that arrives after the inputs changed (or the poll stopped) can be dropped.
 */
export function usePoll(
  ask: (isCurrent: () => boolean) => void,
  everyMs: number,
  enabled: boolean,
): void {
  const askRef = useRef(ask);
  useEffect(() => {
    askRef.current = ask;
  });
  useEffect(() => {
    if (!enabled) return;
    let live = true;
    const isCurrent = () => live;
    const run = () => askRef.current(isCurrent);
    run();
    const timer = window.setInterval(run, everyMs);
    window.addEventListener('focus', run);
    return () => {
      live = false;
      window.clearInterval(timer);
      window.removeEventListener('focus', run);
    };
  }, [enabled, everyMs]);
}
