import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fake } from '../test/fakeBackend';
import { notGrantedMessage, runDeviceCheck, type DeviceEntry } from './deviceCheck';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));

const KEY = 'qrv_media_permission_granted';
const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/102.0 Safari/537.36';
const NO_CAMERA =
  'No camera was found on this computer. Connect one (or check it is not disabled) before taking calls.';
const NO_MICROPHONE =
  'No microphone was found on this computer. Connect one (or check it is not disabled) before taking calls.';
const NOT_GRANTED =
  'Camera and microphone found, but access has not been granted yet. The first call will ask for it.';

const cam = (label = ''): DeviceEntry => ({ kind: 'videoinput', label });
const mic = (label = ''): DeviceEntry => ({ kind: 'audioinput', label });
const speaker = (label = ''): DeviceEntry => ({ kind: 'audiooutput', label });
const listing = (devices: DeviceEntry[]) => ({
  enumerateDevices: async () => devices as MediaDeviceInfo[],
});

describe('device check', () => {
  beforeEach(() => {
    fake.reset();
    fake.handle('LogClientEvent', null);
    fake.handle('RecordClientError', null);
    // Every case starts from a good earlier check, so a failing one must take it away.
    localStorage.setItem(KEY, '1');
  });

  it.each([
    { name: 'nothing at all', devices: [], message: NO_CAMERA, key: null },
    { name: 'only a microphone', devices: [mic('Headset')], message: NO_CAMERA, key: null },
    {
      name: 'a camera and only a speaker',
      devices: [cam('Webcam'), speaker('Speakers')],
      message: NO_MICROPHONE,
      key: null,
    },
    {
      name: 'unnamed devices',
      devices: [cam(), mic(), speaker()],
      message: NOT_GRANTED,
      key: null,
    },
    {
      name: 'a named camera but no named microphone',
      devices: [cam('Webcam'), mic('  ')],
      message: NOT_GRANTED,
      key: null,
    },
    {
      name: 'named devices',
      devices: [
        speaker('Speakers'),
        mic('Headset Mic'),
        cam('HD Webcam'),
        cam('Other'),
        mic('Array'),
      ],
      message: 'Ready: HD Webcam and Headset Mic.',
      key: '1',
    },
    {
      // Named ones prove the grant; the first of each kind is still the one shown.
      name: 'a first camera without a name beside a named one',
      devices: [cam(''), cam('Webcam'), mic('Headset Mic')],
      message: 'Ready: camera and Headset Mic.',
      key: '1',
    },
  ])('$name', async ({ devices, message, key }) => {
    const result = await runDeviceCheck(listing(devices), LINUX);
    expect(result.message).toBe(message);
    expect(result.ok).toBe(key === '1');
    expect(localStorage.getItem(KEY)).toBe(key);
  });

  it.each([
    {
      name: 'the listing throws',
      devices: { enumerateDevices: () => Promise.reject(new Error('boom')) },
    },
    { name: 'the engine offers no device interface', devices: undefined },
  ])('reports a failed listing when $name', async ({ devices }) => {
    const result = await runDeviceCheck(devices, LINUX);
    expect(result).toEqual({
      ok: false,
      reason: 'listingFailed',
      message:
        "Something went wrong and checking your camera and microphone didn't finish. Please try again.",
    });
    expect(localStorage.getItem(KEY)).toBeNull();
    const [, event, details] = fake.calls('LogClientEvent')[0] ?? [];
    expect(event).toBe('app:error');
    expect(JSON.parse(String(details))).toMatchObject({
      kind: 'unknown',
      where: 'settings.enumerateDevices',
      what: 'checking your camera and microphone',
    });
  });

  it('shows a sentence the listing gave as it is', async () => {
    const refused = {
      enumerateDevices: () =>
        Promise.reject(new Error('Access to media devices is blocked by policy')),
    };
    expect((await runDeviceCheck(refused, LINUX)).message).toBe(
      'Access to media devices is blocked by policy.',
    );
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it.each([
    [
      'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36 Edg/120.0',
      ' — or turn on camera and microphone access for desktop apps under Settings ▸ Privacy & security ▸ Camera and Microphone.',
    ],
    [
      'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15',
      ' — or allow Quorvel Attorney under System Settings ▸ Privacy & Security ▸ Camera and Microphone.',
    ],
    [
      'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15',
      ' — or allow Quorvel Attorney under System Settings ▸ Privacy & Security ▸ Camera and Microphone.',
    ],
    [LINUX, '.'],
    ['', '.'],
  ])('not-granted text for %j', (userAgent, tail) => {
    expect(notGrantedMessage(userAgent)).toBe(
      `Camera and microphone found, but access has not been granted yet. The first call will ask for it${tail}`,
    );
  });
});
