import { useEffect } from 'react';
import { shell } from './backend';

/** Opens a link from outside in the user's browser, never inside the app. */
export function openExternal(url: string): void {
  shell.openURL(url).catch(() => undefined);
}

function isExternal(href: string): boolean {
  try {
    const url = new URL(href, window.location.href);
    return (
      (url.protocol === 'http:' || url.protocol === 'https:') &&
      url.origin !== window.location.origin
    );
  } catch {
    return false;
  }
}

/**
 * Sends every click on a link to another site, and every `window.open`, to the user's browser,
 * so the app never opens a second browsing context of its own.
 */
export function useExternalLinks(): void {
  useEffect(() => {
    const onClick = (event: MouseEvent) => {
      const target = event.target instanceof Element ? event.target.closest('a[href]') : null;
      if (!(target instanceof HTMLAnchorElement)) return;
      const href = target.getAttribute('href') ?? '';
      if (target.target === '_blank' || isExternal(href)) {
        event.preventDefault();
        if (isExternal(href)) openExternal(new URL(href, window.location.href).href);
      }
    };
    const originalOpen = window.open;
    window.open = (url?: string | URL) => {
      if (url !== undefined && isExternal(String(url))) {
        openExternal(new URL(String(url), window.location.href).href);
      }
      return null;
    };
    document.addEventListener('click', onClick, true);
    return () => {
      document.removeEventListener('click', onClick, true);
      window.open = originalOpen;
    };
  }, []);
}

function isLoopbackHost(hostname: string): boolean {
  const host = hostname.toLowerCase();
  return host === 'localhost' || host === '[::1]' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);
}

/**
 * Whether a sound or recording from outside may play inside the app: https anywhere, plain http
 * only from this computer; anything else (file:, data:, javascript:, other hosts over http) not.
 */
export function isPlayableMediaUrl(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url.trim());
  } catch {
    return false;
  }
  if (parsed.protocol === 'https:') return true;
  return parsed.protocol === 'http:' && isLoopbackHost(parsed.hostname);
}
