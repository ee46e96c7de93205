// Gives the call-back workflow the session's voice line. The line follows the session's voice
// credentials, hangs up when the app locks, and is destroyed at sign-out and when this unmounts.

import { useEffect, useMemo, useState } from 'react';
import type { ReactNode } from 'react';
import { useSession } from '../session/SessionProvider';
import { createDevice as createRealDevice, type CreateDevice } from './device';
import { VoiceLineContext, type VoiceLineValue } from './line';
import { VoiceLine, type VoiceCredentials } from './voiceLine';

export interface VoiceLineProviderProps {
  children: ReactNode;
  /** Makes the device for a token; the real one unless a test gives its own. */
  createDevice?: CreateDevice;
}

export function VoiceLineProvider({ children, createDevice }: VoiceLineProviderProps) {
  const { voice, locked } = useSession();
  return (
    <VoiceLineHost credentials={voice} locked={locked} {...(createDevice ? { createDevice } : {})}>
      {children}
    </VoiceLineHost>
  );
}

export interface VoiceLineHostProps extends VoiceLineProviderProps {
  credentials: VoiceCredentials | null;
  locked: boolean;
}

/** The line for the given credentials, without the session around it. */
export function VoiceLineHost({
  children,
  credentials,
  locked,
  createDevice = createRealDevice,
}: VoiceLineHostProps) {
  const [line] = useState(() => new VoiceLine(createDevice));
  const token = credentials?.token ?? null;
  const identity = credentials?.identity ?? null;

  useEffect(() => () => line.shutdown(), [line]);

  useEffect(() => {
    line.setCredentials(token !== null && identity !== null ? { token, identity } : null);
  }, [line, token, identity]);

  useEffect(() => {
    if (locked) line.hangUp();
  }, [line, locked]);

  const available = credentials !== null;
  const value = useMemo<VoiceLineValue>(
    () => ({
      available,
      isReady: () => line.isReady(),
      makeReady: () => line.makeReady(),
      placeCall: (number, callbackId) => line.placeCall(number, callbackId),
      hangUp: () => line.hangUp(),
      lineUnavailableMessage: () => line.lineUnavailableMessage(),
      onCallEnded: (listener) => line.onCallEnded(listener),
    }),
    [available, line],
  );

  return <VoiceLineContext.Provider value={value}>{children}</VoiceLineContext.Provider>;
}
