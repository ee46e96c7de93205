import { MantineProvider, useComputedColorScheme } from '@mantine/core';
import { useEffect } from 'react';
import { BenchScreen } from './bench/BenchScreen';
import { shell } from './shared/backend';
import { useRoute } from './shared/route';
import { DEFAULT_THEME, colorSchemeManager } from './shared/theme';
import { VersionScreen } from './shell/VersionScreen';

/** Tells the shell which scheme the page shows, so the window frame can match it. */
function ThemeSync() {
  const scheme = useComputedColorScheme(DEFAULT_THEME);
  useEffect(() => {
    shell.setTheme(scheme).catch((err: unknown) => console.warn('could not set the theme', err));
  }, [scheme]);
  return null;
}

function Screen() {
  const route = useRoute();
  return route.screen === 'bench' ? <BenchScreen auto={route.auto} /> : <VersionScreen />;
}

export interface AppProps {
  /** `"test"` turns off Mantine's transitions and portals. */
  env?: 'default' | 'test';
}

export function App({ env = 'default' }: AppProps) {
  return (
    <MantineProvider
      defaultColorScheme={DEFAULT_THEME}
      colorSchemeManager={colorSchemeManager}
      env={env}
    >
      <ThemeSync />
      <Screen />
    </MantineProvider>
  );
}
