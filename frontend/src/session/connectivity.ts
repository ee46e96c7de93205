import { useEffect, useRef, useState } from 'react';

export const CONNECTIVITY_EVERY_MS = 15_000;
export const PROBE_TIMEOUT_MS = 6_000;

/**
 * Whether the gateway answers a plain GET (cross-origin, the answer unread, no caches), given up
 * after six seconds.
 */
export async function probeGateway(url: string, timeoutMs = PROBE_TIMEOUT_MS): Promise<boolean> {
  const abort = new AbortController();
  const timer = window.setTimeout(() => abort.abort(), timeoutMs);
  try {
    await fetch(url, { method: 'GET', mode: 'no-cors', cache: 'no-store', signal: abort.signal });
    return true;
  } catch {
    return false;
  } finally {
    window.clearTimeout(timer);
  }
}

/**
 * The connectivity flag: checked at start, every 15 seconds and on the browser's online and
 * offline events. Two failed checks in a row make the gateway unreachable; any answer makes it
 * reachable again.
 */
export function useConnectivity(gatewayUrl: string, probe = probeGateway): boolean {
  const [reachable, setReachable] = useState(true);
  const failures = useRef(0);

  useEffect(() => {
    let live = true;
    const check = async () => {
      if (!navigator.onLine) {
        setReachable(false);
        return;
      }
      if (gatewayUrl.trim() === '') return;
      const ok = await probe(gatewayUrl);
      if (!live) return;
      if (ok) {
        failures.current = 0;
        setReachable(true);
      } else {
        failures.current += 1;
        if (failures.current >= 2) setReachable(false);
      }
    };
    const onOnline = () => {
      failures.current = 0;
      void check();
    };
    const onOffline = () => setReachable(false);
    void check();
    const timer = window.setInterval(() => void check(), CONNECTIVITY_EVERY_MS);
    window.addEventListener('online', onOnline);
    window.addEventListener('offline', onOffline);
    return () => {
      live = false;
      window.clearInterval(timer);
      window.removeEventListener('online', onOnline);
      window.removeEventListener('offline', onOffline);
    };
  }, [gatewayUrl, probe]);

  return reachable;
}
