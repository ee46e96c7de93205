// The provider keeps the line in step with the session: set up for its credentials, hung up when
// the app locks, let go at sign-out and when it unmounts.
import { act, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { resetOptionalMethods } from '../shared/optional';
import { fake } from '../test/fakeBackend';
import { fakeDevices } from './fakeDevice';
import { useVoiceLine, type CallEndedNotice, type VoiceLineValue } from './line';
import { VoiceLineHost } from './VoiceLineProvider';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));

const CREDENTIALS = { token: 'session-token-aaaaaaaaaaaaaaaa', identity: 'attorney-7' };

let line: VoiceLineValue | null = null;

function Probe() {
  const value = useVoiceLine();
  useEffect(() => {
    line = value;
  }, [value]);
  return <p>{value.available ? 'line available' : 'no line'}</p>;
}

beforeEach(() => {
  fake.reset();
  resetOptionalMethods();
  fake.handle('LogClientEvent', null);
  fake.handle('RecordClientError', null);
  line = null;
});

describe('VoiceLineHost', () => {
  it('follows the session: set up, hung up on lock, let go at sign-out and unmount', async () => {
    const devices = fakeDevices();
    const host = (credentials: typeof CREDENTIALS | null, locked = false) => (
      <VoiceLineHost credentials={credentials} locked={locked} createDevice={devices.create}>
        <Probe />
      </VoiceLineHost>
    );
    const view = render(host(null));
    screen.getByText('no line');
    expect(devices.create).not.toHaveBeenCalled();

    view.rerender(host(CREDENTIALS));
    screen.getByText('line available');
    await vi.waitFor(() => expect(line?.isReady()).toBe(true));
    const notices: CallEndedNotice[] = [];
    line!.onCallEnded((n) => notices.push(n));
    await act(() => line!.placeCall('+15550100', 'cb-1'));
    devices.last.lastCall.answer('CA1');

    view.rerender(host(CREDENTIALS, true));
    expect(devices.last.lastCall.disconnect).toHaveBeenCalled();
    expect(notices).toEqual([{ memberEnded: false, callSid: 'CA1', error: null }]);

    view.rerender(host(null));
    screen.getByText('no line');
    expect(devices.last.destroy).toHaveBeenCalled();

    view.rerender(host(CREDENTIALS));
    await vi.waitFor(() => expect(devices.made).toHaveLength(2));
    view.unmount();
    expect(devices.last.destroy).toHaveBeenCalled();
  });
});
