import { call } from '../shared/backend';
import { loginResult, type LoginResult } from '../session/types';

/**
 * A password sign-in, used by the sign-in card and by the lock screen's unlock: makes sure the
 * back end has the gateway URL, then `LoginAttorney`. An answer without both tokens throws
 * `noTokens`.
 */
export async function passwordLogin(
  ensureGatewayUrl: () => Promise<string>,
  email: string,
  password: string,
  noTokens: () => Error,
): Promise<LoginResult> {
  await ensureGatewayUrl();
  const result = loginResult(await call<unknown>('LoginAttorney', email, password));
  if (!result) throw noTokens();
  return result;
}
