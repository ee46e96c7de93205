// The call layout's left column, which the floating call window sits over. The two are mounted
// apart (the window floats over every screen), so the column registers itself here and the
// window reads it. One column exists at a time: the layout is shown once.

import { useCallback, useSyncExternalStore, type RefCallback } from 'react';

let column: HTMLElement | null = null;
const listeners = new Set<() => void>();

function setColumn(next: HTMLElement | null): void {
  if (column === next) return;
  column = next;
  for (const listener of [...listeners]) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

/** A ref for the column element. */
export function useRegisterCallAnchor(): RefCallback<HTMLElement> {
  return useCallback((el: HTMLElement | null) => {
    if (el) {
      setColumn(el);
      return () => {
        if (column === el) setColumn(null);
      };
    }
    return undefined;
  }, []);
}

/** The registered column, or null when no call layout shows. */
export function useCallAnchor(): HTMLElement | null {
  return useSyncExternalStore(
    subscribe,
    () => column,
    () => null,
  );
}
