// The front end's small persistent state: local storage under keys beginning "qrv". Storage that
// cannot be used (blocked, full, missing) is ignored everywhere: reads give null, writes do nothing.

export const KEYS = {
  theme: 'qrv_theme',
  gatewayUrl: 'qrv_gateway_url',
  attorneyId: 'qrv_attorney_id',
  accessToken: 'qrv_access_token',
  refreshToken: 'qrv_refresh_token',
  queueId: 'qrv_queue_id',
  email: 'qrv_email',
  voiceIdentity: 'qrv_twilio_identity',
  navCollapsed: 'qrv_nav_collapsed',
  presenceId: 'qrv_presence_id',
  mediaPermissionGranted: 'qrv_media_permission_granted',
} as const;

/** `qrv_presence_id:<attorney id>`: the presence record id kept for that attorney. */
export const presenceIdKey = (attorneyId: string): string => `${KEYS.presenceId}:${attorneyId}`;

/** `qrv_notif_state:<attorney id or "anon">`: read and dismissed notification keys. */
export const notificationStateKey = (attorneyId: string): string =>
  `qrv_notif_state:${attorneyId || 'anon'}`;

/** `qrv_pw_prompt_skipped:<email>`, the email trimmed and lower-cased. */
export const passwordPromptSkippedKey = (email: string): string =>
  `qrv_pw_prompt_skipped:${email.trim().toLowerCase()}`;

/** The slice of the Storage interface the front end uses, so tests can pass their own. */
export type KeyValueStore = Pick<Storage, 'getItem' | 'setItem' | 'removeItem' | 'key' | 'length'>;

/** The page's local storage, or undefined where reading it throws. */
export function pageStorage(): KeyValueStore | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

export function readKey(key: string): string | null {
  try {
    return pageStorage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string): void {
  try {
    pageStorage()?.setItem(key, value);
  } catch {
    // Full or blocked storage is ignored.
  }
}

export function removeKey(key: string): void {
  try {
    pageStorage()?.removeItem(key);
  } catch {
    // Blocked storage is ignored.
  }
}
