import {
  isMantineColorScheme,
  localStorageColorSchemeManager,
  type MantineColorSchemeManager,
} from '@mantine/core';

export const THEME_KEY = 'qrv.theme';
export const DEFAULT_THEME = 'light';

const stored = localStorageColorSchemeManager({ key: THEME_KEY });

/** Keeps the colour scheme under `qrv.theme`; only "dark" and "light" are taken from it. */
export const colorSchemeManager: MantineColorSchemeManager = {
  ...stored,
  get(defaultValue) {
    const value = stored.get(defaultValue);
    return isMantineColorScheme(value) && value !== 'auto' ? value : defaultValue;
  },
};
