// A console, a session and a navigation of the test's own for the call layout's screen tests.
import { MantineProvider } from '@mantine/core';
import { render, type RenderResult } from '@testing-library/react';
import type { ReactElement } from 'react';
import { vi } from 'vitest';
import { ConsoleContext, type ConsoleValue } from '../console/context';
import { NavigationProvider } from '../session/navigation';

export function consoleValue(over: Partial<ConsoleValue> = {}): ConsoleValue {
  return {
    online: true,
    assignments: [],
    ringing: [],
    nextCall: null,
    handled: new Set(),
    selected: null,
    credentials: null,
    callStartedAt: null,
    memberJoined: false,
    cameraOn: true,
    microphoneOn: true,
    contexts: {},
    report: null,
    callEnded: false,
    live: false,
    recentMissed: [],
    callbackOpen: false,
    goOnline: vi.fn(async () => undefined),
    goOffline: vi.fn(async () => undefined),
    accept: vi.fn(async () => undefined),
    decline: vi.fn(async () => undefined),
    dismiss: vi.fn(),
    switchTo: vi.fn(async () => undefined),
    endCall: vi.fn(),
    setCameraOn: vi.fn(),
    setMicrophoneOn: vi.fn(),
    memberJoinedNotice: vi.fn(),
    reportFiled: vi.fn(),
    setCallbackPresence: vi.fn(),
    refetchContext: vi.fn(),
    ...over,
  };
}

export const CREDENTIALS = { apiKey: 'k', sessionId: 's', token: 't' };

/** Renders `ui` inside the console `value`; `rerender` swaps in another console. */
export function renderInConsole(ui: ReactElement, value: ConsoleValue) {
  const wrap = (v: ConsoleValue) => (
    <MantineProvider env="test">
      <NavigationProvider signedIn>
        <ConsoleContext.Provider value={v}>{ui}</ConsoleContext.Provider>
      </NavigationProvider>
    </MantineProvider>
  );
  const result: RenderResult = render(wrap(value));
  return { ...result, rerenderWith: (v: ConsoleValue) => result.rerender(wrap(v)) };
}
