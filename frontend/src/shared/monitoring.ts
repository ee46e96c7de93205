// Browser monitoring: started once at boot, and only when the build carries a monitoring key and
// an application id. Without them nothing is loaded. Any failure while starting leaves it off.

export interface MonitoringSettings {
  key: string;
  applicationId: string;
  accountId: string;
  /** The vendor's data-collection host. */
  collectorHost: string;
}

/** What the monitoring agent offers the front end. */
export interface MonitoringAgent {
  noticeError(error: Error | string, attributes: Record<string, string>): void;
  /** The filter answers true for errors that are to be dropped. */
  setErrorHandler(filter: (error: unknown) => boolean): void;
  addRelease(name: string, id: string): void;
  setCustomAttribute(name: string, value: string): void;
}

export interface AgentConfig {
  init: {
    ajax: { deny_list: string[] };
    distributed_tracing: { enabled: boolean };
    session_replay: { enabled: boolean };
    session_trace: { enabled: boolean };
    privacy: { cookies_enabled: boolean };
  };
  info: {
    beacon: string;
    errorBeacon: string;
    licenseKey: string;
    applicationID: string;
    sa: number;
  };
  loader_config: {
    accountID: string;
    trustKey: string;
    agentID: string;
    licenseKey: string;
    applicationID: string;
  };
}

export type AgentLoader = (config: AgentConfig) => Promise<MonitoringAgent>;

const DEFAULT_COLLECTOR_HOST = 'bam.nr-data.net';

export function buildSettings(): MonitoringSettings {
  return {
    key: (import.meta.env.VITE_QRV_MONITORING_KEY ?? '').trim(),
    applicationId: (import.meta.env.VITE_QRV_MONITORING_APP_ID ?? '').trim(),
    accountId: (import.meta.env.VITE_QRV_MONITORING_ACCOUNT_ID ?? '').trim(),
    collectorHost: DEFAULT_COLLECTOR_HOST,
  };
}

export function agentConfig(s: MonitoringSettings): AgentConfig {
  return {
    init: {
      ajax: { deny_list: [s.collectorHost] },
      distributed_tracing: { enabled: true },
      session_replay: { enabled: false },
      session_trace: { enabled: false },
      privacy: { cookies_enabled: false },
    },
    info: {
      beacon: s.collectorHost,
      errorBeacon: s.collectorHost,
      licenseKey: s.key,
      applicationID: s.applicationId,
      sa: 1,
    },
    loader_config: {
      accountID: s.accountId,
      trustKey: s.accountId,
      agentID: s.applicationId,
      licenseKey: s.key,
      applicationID: s.applicationId,
    },
  };
}

/** Errors that the camera statistics of some engines raise all the time; never reported. */
export function isIgnoredError(error: unknown): boolean {
  const message =
    error instanceof Error
      ? error.message
      : typeof error === 'string'
        ? error
        : typeof error === 'object' && error !== null && 'message' in error
          ? String((error as { message: unknown }).message)
          : '';
  return message.includes('getStats') && message.includes('MediaStreamTrack');
}

let started = false;
let agent: MonitoringAgent | null = null;

/** The running agent, or null while monitoring is off. */
export function monitoringAgent(): MonitoringAgent | null {
  return agent;
}

const lazyLoader: AgentLoader = (config) =>
  import('./monitoringAgent').then((m) => m.loadAgent(config));

/** Starts monitoring once per process; resolves when it runs or has stayed off. */
export async function startMonitoring(
  version: string,
  channel: string,
  settings: MonitoringSettings = buildSettings(),
  load: AgentLoader = lazyLoader,
): Promise<void> {
  if (started) return;
  started = true;
  if (settings.key === '' || settings.applicationId === '') return;
  try {
    const loaded = await load(agentConfig(settings));
    loaded.setErrorHandler(isIgnoredError);
    loaded.addRelease('desktop', `${version}-${channel}`);
    loaded.setCustomAttribute('qrv.channel', channel);
    loaded.setCustomAttribute('qrv.app', 'tavrin-desktop');
    agent = loaded;
  } catch {
    agent = null;
  }
}

/** For tests: forget that monitoring was started. */
export function resetMonitoring(): void {
  started = false;
  agent = null;
}
