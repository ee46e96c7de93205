import { useSyncExternalStore } from 'react';

export type Route = { screen: 'app' } | { screen: 'bench'; auto: boolean };

/** Reads the screen from the hash; other hash parts (such as a bridge token) are ignored. */
export function routeFromHash(hash: string): Route {
  const parts = hash.replace(/^#/, '').split('&');
  if (parts.includes('bench-auto')) return { screen: 'bench', auto: true };
  if (parts.includes('bench')) return { screen: 'bench', auto: false };
  return { screen: 'app' };
}

function subscribe(onChange: () => void): () => void {
  window.addEventListener('hashchange', onChange);
  return () => window.removeEventListener('hashchange', onChange);
}

export function useRoute(): Route {
  const hash = useSyncExternalStore(subscribe, () => window.location.hash);
  return routeFromHash(hash);
}
