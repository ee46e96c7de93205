// A signed-in back end for component tests of the session screens, on top of the fake backend.
import {
  fireEvent,
  render,
  screen,
  waitFor,
  within,
  type RenderResult,
} from '@testing-library/react';
import { expect, vi } from 'vitest';
import { App } from '../App';
import { resetFrontCache } from '../shared/cache';
import { resetOptionalMethods } from '../shared/optional';
import { fake } from './fakeBackend';

export const GATEWAY = 'https://gateway.example.test/query';
export const ATTORNEY = '11111111-2222-4333-8444-555555555555';
export const EMAIL = 'jane.doe@example.com';
export const TOKENS = { accessToken: 'access-token-one', refreshToken: 'refresh-token-one' };

export const VERSION = {
  version: '0.5.81',
  channel: 'prod',
  display: 'v0.5.81',
  commit: 'abc1234',
  isDev: false,
};

export function loginAnswer(over: Record<string, unknown> = {}) {
  return {
    ...TOKENS,
    attorneyId: ATTORNEY,
    roles: ['attorney'],
    otherSessionsRevoked: false,
    ...over,
  };
}

/** Answers every bound method the shell, sign-in and frame use, as a healthy back end would. */
export function healthyBackend(channel = 'prod'): void {
  fake.reset();
  resetFrontCache();
  resetOptionalMethods();
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => new Response('')),
  );
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  fake.handle('GetAppVersion', { ...VERSION, channel });
  fake.handle('GetDefaults', { gatewayUrl: GATEWAY, queueId: '' });
  fake.handle('LogClientEvent', null);
  fake.handle('SetGatewayURL', null);
  fake.handle('LoginAttorney', loginAnswer());
  fake.handle('VerifyLoginOtp', loginAnswer());
  fake.handle('RequestLoginOtp', null);
  fake.handle('ResetPassword', null);
  fake.handle('HasPassword', true);
  fake.handle('CreatePassword', { alreadyHadOne: false });
  fake.handle('ProtectSecret', (text: unknown) => `sealed:${String(text)}`);
  fake.handle('UnprotectSecret', (text: unknown) => {
    const t = String(text);
    if (!t.startsWith('sealed:')) throw new Error('stored session could not be read');
    return t.slice('sealed:'.length);
  });
  fake.handle('SetTokens', null);
  fake.handle('SessionAttorneyID', ATTORNEY);
  fake.handle('SetSession', null);
  fake.handle('CallsStatus', { canTakeCalls: true, reason: '', message: '' });
  fake.handle('GetVonageClientCredentials', { user: ATTORNEY, jwt: '' });
  fake.handle('MySessionStatus', { status: 'active', reason: '' });
  fake.handle('GetMyProfile', { displayName: 'Jane Doe', profileImageUrl: '' });
  fake.handle('ListIncidentFormFields', []);
  fake.handle('OrgName', 'Acme Legal');
  fake.handle('MyJurisdictionStatus', { known: true, assigned: true, count: 1 });
  fake.handle('RefreshMyCalls', null);
  fake.handle('RefreshGlobalIncidentLog', null);
  fake.handle('Logout', null);
  // The live call console: presence, the call polls and the organisation's settings.
  fake.handle('UpsertAttorneyPresence', 'presence-1');
  fake.handle('PollAssignments', []);
  fake.handle('MissedCalls', []);
  fake.handle('GetConsultantPanelTones', {});
  fake.handle('GetConsultantInactivitySettings', {});
  fake.handle('SetCallActive', null);
  fake.handle('HasMethod', (name: unknown) => fake.has(String(name)));
}

/** Stores a kept session the way a previous run left it. */
export function keepSession(attorneyId = ATTORNEY): void {
  localStorage.setItem('qrv_access_token', `sealed:${TOKENS.accessToken}`);
  localStorage.setItem('qrv_refresh_token', `sealed:${TOKENS.refreshToken}`);
  localStorage.setItem('qrv_gateway_url', GATEWAY);
  localStorage.setItem('qrv_attorney_id', attorneyId);
  localStorage.setItem('qrv_email', EMAIL);
}

/**
 * An attorney who can take calls goes online by itself once signed in, which ends with a reminder
 * to check the camera and microphone: closed here.
 */
export async function closeOnlineReminder(): Promise<void> {
  const reminder = await screen.findByRole('dialog', { name: 'Warning?' });
  fireEvent.click(within(reminder).getByRole('button', { name: 'OK' }));
  await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Warning?' })).toBeNull());
}

export function renderApp(): RenderResult {
  return render(<App env="test" />);
}
