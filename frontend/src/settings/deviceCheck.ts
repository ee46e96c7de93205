// The camera and microphone check: it only lists the media devices and never opens one, so it
// can run at any time (also during a call) without a prompt or a busy camera light.

import { classifyAndReport } from '../shared/report';
import { KEYS, readKey, removeKey, writeKey } from '../shared/storage';

/** What a device listing gives that the check reads. */
export type DeviceEntry = Pick<MediaDeviceInfo, 'kind' | 'label'>;

export type DeviceCheckResult =
  | { ok: true; message: string }
  | {
      ok: false;
      reason: 'noCamera' | 'noMicrophone' | 'notGranted' | 'listingFailed';
      message: string;
    };

const missing = (device: 'camera' | 'microphone'): string =>
  `No ${device} was found on this computer. Connect one (or check it is not disabled) before taking calls.`;

/** Where to turn access on, by operating system, as the user agent names it. */
export function notGrantedMessage(userAgent: string): string {
  const head =
    'Camera and microphone found, but access has not been granted yet. The first call will ask for it';
  if (userAgent.includes('Windows')) {
    return `${head} — or turn on camera and microphone access for desktop apps under Settings ▸ Privacy & security ▸ Camera and Microphone.`;
  }
  if (userAgent.includes('Macintosh') || userAgent.includes('Mac OS X')) {
    return `${head} — or allow Quorvel Attorney under System Settings ▸ Privacy & Security ▸ Camera and Microphone.`;
  }
  return `${head}.`;
}

// The engine hides device names until access has been granted, so a name shows the grant.
const named = (d: DeviceEntry): boolean => d.label.trim() !== '';

/** Judges a device listing. */
export function judgeDevices(
  devices: readonly DeviceEntry[],
  userAgent: string,
): DeviceCheckResult {
  const cameras = devices.filter((d) => d.kind === 'videoinput');
  const microphones = devices.filter((d) => d.kind === 'audioinput');
  if (cameras.length === 0) return { ok: false, reason: 'noCamera', message: missing('camera') };
  if (microphones.length === 0) {
    return { ok: false, reason: 'noMicrophone', message: missing('microphone') };
  }
  if (!cameras.some(named) || !microphones.some(named)) {
    return { ok: false, reason: 'notGranted', message: notGrantedMessage(userAgent) };
  }
  const camera = cameras[0]?.label.trim() || 'camera';
  const microphone = microphones[0]?.label.trim() || 'microphone';
  return { ok: true, message: `Ready: ${camera} and ${microphone}.` };
}

/** Whether the last check found both devices ready. */
export const lastCheckPassed = (): boolean => readKey(KEYS.mediaPermissionGranted) === '1';

/**
 * Lists the devices, judges them and remembers the outcome: the key is "1" only after a good
 * check and is removed by every other outcome. A missing device interface (an insecure page, an
 * engine without media) counts as a failed listing. Never rejects.
 */
export async function runDeviceCheck(
  mediaDevices: Pick<MediaDevices, 'enumerateDevices'> | undefined,
  userAgent: string,
): Promise<DeviceCheckResult> {
  let result: DeviceCheckResult;
  try {
    // A fault of the window rather than something the user can fix: classified as technical,
    // so it is reported with a reference.
    if (!mediaDevices) throw new TypeError('navigator.mediaDevices is undefined');
    result = judgeDevices(await mediaDevices.enumerateDevices(), userAgent);
  } catch (err) {
    const { message } = classifyAndReport(err, {
      what: 'checking your camera and microphone',
      where: 'settings.enumerateDevices',
    });
    result = { ok: false, reason: 'listingFailed', message };
  }
  if (result.ok) writeKey(KEYS.mediaPermissionGranted, '1');
  else removeKey(KEYS.mediaPermissionGranted);
  return result;
}
