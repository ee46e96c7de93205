import { useEffect, useState } from 'react';
import {
  readMemberDocumentFields,
  readMemberDocuments,
  type MemberDocument,
  type MemberDocumentField,
} from '../calls/records';
import { call } from '../shared/backend';

export interface MemberDocs {
  documents: MemberDocument[];
  fields: MemberDocumentField[];
}

const NONE: MemberDocs = { documents: [], fields: [] };

// A failed read counts as nothing to show.
const orNone = <T>(read: Promise<T[]>): Promise<T[]> => read.catch(() => []);

/** The documents of the call's member, while `enabled` and for `callId` only. */
export function useMemberDocuments(callId: string, enabled: boolean): MemberDocs {
  const [loaded, setLoaded] = useState<{ callId: string; docs: MemberDocs } | null>(null);

  useEffect(() => {
    if (!enabled || !callId) return;
    let live = true;
    void Promise.all([
      orNone(call('MemberDocuments', callId).then(readMemberDocuments)),
      orNone(call('MemberDocumentFields', callId).then(readMemberDocumentFields)),
    ]).then(([documents, fields]) => {
      if (live) setLoaded({ callId, docs: { documents, fields } });
    });
    return () => {
      live = false;
    };
  }, [callId, enabled]);

  // What another call loaded is never shown for this one.
  return enabled && loaded && loaded.callId === callId ? loaded.docs : NONE;
}
