import { MantineProvider } from '@mantine/core';
import { Suspense, lazy } from 'react';
import { loadFrame } from './frame/load';
import { useExternalLinks } from './shared/links';
import { useRoute } from './shared/route';
import { SessionProvider, useSession } from './session/SessionProvider';
import { SignInScreen } from './signin/SignInScreen';
import { BrandLoader } from './theme/BrandLoader';
import { DEFAULT_THEME, ThemeSync, colorSchemeManager } from './theme/colorScheme';
import { cssVariablesResolver, theme } from './theme/theme';
import { ToastProvider } from './toast/ToastProvider';

// The frame and the screens it holds load on demand; the sign-in screen prefetches the chunk.
const Frame = lazy(() => loadFrame().then((m) => ({ default: m.Frame })));

// Only test builds carry the round-trip benchmark; it never reaches a release bundle.
const BenchScreen = __QRV_TEST_BUILD__
  ? lazy(() => import('./bench/BenchScreen').then((m) => ({ default: m.BenchScreen })))
  : null;

/** The sign-in screens, or the frame (which holds the lock screen) once signed in. */
function Root() {
  const { signedIn } = useSession();
  if (!signedIn) return <SignInScreen />;
  return (
    <Suspense fallback={<BrandLoader label="Opening your workspace…" />}>
      <Frame />
    </Suspense>
  );
}

function Screen() {
  const route = useRoute();
  useExternalLinks();
  if (BenchScreen && route.screen === 'bench') {
    return (
      <Suspense fallback={<BrandLoader label="Loading…" />}>
        <BenchScreen auto={route.auto} />
      </Suspense>
    );
  }
  return (
    <SessionProvider>
      <Root />
    </SessionProvider>
  );
}

export interface AppProps {
  /** `"test"` turns off Mantine's transitions and portals. */
  env?: 'default' | 'test';
}

export function App({ env = 'default' }: AppProps) {
  return (
    <MantineProvider
      theme={theme}
      cssVariablesResolver={cssVariablesResolver}
      defaultColorScheme={DEFAULT_THEME}
      colorSchemeManager={colorSchemeManager}
      env={env}
    >
      <ThemeSync />
      <ToastProvider>
        <Screen />
      </ToastProvider>
    </MantineProvider>
  );
}
