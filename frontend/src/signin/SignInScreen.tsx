import { Image, Paper, Text } from '@mantine/core';
import { IconFlask } from '@tabler/icons-react';
import { useEffect, useReducer, useState } from 'react';
import type { ReactNode } from 'react';
import { usePrefetchFrame } from '../frame/load';
import { useSession } from '../session/SessionProvider';
import { BrandLoader } from '../theme/BrandLoader';
import { useTheme } from '../theme/colorScheme';
import { ThemeToggle } from '../theme/ThemeToggle';
import { flowReducer, initialFlow } from './flow';
import { testLabel } from './messages';
import { PasswordStep, RequestStep, SetupStep, VerifyStep, type StepProps } from './steps';
import { VersionText } from './VersionText';
import classes from './SignIn.module.css';

/** The full-window branded background with the theme toggle, the wordmark and the footer. */
function Background({ children }: { children?: ReactNode }) {
  const { theme } = useTheme();
  const { version } = useSession();
  const [year] = useState(() => new Date().getFullYear());
  return (
    <main className={classes.background}>
      <div className={classes.topBar}>
        <ThemeToggle />
      </div>
      <div className={classes.centre}>
        <Image
          src={theme === 'dark' ? '/quorvel-wordmark-dark.png' : '/quorvel-wordmark-light.png'}
          alt="Quorvel"
          className={classes.wordmark}
        />
        {children}
      </div>
      <Text size="xs" c="dimmed" className={classes.footer} data-testid="signin-footer">
        © {year} Quorvel
        {version && (
          <>
            {' · '}
            <VersionText display={version.display} />
          </>
        )}
      </Text>
    </main>
  );
}

function TestBuildNote({ label }: { label: string }) {
  return (
    <div className={classes.testNote} data-testid="test-build-note">
      <IconFlask size={16} aria-hidden="true" className={classes.testNoteIcon} />
      <Text size="sm" component="p" className={classes.testNoteText}>
        <b>{label} test version.</b> Signs in to {label} test accounts, not the live Quorvel
        service.
      </Text>
    </div>
  );
}

let cardLogged = false;

/** Test builds: one console line when the sign-in card is first painted, for the start-up bench. */
function useCardPaintMarker(shown: boolean) {
  useEffect(() => {
    if (!__QRV_TEST_BUILD__ || !shown || cardLogged) return;
    cardLogged = true;
    requestAnimationFrame(() => console.log('QRV-SIGNIN-SHOWN ' + performance.now()));
  }, [shown]);
}

const STEPS = {
  off: PasswordStep,
  request: RequestStep,
  verify: VerifyStep,
  setup: SetupStep,
} as const;

export function SignInScreen() {
  const session = useSession();
  const { defaultsLoaded, tokensRead, signedIn, version } = session;
  const label = testLabel(version?.channel);
  const [state, dispatch] = useReducer(flowReducer, initialFlow);
  const ready = defaultsLoaded && tokensRead && !signedIn;
  usePrefetchFrame(ready);
  useCardPaintMarker(ready);

  // The lock screen's "No password?" link signs out and asks for the code flow.
  const { codeFlowOnSignIn, consumeCodeFlowRequest } = session;
  useEffect(() => {
    if (codeFlowOnSignIn) {
      consumeCodeFlowRequest();
      dispatch({ type: 'open', mode: 'signin' });
    }
  }, [codeFlowOnSignIn, consumeCodeFlowRequest]);

  // Until the defaults and the kept session are known, only the background shows; a kept session
  // goes straight to the frame.
  if (!ready) {
    return (
      <Background>
        <BrandLoader label="Starting Quorvel…" inline />
      </Background>
    );
  }

  const Step = STEPS[state.step];
  const props: StepProps = { state, dispatch, session, label };
  return (
    <Background>
      <Paper shadow="lg" radius="lg" className={classes.card} data-testid="signin-card">
        {label && <TestBuildNote label={label} />}
        <Step key={`${state.step}:${state.mode}`} {...props} />
      </Paper>
    </Background>
  );
}
