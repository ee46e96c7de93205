import {
  isMantineColorScheme,
  localStorageColorSchemeManager,
  useComputedColorScheme,
  useMantineColorScheme,
  type MantineColorSchemeManager,
} from '@mantine/core';
import { useCallback, useEffect } from 'react';
import { shell, type Theme } from '../shared/backend';
import { KEYS } from '../shared/storage';

export const THEME_KEY = KEYS.theme;
export const DEFAULT_THEME = 'light';

const stored = localStorageColorSchemeManager({ key: THEME_KEY });

/** Keeps the colour scheme under `qrv_theme`; only "dark" and "light" are taken from it. */
export const colorSchemeManager: MantineColorSchemeManager = {
  ...stored,
  get(defaultValue) {
    const value = stored.get(defaultValue);
    return isMantineColorScheme(value) && value !== 'auto' ? value : defaultValue;
  },
};

/** The theme in use and a toggle that stores it. */
export function useTheme(): { theme: Theme; toggle: () => void } {
  const theme = useComputedColorScheme(DEFAULT_THEME);
  const { setColorScheme } = useMantineColorScheme();
  const toggle = useCallback(
    () => setColorScheme(theme === 'dark' ? 'light' : 'dark'),
    [theme, setColorScheme],
  );
  return { theme, toggle };
}

/**
 * Follows the theme with the "dark" class on the root element (which the page's pre-paint script
 * also sets) and with the window's own theme.
 */
export function ThemeSync() {
  const scheme = useComputedColorScheme(DEFAULT_THEME);
  useEffect(() => {
    document.documentElement.classList.toggle('dark', scheme === 'dark');
    shell.setTheme(scheme).catch(() => undefined);
  }, [scheme]);
  return null;
}
