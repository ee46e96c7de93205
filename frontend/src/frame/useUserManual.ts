import { useEffect, useState } from 'react';
import { call } from '../shared/backend';
import { hasMethod } from '../shared/optional';
import { classifyAndReport } from '../shared/report';
import { asRecord, str } from '../session/types';
import type { ShowToast } from '../toast/ToastProvider';

/** "User manual": offered only when the back end can save it; one save at a time. */
export function useUserManual(toast: ShowToast) {
  const [offered, setOffered] = useState(false);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    let live = true;
    void hasMethod('SaveUserManual').then((yes) => live && setOffered(yes));
    return () => {
      live = false;
    };
  }, []);

  const save = async () => {
    if (saving) return;
    setSaving(true);
    try {
      const path = str(asRecord(await call<unknown>('SaveUserManual'))?.path);
      if (path) {
        toast(`User manual saved to ${path}`, 'success', 7000);
        call('OpenSavedFile', path).catch(() => undefined);
      }
    } catch (err) {
      const shown = classifyAndReport(err, {
        what: 'saving the user manual',
        where: 'help.manual',
      });
      toast(shown.message, 'error', 6000);
    } finally {
      setSaving(false);
    }
  };
  return { offered, saving, save };
}
