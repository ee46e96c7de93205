// Records for tests: every field empty except what the test names.

import type { Assignment } from '../calls/records';

/** An offer with no member details and no times. */
export const blankAssignment = (over: Partial<Assignment> = {}): Assignment => ({
  id: '',
  callId: '',
  status: '',
  memberUserId: '',
  memberName: '',
  memberPhone: '',
  memberEmail: '',
  toNumber: '',
  jurisdictionId: '',
  roomId: '',
  offeredAt: '',
  calledAt: '',
  endedAt: '',
  ...over,
});
