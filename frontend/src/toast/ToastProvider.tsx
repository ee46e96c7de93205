import { Paper, Text, UnstyledButton } from '@mantine/core';
import { createContext, useCallback, useContext, useEffect, useMemo, useState } from 'react';
import type { ReactNode } from 'react';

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

const COLOURS: Record<ToastKind, string> = {
  info: '#1c64c8',
  success: '#1f8a4c',
  warning: '#8b1e1e',
  error: '#d32f2f',
};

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

  const value = useMemo(() => show, [show]);

  return (
    <ToastContext.Provider value={value}>
      {children}
      {toast && (
        <div
          style={{
            position: 'fixed',
            top: 12,
            left: '50%',
            transform: 'translateX(-50%)',
            zIndex: 10000,
            maxWidth: 'min(640px, calc(100vw - 32px))',
          }}
        >
          <UnstyledButton
            onClick={() => setToast(null)}
            data-testid="toast"
            data-kind={toast.kind}
            aria-label={`${toast.message} (click to dismiss)`}
          >
            <Paper
              shadow="md"
              radius="md"
              px="md"
              py="sm"
              role={toast.kind === 'error' || toast.kind === 'warning' ? 'alert' : 'status'}
              style={{ background: COLOURS[toast.kind], color: '#fff' }}
            >
              <Text size="sm" fw={500}>
                {toast.message}
              </Text>
            </Paper>
          </UnstyledButton>
        </div>
      )}
    </ToastContext.Provider>
  );
}
