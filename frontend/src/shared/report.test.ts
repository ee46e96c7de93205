import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { call, fake } from '../test/fakeBackend';
import { resetMonitoring, startMonitoring, type MonitoringAgent } from './monitoring';
import { resetOptionalMethods } from './optional';
import { classifyAndReport, report, reportOwnError } from './report';

vi.mock('./backend', () => import('../test/fakeBackend'));

const flush = () => new Promise((r) => setTimeout(r, 0));

function logDetails(): Record<string, unknown>[] {
  return fake
    .calls('LogClientEvent')
    .map(([level, event, details]) => ({ level, event, ...JSON.parse(String(details)) }));
}

describe('reporting', () => {
  beforeEach(() => {
    fake.reset();
    resetOptionalMethods();
    resetMonitoring();
    fake.handle('LogClientEvent', null);
    fake.handle('RecordClientError', null);
  });
  afterEach(() => resetMonitoring());

  it('logs and records a classified failure under its reference', async () => {
    const shown = classifyAndReport(new Error('connection refused'), {
      what: 'your calls',
      operation: 'read',
      where: 'myCalls.load',
    });
    await flush();
    expect(logDetails()).toEqual([
      {
        level: 'ERROR',
        event: 'app:error',
        ref: shown.reference,
        kind: 'offline',
        where: 'myCalls.load',
        what: 'your calls',
        raw: 'connection refused',
      },
    ]);
    expect(fake.calls('RecordClientError')).toEqual([
      [
        shown.reference,
        'offline',
        'myCalls.load',
        'your calls',
        shown.message,
        'connection refused',
      ],
    ]);
  });

  it('reports a back-end failure under the reference it already carries', async () => {
    classifyAndReport('Something broke. (ref QRV-ABCDEF)', { where: 'x.y' });
    await flush();
    expect(fake.calls('RecordClientError')[0]?.slice(0, 3)).toEqual([
      'QRV-ABCDEF',
      'reported',
      'x.y',
    ]);
  });

  it('reports nothing for a sentence without a reference, or when switched off', async () => {
    expect(classifyAndReport('The case is closed').kind).toBe('validation');
    classifyAndReport('connection refused', { report: false });
    await flush();
    expect(call).not.toHaveBeenCalled();
  });

  it('stops asking for the audit once the back end does not know it', async () => {
    fake.reset();
    fake.handle('LogClientEvent', null);
    classifyAndReport('connection refused');
    await flush();
    classifyAndReport('connection refused');
    await flush();
    expect(fake.calls('RecordClientError')).toHaveLength(1);
    expect(fake.calls('LogClientEvent')).toHaveLength(2);
  });

  it('clips the texts it sends and never throws when the back end fails', async () => {
    fake.fail('LogClientEvent', 'down');
    fake.fail('RecordClientError', 'down');
    const long = 'x'.repeat(5000);
    expect(() => report(long, { reference: 'QRV-AAAAAA', kind: 'unknown' })).not.toThrow();
    await flush();
    expect(String(fake.calls('RecordClientError')[0]?.[5])).toHaveLength(4096);
    expect(JSON.parse(String(fake.calls('LogClientEvent')[0]?.[2])).raw).toHaveLength(1500);
  });

  it('shows an error of its own with a fresh reference appended', async () => {
    const shown = reportOwnError('The camera could not start.', new Error('NotReadableError'), {
      where: 'video.start',
    });
    expect(shown).toMatch(/^The camera could not start\. \(ref QRV-[A-Z2-7]{6}\)$/);
    await flush();
    expect(fake.calls('RecordClientError')[0]?.[4]).toBe(shown);
  });

  it('tells monitoring the raw text behind a reference', async () => {
    const agent: MonitoringAgent = {
      noticeError: vi.fn(),
      setErrorHandler: vi.fn(),
      addRelease: vi.fn(),
      setCustomAttribute: vi.fn(),
    };
    const settings = {
      key: 'k'.repeat(24),
      applicationId: '1',
      accountId: '2',
      collectorHost: 'h',
    };
    await startMonitoring('0.5.81', 'prod', settings, async () => agent);
    fake.handle('RawErrorForReference', '  dial tcp 10.0.0.1:443: refused  ');
    classifyAndReport('We could not reach Quorvel. (ref QRV-ABCDEF)', { where: 'w', what: 'x' });
    await flush();
    expect(agent.noticeError).toHaveBeenCalledWith(new Error('dial tcp 10.0.0.1:443: refused'), {
      'qrv.reference': 'QRV-ABCDEF',
      'qrv.kind': 'reported',
      'qrv.where': 'w',
      'qrv.what': 'x',
    });
  });
});
