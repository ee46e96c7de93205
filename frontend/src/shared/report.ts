// Reporting a failure the user saw: the back end's diagnostic log, the client-error audit and,
// when it runs, browser monitoring. Nothing here ever throws towards the caller.

import { call } from './backend';
import {
  classify,
  errorText,
  makeReference,
  referenceIn,
  withReference,
  type ClassifiedError,
  type ErrorKind,
  type Operation,
} from './errors';
import { logEvent } from './log';
import { monitoringAgent } from './monitoring';
import { callOptional } from './optional';

/** A report's kind: a classified failure's, or a camera and microphone failure's. */
export type ReportKind = ErrorKind | `media_${string}`;

export interface ReportDetails {
  reference: string | null;
  kind: ReportKind;
  /** A dotted location name such as "myCalls.load". */
  where?: string;
  /** The phrase that names what was being done, such as "your calls". */
  what?: string;
  /** The message the user saw. */
  shown?: string;
}

export interface ClassifyOptions {
  what?: string;
  operation?: Operation;
  where?: string;
  /** Off for failures that are shown but not worth a report. On by default. */
  report?: boolean;
}

/** Classifies a failure and reports it when it carries a reference. */
export function classifyAndReport(err: unknown, options: ClassifyOptions = {}): ClassifiedError {
  const classified = classify(err, options.what ?? '', options.operation ?? 'other');
  if (options.report !== false && classified.reference !== null) {
    report(err, {
      reference: classified.reference,
      kind: classified.kind,
      shown: classified.message,
      ...(options.where !== undefined ? { where: options.where } : {}),
      ...(options.what !== undefined ? { what: options.what } : {}),
    });
  }
  return classified;
}

export function report(err: unknown, details: ReportDetails): void {
  try {
    const text = errorText(err);
    logEvent('ERROR', 'app:error', {
      ref: details.reference ?? null,
      kind: details.kind,
      where: details.where ?? null,
      what: details.what ?? null,
      raw: text.slice(0, 1500),
    });
    if (details.reference) {
      callOptional(
        'RecordClientError',
        details.reference,
        details.kind,
        details.where ?? '',
        details.what ?? '',
        details.shown ?? '',
        text.slice(0, 4096),
      ).catch(() => undefined);
    }
    void tellMonitoring(err, text, details).catch(() => undefined);
  } catch {
    // Reporting never fails towards the caller.
  }
}

async function tellMonitoring(err: unknown, text: string, details: ReportDetails): Promise<void> {
  const agent = monitoringAgent();
  if (!agent) return;
  let detail = text;
  const ref = referenceIn(text);
  if (ref !== null) {
    try {
      const rawText = await call<unknown>('RawErrorForReference', ref);
      if (typeof rawText === 'string' && rawText.trim() !== '') detail = rawText.trim();
    } catch {
      // Keep the text as it came.
    }
  }
  const error = detail === text && err instanceof Error ? err : new Error(detail);
  agent.noticeError(error, {
    'qrv.reference': details.reference ?? '',
    'qrv.kind': details.kind,
    'qrv.where': details.where ?? '',
    'qrv.what': details.what ?? '',
  });
}

/**
 * Reports a failure that the front end itself detected (a media failure, a refused line) under a
 * fresh reference, and returns the text to show: the message with the reference appended.
 */
export function reportOwnError(
  message: string,
  cause: unknown,
  details: { kind?: ErrorKind; where?: string; what?: string } = {},
): string {
  const reference = makeReference();
  const shown = withReference(message, reference);
  report(cause, { ...details, kind: details.kind ?? 'unknown', reference, shown });
  return shown;
}
