// The call-back voice line as the call-back workflow sees it. The provider (VoiceLineProvider)
// owns the device, its token and the active call; the workflow only places, hangs up and hears
// how a call ended.

import { createContext, useContext } from 'react';

/** Sent once per call when it ends. */
export interface CallEndedNotice {
  /** The member hung up (this side did not, and the call had no error). */
  memberEnded: boolean;
  /** The voice platform's id of the call, or "" when it never connected. */
  callSid: string;
  /** The call's error text, or null. */
  error: string | null;
}

export interface VoiceLineValue {
  /** A line exists: voice credentials arrived for this session. */
  available: boolean;
  /** The device exists and is registered. */
  isReady(): boolean;
  /** Renews and registers when needed; true when ready afterwards. */
  makeReady(): Promise<boolean>;
  /** Dials the member for a recorded call-back; resolves once the call is connecting. */
  placeCall(number: string, callbackId: string): Promise<void>;
  /** Ends the active call from this side. */
  hangUp(): void;
  /** The user-facing "not connected" sentence with a fresh reference (also reported). */
  lineUnavailableMessage(): string;
  /** Listens for the end of calls; returns the remover. */
  onCallEnded(listener: (notice: CallEndedNotice) => void): () => void;
}

/** Exported so tests can give the workflow a line of their own. */
export const VoiceLineContext = createContext<VoiceLineValue | null>(null);

export function useVoiceLine(): VoiceLineValue {
  const value = useContext(VoiceLineContext);
  if (!value) throw new Error('useVoiceLine is used outside VoiceLineProvider');
  return value;
}
