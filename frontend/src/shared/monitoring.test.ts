import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  isIgnoredError,
  monitoringAgent,
  resetMonitoring,
  startMonitoring,
  type AgentConfig,
  type MonitoringAgent,
} from './monitoring';

const settings = {
  key: 'K'.repeat(24),
  applicationId: '1234567890',
  accountId: '7654321',
  collectorHost: 'collector.example',
};

function fakeAgent(): MonitoringAgent {
  return {
    noticeError: vi.fn(),
    setErrorHandler: vi.fn(),
    addRelease: vi.fn(),
    setCustomAttribute: vi.fn(),
  };
}

describe('monitoring', () => {
  afterEach(() => resetMonitoring());

  it.each([
    { key: '', applicationId: '1234567890' },
    { key: 'K'.repeat(24), applicationId: '' },
  ])('loads nothing without a key and an application id ($key/$applicationId)', async (over) => {
    const load = vi.fn(async () => fakeAgent());
    await startMonitoring('1.0.0', 'prod', { ...settings, ...over }, load);
    expect(load).not.toHaveBeenCalled();
    expect(monitoringAgent()).toBeNull();
  });

  it('configures and starts the agent once', async () => {
    const agent = fakeAgent();
    const load = vi.fn(async (_config: AgentConfig) => agent);
    await startMonitoring('0.5.81', 'uat', settings, load);
    await startMonitoring('0.5.81', 'uat', settings, load);
    expect(load).toHaveBeenCalledOnce();
    expect(load.mock.calls[0]?.[0]).toMatchObject({
      init: {
        ajax: { deny_list: ['collector.example'] },
        distributed_tracing: { enabled: true },
        session_replay: { enabled: false },
        session_trace: { enabled: false },
        privacy: { cookies_enabled: false },
      },
      info: { beacon: 'collector.example', errorBeacon: 'collector.example', sa: 1 },
      loader_config: {
        accountID: '7654321',
        trustKey: '7654321',
        agentID: '1234567890',
        licenseKey: settings.key,
        applicationID: '1234567890',
      },
    });
    expect(agent.addRelease).toHaveBeenCalledWith('desktop', '0.5.81-uat');
    expect(agent.setCustomAttribute).toHaveBeenCalledWith('qrv.channel', 'uat');
    expect(agent.setCustomAttribute).toHaveBeenCalledWith('qrv.app', 'tavrin-desktop');
    expect(monitoringAgent()).toBe(agent);
  });

  it('stays off when the agent cannot be loaded', async () => {
    await startMonitoring('1', 'prod', settings, () => Promise.reject(new Error('no agent')));
    expect(monitoringAgent()).toBeNull();
  });

  it.each([
    [new Error("Failed to execute 'getStats': MediaStreamTrack ended"), true],
    ['getStats failed', false],
    [{ message: 'MediaStreamTrack getStats' }, true],
    [null, false],
  ])('drops %s: %s', (err, dropped) => expect(isIgnoredError(err)).toBe(dropped));
});
