// The two questions the first screen waits for, asked as soon as the page's script runs rather
// than after the first render, so their round trips overlap React's start.

import { call } from '../shared/backend';
import type { AppVersion, Defaults } from './types';

interface BootCalls {
  version: Promise<AppVersion>;
  defaults: Promise<Defaults>;
}

let early: BootCalls | null = null;

/** Called once by the page's entry point. */
export function startBootCalls(): BootCalls {
  early = { version: call<AppVersion>('GetAppVersion'), defaults: call<Defaults>('GetDefaults') };
  // Nobody may be waiting yet; a failure is handled where the answers are read.
  early.version.catch(() => undefined);
  early.defaults.catch(() => undefined);
  return early;
}

/** The answers started early, once; later (or without an early start) the calls are made now. */
export function takeBootCalls(): BootCalls {
  const calls = early ?? {
    version: call<AppVersion>('GetAppVersion'),
    defaults: call<Defaults>('GetDefaults'),
  };
  early = null;
  return calls;
}
