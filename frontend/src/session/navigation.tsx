// The frame's own state: the screen shown, My profile, and the navigation's collapsed flag.
// Apart from the session so that switching screens re-renders only the frame.

import { createContext, useCallback, useContext, useMemo, useState } from 'react';
import type { ReactNode } from 'react';
import type { ScreenKey } from '../frame/screens';
import { KEYS, readKey, writeKey } from '../shared/storage';

export interface Navigation {
  screen: ScreenKey;
  profileOpen: boolean;
  navCollapsed: boolean;
  /** Shows a screen and closes My profile. */
  setScreen(screen: ScreenKey): void;
  setProfileOpen(open: boolean): void;
  /** `remember` false for the automatic collapse of a narrow window, which is not stored. */
  setNavCollapsed(collapsed: boolean, remember?: boolean): void;
}

const NavigationContext = createContext<Navigation | null>(null);

export function useNavigation(): Navigation {
  const value = useContext(NavigationContext);
  if (!value) throw new Error('useNavigation is used outside NavigationProvider');
  return value;
}

/** `signedIn` false (a sign-out) returns to the dashboard with My profile closed. */
export function NavigationProvider({
  signedIn,
  children,
}: {
  signedIn: boolean;
  children: ReactNode;
}) {
  const [screen, setScreenState] = useState<ScreenKey>('dashboard');
  const [profileOpen, setProfileOpen] = useState(false);
  const [navCollapsed, setCollapsedState] = useState(() => readKey(KEYS.navCollapsed) === '1');

  // A sign-out returns to the dashboard, adjusted while rendering rather than in an effect.
  const [wasSignedIn, setWasSignedIn] = useState(signedIn);
  if (wasSignedIn !== signedIn) {
    setWasSignedIn(signedIn);
    if (!signedIn) {
      setScreenState('dashboard');
      setProfileOpen(false);
    }
  }

  const setScreen = useCallback((next: ScreenKey) => {
    setProfileOpen(false);
    setScreenState(next);
  }, []);

  const setNavCollapsed = useCallback((collapsed: boolean, remember = true) => {
    setCollapsedState(collapsed);
    if (remember) writeKey(KEYS.navCollapsed, collapsed ? '1' : '0');
  }, []);

  const value = useMemo(
    () => ({ screen, profileOpen, navCollapsed, setScreen, setProfileOpen, setNavCollapsed }),
    [screen, profileOpen, navCollapsed, setScreen, setNavCollapsed],
  );
  return <NavigationContext.Provider value={value}>{children}</NavigationContext.Provider>;
}
