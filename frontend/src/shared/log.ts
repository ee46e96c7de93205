import { call } from './backend';

export type LogLevel = 'INFO' | 'WARN' | 'ERROR';

/** One line in the back end's diagnostic log. Never awaited; failures are ignored. */
export function logEvent(level: LogLevel, event: string, details: unknown): void {
  try {
    let text: string;
    try {
      text = JSON.stringify(details) ?? 'null';
    } catch {
      text = String(details);
    }
    call('LogClientEvent', level, event, text).catch(() => undefined);
  } catch {
    // Logging never fails towards its caller.
  }
}
