// The software update's state: what the feed said last, where an update run stands, and the
// texts the navigation and the dialog show for it. Pure, so the rules can be tested as a table.

export type UpdatePhase =
  'idle' | 'checking' | 'available' | 'downloading' | 'verifying' | 'installing' | 'done' | 'error';

/** The answer of a check, and the payload of "update:available". */
export interface UpdateStatus {
  available: boolean;
  currentVersion: string;
  latestVersion: string;
  notes: string;
  pubDate: string;
  channel: string;
  supported: boolean;
  downloadUrl: string;
}

export interface UpdateState {
  phase: UpdatePhase;
  status: UpdateStatus | null;
  /** 0 to 100. */
  percent: number;
  error: string;
}

export const INITIAL_UPDATE_STATE: UpdateState = {
  phase: 'idle',
  status: null,
  percent: 0,
  error: '',
};

export const LIVE_CALL_TEXT =
  "You're on a live call. Install the update once the call has ended — installing restarts the app.";

export type UpdateAction =
  | { type: 'checkStarted' }
  | { type: 'checked'; status: UpdateStatus }
  | { type: 'checkFailed' }
  | { type: 'availableEvent'; status: UpdateStatus }
  | { type: 'progressEvent'; payload: unknown }
  | { type: 'doneEvent' }
  | { type: 'failed'; message: string }
  | { type: 'installStarted' };

/** A run is under way: the phases a check or an announcement must not reset. */
export function isBusy(phase: UpdatePhase): boolean {
  return phase === 'downloading' || phase === 'verifying' || phase === 'installing';
}

/** Busy, or handed over to the installer: the program is about to restart. */
function isRunning(phase: UpdatePhase): boolean {
  return isBusy(phase) || phase === 'done';
}

function record(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** A status from the back end; members of the wrong type read as empty or false. */
export function toUpdateStatus(value: unknown): UpdateStatus | null {
  const r = record(value);
  if (!r) return null;
  return {
    available: r.available === true,
    currentVersion: text(r.currentVersion),
    latestVersion: text(r.latestVersion),
    notes: text(r.notes),
    pubDate: text(r.pubDate),
    channel: text(r.channel),
    supported: r.supported === true,
    downloadUrl: text(r.downloadUrl),
  };
}

function progressPhase(value: unknown): UpdatePhase {
  if (value === 'download') return 'downloading';
  if (value === 'verify') return 'verifying';
  return 'installing';
}

function progressPercent(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 0;
  return Math.min(100, Math.max(0, value));
}

export function updateReducer(state: UpdateState, action: UpdateAction): UpdateState {
  switch (action.type) {
    case 'checkStarted':
      // A check never hides a run that is under way or about to restart the app.
      return isRunning(state.phase) ? state : { ...state, phase: 'checking' };
    case 'checked':
      return {
        ...state,
        status: action.status,
        phase: isRunning(state.phase)
          ? state.phase
          : action.status.available
            ? 'available'
            : 'idle',
      };
    case 'checkFailed':
      return state.phase === 'checking' ? { ...state, phase: 'idle' } : state;
    case 'availableEvent':
      return {
        ...state,
        status: action.status,
        phase: state.phase === 'idle' || state.phase === 'available' ? 'available' : state.phase,
      };
    case 'progressEvent': {
      const payload = record(action.payload) ?? {};
      return {
        ...state,
        percent: progressPercent(payload.percent),
        phase: progressPhase(payload.phase),
      };
    }
    case 'doneEvent':
      return { ...state, phase: 'done' };
    case 'failed':
      return { ...state, phase: 'error', error: action.message };
    case 'installStarted':
      return { ...state, error: '', percent: 0, phase: 'downloading' };
  }
}

/** The update button's label in the navigation, or null when it is not shown. */
export function navLabel(phase: UpdatePhase, percent: number): string | null {
  switch (phase) {
    case 'available':
      return 'Update available';
    case 'downloading':
      return `Downloading ${Math.round(percent)}%`;
    case 'verifying':
      return 'Verifying…';
    case 'installing':
      return 'Installing…';
    case 'done':
      return 'Restarting…';
    case 'error':
      return 'Update failed — retry';
    case 'idle':
    case 'checking':
      return null;
  }
}

/** The dialog's progress line while a run is under way or handing over. */
export function progressLabel(phase: UpdatePhase, percent: number): string {
  switch (phase) {
    case 'downloading':
      return `Downloading… ${Math.round(percent)}%`;
    case 'verifying':
      return 'Verifying download…';
    case 'done':
      return 'Restarting the app…';
    default:
      return 'Installing…';
  }
}

export function dialogTitle(phase: UpdatePhase): string {
  if (phase === 'done') return 'Update installed';
  if (phase === 'error') return 'Update failed';
  return 'Update available';
}

/**
 * "v0.5.81 → v0.6.0", with the channel after the new version unless it is the production one.
 * A manifest may write its version with a leading "v" already; it is not doubled.
 */
export function versionsLine(runningDisplay: string | null, status: UpdateStatus): string {
  const running = runningDisplay || `v${status.currentVersion}`;
  const latest = `v${status.latestVersion.replace(/^v/i, '')}`;
  const channel = status.channel && status.channel !== 'prod' ? `-${status.channel}` : '';
  return `${running} → ${latest}${channel}`;
}
