// Placeholder until the incident form lands; the props are the card's contract.

export interface IncidentFormCardProps {
  verified: boolean;
  attorneyId: string;
  caseId: string;
  callId: string;
  /** The call whose stored answers fill the form, or "". */
  resumeCallId: string;
  callEnded: boolean;
  /** A new key builds a fresh card. */
  formKey: string;
  /** The report was filed with this many stored answers. */
  onSaved(count: number): void;
}

export function IncidentFormCard(_props: IncidentFormCardProps) {
  return null;
}
