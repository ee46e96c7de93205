// The root session state: what the front end holds of the session, its establishment with the
// back end, the responses to the back end's session events, locking, unlocking and sign-out.

import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
} from 'react';
import type { ReactNode } from 'react';
import { call, on } from '../shared/backend';
import { frontCache } from '../shared/cache';
import { classifyAndReport } from '../shared/report';
import { KEYS, readKey, writeKey } from '../shared/storage';
import { isUuid } from '../shared/validate';
import { useToast, type ShowToast } from '../toast/ToastProvider';
import { CallStateProvider, useCallActions, useCallStatus } from './callState';
import { ConnectivityProvider } from './ConnectivityProvider';
import { useAfterSignIn } from './afterSignIn';
import { takeBootCalls } from './boot';
import { establish } from './establish';
import { NavigationProvider } from './navigation';
import { clearTokens, loadTokens, saveTokens } from './tokenStore';
import { useRenewal, useSessionStatus } from './watch';
import {
  asRecord,
  str,
  type AppVersion,
  type CallsStatus,
  type Defaults,
  type LockReason,
  type LoginResult,
  type ProfileSummary,
} from './types';

export const EXIT_BLOCKED_TEXT = "You're on a live call — end the call before closing Quorvel.";
export const LOGOUT_BLOCKED_TEXT = "You're on a live call — end the call before logging out.";
export const GATEWAY_MISSING =
  'Gateway URL is not configured. Set QRV_GATEWAY_URL in the desktop app .env (or environment) and restart.';
export const OTHER_SESSIONS_REVOKED =
  'Your account was signed in on another device — it has been signed out. Only this device is active now.';
export const PENDING_LOCK_TEXT = {
  elsewhere:
    "Your account was signed in on another device. You'll be locked here once you finish this call and its report.",
  ended: "Your session is ending. You'll be locked once you finish this call and its report.",
} as const;

export const UNLOCK_GRACE_MS = 5_000;
export const PENDING_LOCK_DELAY_MS = 3_000;

/** A message written for the user that is shown exactly as it stands, never classified. */
export class ShownAsIs extends Error {}

export interface Session {
  version: AppVersion | null;
  /** `GetDefaults` has answered or failed. */
  defaultsLoaded: boolean;
  /** The kept tokens have been read back (or there were none). */
  tokensRead: boolean;
  gatewayUrl: string;
  attorneyId: string;
  email: string;
  queueId: string;
  voiceIdentity: string;
  signedIn: boolean;
  verified: boolean;
  callsStatus: CallsStatus | null;
  locked: boolean;
  lockReason: LockReason;
  pendingLock: Exclude<LockReason, null> | null;
  profile: ProfileSummary | null;
  orgName: string;
  /** The voice line's token and identity, once establishment obtained them. */
  voice: { token: string; identity: string } | null;
  /** The sign-in screens open the emailed-code flow in this mode when they next show. */
  codeFlowOnSignIn: boolean;

  toast: ShowToast;
  setEmail(email: string): void;
  setQueueId(queueId: string): void;
  setProfile(profile: ProfileSummary | null): void;
  consumeCodeFlowRequest(): void;
  /** The gateway URL for a sign-in request, handed to the back end; throws when there is none. */
  ensureGatewayUrl(): Promise<string>;
  completeSignIn(result: LoginResult): void;
  completeUnlock(result: LoginResult): void;
  requestLock(reason: 'elsewhere' | 'ended'): void;
  signOut(options?: { openCodeFlow?: boolean }): void;
  /** The "Logout" button: refused during a live call. */
  logout(): void;
}

const SessionContext = createContext<Session | null>(null);

export function useSession(): Session {
  const session = useContext(SessionContext);
  if (!session) throw new Error('useSession is used outside SessionProvider');
  return session;
}

export function isSignedIn(access: string, refresh: string, gatewayUrl: string): boolean {
  return access.length > 10 && refresh.length > 10 && gatewayUrl.length > 8;
}

/**
 * The session, with the call state above it (a lock waits for a call to end) and the connectivity
 * and navigation state below it, each in its own context.
 */
export function SessionProvider({ children }: { children: ReactNode }) {
  return (
    <CallStateProvider>
      <SessionCore>{children}</SessionCore>
    </CallStateProvider>
  );
}

function SessionCore({ children }: { children: ReactNode }) {
  const toast = useToast();
  const calls = useCallActions();
  const { callState } = useCallStatus();

  const [version, setVersion] = useState<AppVersion | null>(null);
  const [defaultsLoaded, setDefaultsLoaded] = useState(false);
  const [defaultGatewayUrl, setDefaultGatewayUrl] = useState('');
  const [tokensRead, setTokensRead] = useState(false);
  const [gatewayUrl, setGatewayUrl] = useState(() => readKey(KEYS.gatewayUrl) ?? '');
  const [attorneyId, setAttorneyId] = useState(() => readKey(KEYS.attorneyId) ?? '');
  const [accessToken, setAccessToken] = useState('');
  const [refreshToken, setRefreshToken] = useState('');
  const [email, setEmailState] = useState(() => readKey(KEYS.email) ?? '');
  const [queueId, setQueueId] = useState(() => readKey(KEYS.queueId) ?? '');
  const [voiceIdentity] = useState(() => readKey(KEYS.voiceIdentity) || 'attorney');
  const [verifiedFor, setVerifiedFor] = useState<string | null>(null);
  const [callsStatus, setCallsStatus] = useState<CallsStatus | null>(null);
  const [locked, setLocked] = useState(false);
  const [lockReason, setLockReason] = useState<LockReason>(null);
  const [pendingLock, setPendingLock] = useState<Exclude<LockReason, null> | null>(null);
  const [voice, setVoice] = useState<{ token: string; identity: string } | null>(null);
  const [codeFlowOnSignIn, setCodeFlowOnSignIn] = useState(false);
  // A new number for every completed sign-in and restored session; the work done once per
  // sign-in is keyed by it, and answers for an older number are dropped.
  const [signInEpoch, setSignInEpoch] = useState(0);

  const signedIn = isSignedIn(accessToken, refreshToken, gatewayUrl);
  // Verification belongs to the attorney it was made for: a renewal of the tokens or a repeated
  // establishment for the same attorney keeps the screens (and what the user typed) as they are.
  const verified = signedIn && verifiedFor !== null && verifiedFor === attorneyId;
  const busy = callState.live || callState.reportOpen;

  const latest = useRef({ accessToken, locked, pendingLock, lastUnlock: 0 });
  useEffect(() => {
    latest.current = { ...latest.current, accessToken, locked, pendingLock };
  });

  // ---- boot --------------------------------------------------------------------------------

  const persisted = useRef('\n');
  useEffect(() => {
    let live = true;
    const boot = takeBootCalls();
    boot.version.then(
      (v) => live && setVersion(v),
      () => undefined,
    );
    boot.defaults
      .then((d) => {
        if (!live) return;
        const url = str(d?.gatewayUrl).trim();
        if (url) {
          setDefaultGatewayUrl(url);
          setGatewayUrl(url);
        }
        const queue = str(d?.queueId).trim();
        if (isUuid(queue)) setQueueId(queue);
      })
      .catch(() => undefined)
      .finally(() => live && setDefaultsLoaded(true));
    void loadTokens().then((pair) => {
      if (!live) return;
      if (pair) {
        persisted.current = `${pair.accessToken}\n${pair.refreshToken}`;
        latest.current.accessToken = pair.accessToken;
        setAccessToken(pair.accessToken);
        setRefreshToken(pair.refreshToken);
        setSignInEpoch((n) => n + 1);
      }
      setTokensRead(true);
    });
    return () => {
      live = false;
    };
  }, []);

  // ---- persistence -------------------------------------------------------------------------

  useEffect(() => {
    if (!tokensRead) return;
    const pair = `${accessToken}\n${refreshToken}`;
    if (pair === persisted.current) return;
    persisted.current = pair;
    if (accessToken && refreshToken) void saveTokens({ accessToken, refreshToken });
    else clearTokens();
  }, [tokensRead, accessToken, refreshToken]);

  useEffect(() => {
    if (gatewayUrl) writeKey(KEYS.gatewayUrl, gatewayUrl);
  }, [gatewayUrl]);
  const firstAttorneyWrite = useRef(true);
  useEffect(() => {
    // The stored value is where the initial one came from; only changes are written.
    if (firstAttorneyWrite.current) {
      firstAttorneyWrite.current = false;
      return;
    }
    writeKey(KEYS.attorneyId, attorneyId);
  }, [attorneyId]);
  useEffect(() => {
    if (queueId !== (readKey(KEYS.queueId) ?? '')) writeKey(KEYS.queueId, queueId);
  }, [queueId]);

  const setEmail = useCallback((value: string) => {
    setEmailState(value);
    writeKey(KEYS.email, value);
  }, []);

  // ---- establishment -----------------------------------------------------------------------

  useEffect(() => {
    if (!signedIn) return;
    let current = true;
    const inputs = { gatewayUrl, accessToken, refreshToken, attorneyId, voiceIdentity };
    void establish(inputs, {
      isCurrent: () => current,
      onVerified: (status) => {
        setCallsStatus(status);
        setVerifiedFor(attorneyId);
      },
    }).then((outcome) => {
      if (!current) return;
      if (outcome.kind === 'attorney-changed') {
        setAttorneyId(outcome.attorneyId);
      } else if (outcome.kind === 'verified') {
        setVoice(outcome.voice);
      } else if (outcome.kind === 'failed') {
        // A later step that fails takes the verification back until the next run.
        if (outcome.verified) setVerifiedFor(null);
        const shown = classifyAndReport(outcome.error, { what: 'starting up', where: 'app.init' });
        toast(shown.message, 'error', 8000);
      }
    });
    return () => {
      current = false;
    };
  }, [signedIn, gatewayUrl, accessToken, refreshToken, attorneyId, voiceIdentity, toast]);

  const {
    profile,
    setProfile,
    orgName,
    forget: forgetSignInWork,
  } = useAfterSignIn(verified, signInEpoch);

  // ---- locking -----------------------------------------------------------------------------

  const applyLock = useCallback((reason: LockReason) => {
    // The voice line, once it exists, hangs up when the lock applies.
    setLockReason(reason);
    setPendingLock(null);
    setLocked(true);
    latest.current.locked = true;
    latest.current.pendingLock = null;
    // Member details must not outlive the session on disk.
    frontCache().invalidate();
  }, []);

  const requestLock = useCallback(
    (reason: 'elsewhere' | 'ended') => {
      const now = latest.current;
      if (now.locked || now.pendingLock) return;
      if (calls.isBusy()) {
        setPendingLock(reason);
        latest.current.pendingLock = reason;
        toast(PENDING_LOCK_TEXT[reason], 'info', 12_000);
        return;
      }
      applyLock(reason);
    },
    [applyLock, calls, toast],
  );

  useEffect(() => {
    if (!pendingLock || busy) return;
    const timer = window.setTimeout(() => {
      if (latest.current.pendingLock && !calls.isBusy()) applyLock(latest.current.pendingLock);
    }, PENDING_LOCK_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [pendingLock, busy, applyLock, calls]);

  // ---- events from the back end ------------------------------------------------------------

  useEffect(() => {
    const removers = [
      on('session:tokens', (payload) => {
        if (!latest.current.accessToken) return;
        const p = asRecord(payload);
        const access = str(p?.accessToken);
        const refresh = str(p?.refreshToken);
        if (access) setAccessToken(access);
        if (refresh) setRefreshToken(refresh);
      }),
      on('session:locked', () => {
        if (!latest.current.accessToken) return;
        if (Date.now() - latest.current.lastUnlock < UNLOCK_GRACE_MS) return;
        applyLock(null);
      }),
      on('session:kicked', (payload) => {
        if (!latest.current.accessToken) return;
        // The back end says whether the account moved to another device or the session ended;
        // without a reason it is the other device.
        requestLock(str(asRecord(payload)?.reason) === 'ended' ? 'ended' : 'elsewhere');
      }),
      on('app:exit-blocked', () => toast(EXIT_BLOCKED_TEXT, 'error', 6000)),
    ];
    return () => removers.forEach((remove) => remove());
  }, [applyLock, requestLock, toast]);

  // ---- session status and renewal ----------------------------------------------------------

  const isLocked = useCallback(() => latest.current.locked, []);
  useSessionStatus(signedIn && !locked, isLocked, requestLock);
  useRenewal(signedIn && !locked, refreshToken, applyLock);

  // ---- actions -----------------------------------------------------------------------------

  const ensureGatewayUrl = useCallback(async (): Promise<string> => {
    let url = gatewayUrl;
    if (url.length < 8) {
      url = defaultGatewayUrl;
      if (url.length < 8) {
        try {
          url = str((await call<Defaults>('GetDefaults'))?.gatewayUrl).trim();
        } catch {
          url = '';
        }
      }
      if (url.length < 8) throw new ShownAsIs(GATEWAY_MISSING);
      setGatewayUrl(url);
    }
    await call('SetGatewayURL', url);
    return url;
  }, [gatewayUrl, defaultGatewayUrl]);

  const adoptLogin = useCallback((result: LoginResult) => {
    setAccessToken(result.accessToken);
    setRefreshToken(result.refreshToken);
    if (result.attorneyId) setAttorneyId(result.attorneyId);
    setLocked(false);
    setLockReason(null);
    setPendingLock(null);
    latest.current = {
      ...latest.current,
      accessToken: result.accessToken,
      locked: false,
      pendingLock: null,
    };
  }, []);

  const completeSignIn = useCallback(
    (result: LoginResult) => {
      adoptLogin(result);
      setSignInEpoch((n) => n + 1);
      if (result.otherSessionsRevoked) toast(OTHER_SESSIONS_REVOKED, 'info', 8000);
    },
    [adoptLogin, toast],
  );

  const completeUnlock = useCallback(
    (result: LoginResult) => {
      latest.current.lastUnlock = Date.now();
      adoptLogin(result);
      toast('Welcome back.', 'success');
    },
    [adoptLogin, toast],
  );

  const signOut = useCallback(
    (options: { openCodeFlow?: boolean } = {}) => {
      call('Logout').catch(() => undefined);
      forgetSignInWork();
      setVerifiedFor(null);
      setCallsStatus(null);
      setLocked(false);
      setLockReason(null);
      setPendingLock(null);
      setAccessToken('');
      setRefreshToken('');
      setAttorneyId('');
      setVoice(null);
      calls.reset();
      setSignInEpoch((n) => n + 1);
      latest.current = { ...latest.current, accessToken: '', locked: false, pendingLock: null };
      persisted.current = '\n';
      clearTokens();
      frontCache().invalidate();
      if (options.openCodeFlow) setCodeFlowOnSignIn(true);
    },
    [calls, forgetSignInWork],
  );

  const logout = useCallback(() => {
    if (calls.isLive()) {
      toast(LOGOUT_BLOCKED_TEXT, 'error', 5000);
      return;
    }
    signOut();
  }, [calls, signOut, toast]);

  const consumeCodeFlowRequest = useCallback(() => setCodeFlowOnSignIn(false), []);

  const value = useMemo<Session>(
    () => ({
      version,
      defaultsLoaded,
      tokensRead,
      gatewayUrl,
      attorneyId,
      email,
      queueId,
      voiceIdentity,
      signedIn,
      verified,
      callsStatus,
      locked,
      lockReason,
      pendingLock,
      profile,
      orgName,
      voice,
      codeFlowOnSignIn,
      toast,
      setEmail,
      setQueueId,
      setProfile,
      consumeCodeFlowRequest,
      ensureGatewayUrl,
      completeSignIn,
      completeUnlock,
      requestLock,
      signOut,
      logout,
    }),
    [
      version,
      defaultsLoaded,
      tokensRead,
      gatewayUrl,
      attorneyId,
      email,
      queueId,
      voiceIdentity,
      signedIn,
      verified,
      callsStatus,
      locked,
      lockReason,
      pendingLock,
      profile,
      orgName,
      voice,
      codeFlowOnSignIn,
      toast,
      setEmail,
      setProfile,
      consumeCodeFlowRequest,
      ensureGatewayUrl,
      completeSignIn,
      completeUnlock,
      requestLock,
      signOut,
      logout,
    ],
  );

  return (
    <SessionContext.Provider value={value}>
      <ConnectivityProvider gatewayUrl={gatewayUrl}>
        <NavigationProvider signedIn={signedIn}>{children}</NavigationProvider>
      </ConnectivityProvider>
    </SessionContext.Provider>
  );
}
