import { useEffect } from 'react';

let shownLogged = false;

/** The version's display text, in its own element for the end-to-end tests. */
export function VersionText({ display }: { display: string }) {
  useEffect(() => {
    if (__QRV_TEST_BUILD__ && !shownLogged) {
      shownLogged = true;
      console.log('QRV-VERSION-SHOWN ' + performance.now());
    }
  }, []);
  return <span data-testid="app-version">{display}</span>;
}
