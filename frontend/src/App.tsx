import { MantineProvider } from '@mantine/core';
import { Suspense, lazy } from 'react';
import { BenchScreen } from './bench/BenchScreen';
import { LockScreen } from './lock/LockScreen';
import { useExternalLinks } from './shared/links';
import { useRoute } from './shared/route';
import { DEFAULT_THEME, ThemeSync, colorSchemeManager } from './shared/theme';
import { SessionProvider, useSession } from './session/SessionProvider';
import { SignInScreen } from './signin/SignInScreen';
import { ToastProvider } from './toast/ToastProvider';

// The frame and the screens it holds load on demand, once a session exists.
const Frame = lazy(() => import('./frame/Frame').then((m) => ({ default: m.Frame })));

/** The sign-in screens, or the frame with the lock screen over it once signed in. */
function Root() {
  const { signedIn } = useSession();
  if (!signedIn) return <SignInScreen />;
  return (
    <>
      <Suspense fallback={null}>
        <Frame />
      </Suspense>
      <LockScreen />
    </>
  );
}

function Screen() {
  const route = useRoute();
  useExternalLinks();
  if (route.screen === 'bench') return <BenchScreen auto={route.auto} />;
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
