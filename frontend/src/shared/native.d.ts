// Objects the desktop shell puts on the page before any page script runs.

/** A Qt WebChannel signal as seen from JavaScript. */
export interface NativeSignal<Args extends unknown[]> {
  connect(callback: (...args: Args) => void): void;
  disconnect(callback: (...args: Args) => void): void;
}

/** The shell's bridge object, published over Qt WebChannel. */
export interface NativeBridge {
  /** Runs a back-end method; the answer arrives on `result` with the same id. */
  call(token: string, id: number, method: string, argsJson: string): void;
  /** Runs a shell operation (`setTheme`, `openURL`, `ping`); answered on `result`. */
  shellOp(token: string, id: number, op: string, argsJson: string): void;
  /** `json` is the result's JSON text when `ok`, otherwise the error text itself. */
  result: NativeSignal<[id: number, ok: boolean, json: string]>;
  /** `payloadJson` is JSON text, "null" when the event has no payload. */
  event: NativeSignal<[name: string, payloadJson: string]>;
  /** CSS-pixel drop point and a JSON array of local file paths. */
  fileDrop: NativeSignal<[x: number, y: number, pathsJson: string]>;
}

export interface NativeHandle {
  bridge: NativeBridge;
  token: string;
}

declare global {
  interface Window {
    __qrvNative?: Promise<NativeHandle>;
  }
}
