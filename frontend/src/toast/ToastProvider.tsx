import { CloseButton } from '@mantine/core';
import {
  IconAlertTriangle,
  IconCircleCheck,
  IconCircleX,
  IconInfoCircle,
} from '@tabler/icons-react';
import { createContext, useCallback, useContext, useEffect, useState } from 'react';
import type { ReactNode } from 'react';
import classes from './Toast.module.css';

export type ToastKind = 'info' | 'success' | 'warning' | 'error';

export const DEFAULT_TOAST_MS = 4500;

export type ShowToast = (message: string, kind?: ToastKind, durationMs?: number) => void;

interface Toast {
  id: number;
  message: string;
  kind: ToastKind;
  durationMs: number;
}

const ToastContext = createContext<ShowToast>(() => undefined);

/** Shows the one transient message; a new toast replaces the current one. */
export function useToast(): ShowToast {
  return useContext(ToastContext);
}

const ICONS = {
  info: IconInfoCircle,
  success: IconCircleCheck,
  warning: IconAlertTriangle,
  error: IconCircleX,
} as const;

function ToastCard({ toast, onClose }: { toast: Toast; onClose: () => void }) {
  const Icon = ICONS[toast.kind];
  return (
    // A click anywhere on the toast dismisses it; keyboard users have the close button.
    // eslint-disable-next-line jsx-a11y/click-events-have-key-events, jsx-a11y/no-static-element-interactions
    <div className={classes.toast} data-kind={toast.kind} onClick={onClose}>
      <Icon className={classes.icon} size={20} stroke={2} aria-hidden="true" />
      <div className={classes.message} data-testid="toast" data-kind={toast.kind}>
        {toast.message}
      </div>
      <CloseButton
        className={classes.close}
        size="sm"
        variant="transparent"
        aria-label="Dismiss message"
        onClick={onClose}
      />
    </div>
  );
}

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toast, setToast] = useState<Toast | null>(null);

  const show = useCallback<ShowToast>((message, kind = 'info', durationMs = DEFAULT_TOAST_MS) => {
    setToast((prev) => ({ id: (prev?.id ?? 0) + 1, message, kind, durationMs }));
  }, []);

  useEffect(() => {
    if (!toast) return;
    const timer = window.setTimeout(() => setToast(null), toast.durationMs);
    return () => window.clearTimeout(timer);
  }, [toast]);

  const close = useCallback(() => setToast(null), []);
  const urgent = toast !== null && (toast.kind === 'error' || toast.kind === 'warning');

  // Both live regions stay in the page so that a message put into them is announced.
  return (
    <ToastContext.Provider value={show}>
      {children}
      <section className={classes.viewport} aria-label="Notifications">
        <div role="status" aria-live="polite" aria-atomic="true">
          {toast && !urgent && <ToastCard key={toast.id} toast={toast} onClose={close} />}
        </div>
        <div role="alert" aria-live="assertive" aria-atomic="true">
          {toast && urgent && <ToastCard key={toast.id} toast={toast} onClose={close} />}
        </div>
      </section>
    </ToastContext.Provider>
  );
}
