// The page's only way to the back end. Two transports carry the same calls, events and shell
// operations: Qt WebChannel inside the desktop shell ("native"), or loopback HTTP with a bearer
// token when the page is opened as http://127.0.0.1:PORT/#token=TOKEN ("bridge").

import type { NativeBridge, NativeHandle } from './native';
import { readEventStream } from './sse';

export type TransportKind = 'native' | 'bridge';
export type Theme = 'dark' | 'light';
export type EventCallback = (payload: unknown) => void;
export type FileDropCallback = (paths: string[], target: Element) => void;

export interface Shell {
  setTheme(theme: Theme): Promise<void>;
  openURL(url: string): Promise<void>;
  /** An empty round trip through the shell, for measuring the transport. */
  ping(): Promise<void>;
  onFileDrop(cb: FileDropCallback): () => void;
}

export interface Backend {
  readonly transportKind: TransportKind;
  call<T = unknown>(method: string, ...args: unknown[]): Promise<T>;
  on(event: string, cb: EventCallback): () => void;
  readonly shell: Shell;
  /** Stops the event stream and its reconnects (bridge only). */
  dispose(): void;
}

/** What the back-end module needs from the page; the browser's own objects by default. */
export interface BackendEnv {
  native: Promise<NativeHandle> | undefined;
  fetch: typeof fetch;
  location: Pick<Location, 'hash' | 'pathname' | 'search'>;
  history: Pick<History, 'replaceState' | 'state'>;
  storage: Pick<Storage, 'getItem' | 'setItem'>;
  elementFromPoint(x: number, y: number): Element | null;
  sleep(ms: number): Promise<void>;
}

export const BRIDGE_TOKEN_KEY = 'qrv.bridgeToken';
export const FILE_DROP_EVENT = 'shell:file-drop';
export const FILE_DROP_TARGET_ATTR = 'data-file-drop-target';
export const UNREACHABLE = "the app's back end is not reachable";
export const UNREADABLE = "the app's back end sent a reply that could not be read";
export const LINK_REFUSED = 'only http and https links can be opened';
const RECONNECT_MS = 1000;

interface Transport {
  call(method: string, args: unknown[]): Promise<unknown>;
  shellOp(op: string, args: unknown[]): Promise<unknown>;
  /** Called when the first event or file-drop subscriber registers. */
  listen(): void;
  dispose(): void;
}

interface Sink {
  event(name: string, payload: unknown): void;
  fileDrop(x: number, y: number, paths: unknown): void;
}

function parseJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isStringArray(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((p) => typeof p === 'string');
}

class NativeTransport implements Transport {
  private readonly ready: Promise<NativeHandle>;
  private readonly pending = new Map<
    number,
    { resolve: (value: unknown) => void; reject: (err: Error) => void }
  >();
  private nextId = 1;

  constructor(native: Promise<NativeHandle>, sink: Sink) {
    this.ready = native.then((handle) => {
      const { bridge } = handle;
      bridge.result.connect((id, ok, json) => this.settle(id, ok, json));
      bridge.event.connect((name, payloadJson) => {
        const parsed = parseJson(payloadJson);
        if (parsed.ok) sink.event(name, parsed.value);
      });
      bridge.fileDrop.connect((x, y, pathsJson) => {
        const parsed = parseJson(pathsJson);
        if (parsed.ok) sink.fileDrop(x, y, parsed.value);
      });
      return handle;
    });
    // Calls report a failed start themselves; keep it from surfacing as unhandled meanwhile.
    this.ready.catch(() => undefined);
  }

  call(method: string, args: unknown[]): Promise<unknown> {
    return this.send((b, token, id, json) => b.call(token, id, method, json), args);
  }

  shellOp(op: string, args: unknown[]): Promise<unknown> {
    return this.send((b, token, id, json) => b.shellOp(token, id, op, json), args);
  }

  listen(): void {
    // Signals are connected as soon as the channel is up.
  }

  dispose(): void {}

  private async send(
    invoke: (bridge: NativeBridge, token: string, id: number, argsJson: string) => void,
    args: unknown[],
  ): Promise<unknown> {
    let handle: NativeHandle;
    try {
      handle = await this.ready;
    } catch {
      throw new Error(UNREACHABLE);
    }
    const argsJson = JSON.stringify(args);
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      invoke(handle.bridge, handle.token, id, argsJson);
    });
  }

  private settle(id: number, ok: boolean, json: string): void {
    const waiter = this.pending.get(id);
    if (!waiter) return;
    this.pending.delete(id);
    if (!ok) {
      waiter.reject(new Error(json));
      return;
    }
    if (json === '') {
      waiter.resolve(null);
      return;
    }
    const parsed = parseJson(json);
    if (parsed.ok) waiter.resolve(parsed.value);
    else waiter.reject(new Error(UNREADABLE));
  }
}

class BridgeTransport implements Transport {
  private readonly token: string;
  private readonly abort = new AbortController();
  private listening = false;

  constructor(
    private readonly env: BackendEnv,
    private readonly sink: Sink,
  ) {
    this.token = takeBridgeToken(env);
  }

  call(method: string, args: unknown[]): Promise<unknown> {
    return this.post(`/bridge/call/${encodeURIComponent(method)}`, args);
  }

  shellOp(op: string, args: unknown[]): Promise<unknown> {
    return this.post(`/bridge/shell/${encodeURIComponent(op)}`, args);
  }

  listen(): void {
    if (this.listening) return;
    this.listening = true;
    void this.stream();
  }

  dispose(): void {
    this.abort.abort();
  }

  private async post(path: string, args: unknown[]): Promise<unknown> {
    let response: Response;
    try {
      response = await this.env.fetch(path, {
        method: 'POST',
        headers: {
          Authorization: `Bearer ${this.token}`,
          'Content-Type': 'application/json',
        },
        body: JSON.stringify(args),
        signal: this.abort.signal,
      });
    } catch {
      throw new Error(UNREACHABLE);
    }
    let reply: unknown;
    try {
      reply = await response.json();
    } catch {
      throw new Error(UNREADABLE);
    }
    if (isRecord(reply) && typeof reply.error === 'string') throw new Error(reply.error);
    if (!response.ok || !isRecord(reply)) throw new Error(UNREADABLE);
    return reply.result ?? null;
  }

  private async stream(): Promise<void> {
    const { signal } = this.abort;
    while (!signal.aborted) {
      try {
        const response = await this.env.fetch('/bridge/events', {
          headers: { Authorization: `Bearer ${this.token}`, Accept: 'text/event-stream' },
          cache: 'no-store',
          signal,
        });
        if (response.ok && response.body) {
          await readEventStream(response.body, ({ name, data }) => {
            const parsed = parseJson(data);
            if (!parsed.ok) return;
            if (name === FILE_DROP_EVENT && isRecord(parsed.value)) {
              const { x, y, paths } = parsed.value;
              if (typeof x === 'number' && typeof y === 'number') this.sink.fileDrop(x, y, paths);
            }
            this.sink.event(name, parsed.value);
          });
        }
      } catch {
        // The stream failed; it is opened again below.
      }
      if (signal.aborted) break;
      await this.env.sleep(RECONNECT_MS);
    }
  }
}

/**
 * The bridge token comes in the page's hash (`#token=…`). It is kept in session storage so that
 * a reload still works, and taken out of the visible address.
 */
function takeBridgeToken(env: BackendEnv): string {
  const parts = env.location.hash.replace(/^#/, '').split('&');
  const tokenPart = parts.find((p) => p.startsWith('token='));
  if (tokenPart !== undefined) {
    const raw = tokenPart.slice('token='.length);
    let token = raw;
    try {
      token = decodeURIComponent(raw);
    } catch {
      // Not percent-encoded after all; use it as it stands.
    }
    try {
      env.storage.setItem(BRIDGE_TOKEN_KEY, token);
    } catch {
      // Storage can be unavailable; the token still works for this page.
    }
    const rest = parts.filter((p) => p !== tokenPart && p !== '').join('&');
    const address = env.location.pathname + env.location.search + (rest ? `#${rest}` : '');
    env.history.replaceState(env.history.state, '', address);
    return token;
  }
  try {
    return env.storage.getItem(BRIDGE_TOKEN_KEY) ?? '';
  } catch {
    return '';
  }
}

function allowedLink(url: string): boolean {
  try {
    const { protocol } = new URL(url);
    return protocol === 'http:' || protocol === 'https:';
  } catch {
    return false;
  }
}

/**
 * Events that report a standing state rather than a happening: a screen that subscribes late
 * (the chat connects during sign-in, before its screens mount) is told the latest one at once.
 */
const STATE_EVENTS: ReadonlySet<string> = new Set(['chat:status']);

export function createBackend(env: BackendEnv): Backend {
  const listeners = new Map<string, { cb: EventCallback }[]>();
  const dropListeners: { cb: FileDropCallback }[] = [];
  const latestState = new Map<string, unknown>();

  const sink: Sink = {
    event(name, payload) {
      if (STATE_EVENTS.has(name)) latestState.set(name, payload);
      // A snapshot, so that subscribing or removing from inside a callback is safe.
      for (const entry of [...(listeners.get(name) ?? [])]) {
        try {
          entry.cb(payload);
        } catch (err) {
          console.error(`event handler for "${name}" failed`, err);
        }
      }
    },
    fileDrop(x, y, paths) {
      if (!isStringArray(paths)) return;
      const target = env.elementFromPoint(x, y)?.closest(`[${FILE_DROP_TARGET_ATTR}]`);
      if (!target) return;
      for (const entry of [...dropListeners]) {
        try {
          entry.cb([...paths], target);
        } catch (err) {
          console.error('file drop handler failed', err);
        }
      }
    },
  };

  const kind: TransportKind = env.native ? 'native' : 'bridge';
  const transport: Transport = env.native
    ? new NativeTransport(env.native, sink)
    : new BridgeTransport(env, sink);

  const shellOp = async (op: string, args: unknown[]): Promise<void> => {
    await transport.shellOp(op, args);
  };

  return {
    transportKind: kind,
    call<T>(method: string, ...args: unknown[]): Promise<T> {
      return transport.call(method, args) as Promise<T>;
    },
    on(event, cb) {
      const entry = { cb };
      const list = listeners.get(event) ?? [];
      list.push(entry);
      listeners.set(event, list);
      transport.listen();
      if (latestState.has(event)) {
        const payload = latestState.get(event);
        // Later, as a live event would come, so that the subscriber has finished setting up.
        queueMicrotask(() => {
          if (listeners.get(event)?.includes(entry)) entry.cb(payload);
        });
      }
      return () => {
        const current = listeners.get(event);
        const at = current ? current.indexOf(entry) : -1;
        if (current && at >= 0) current.splice(at, 1);
      };
    },
    shell: {
      setTheme: (theme) => shellOp('setTheme', [theme]),
      openURL: (url) =>
        allowedLink(url) ? shellOp('openURL', [url]) : Promise.reject(new Error(LINK_REFUSED)),
      ping: () => shellOp('ping', []),
      onFileDrop(cb) {
        const entry = { cb };
        dropListeners.push(entry);
        transport.listen();
        return () => {
          const at = dropListeners.indexOf(entry);
          if (at >= 0) dropListeners.splice(at, 1);
        };
      },
    },
    dispose: () => transport.dispose(),
  };
}

function browserEnv(): BackendEnv {
  return {
    native: window.__qrvNative,
    fetch: (input, init) => window.fetch(input, init),
    location: window.location,
    history: window.history,
    // Looked up on use: reading `sessionStorage` itself can throw where storage is blocked.
    storage: {
      getItem: (key) => window.sessionStorage.getItem(key),
      setItem: (key, value) => window.sessionStorage.setItem(key, value),
    },
    elementFromPoint: (x, y) => document.elementFromPoint(x, y),
    sleep: (ms) => new Promise((resolve) => window.setTimeout(resolve, ms)),
  };
}

let instance: Backend | undefined;

/** The page's back end, set up on first use. */
function backend(): Backend {
  instance ??= createBackend(browserEnv());
  return instance;
}

/** Runs a back-end method. Rejects with the back end's error text. */
export function call<T = unknown>(method: string, ...args: unknown[]): Promise<T> {
  return backend().call<T>(method, ...args);
}

/** Subscribes to a back-end event; returns a function that removes the subscription. */
export function on(event: string, cb: EventCallback): () => void {
  return backend().on(event, cb);
}

export function transportKind(): TransportKind {
  return backend().transportKind;
}

export const shell: Shell = {
  setTheme: (theme) => backend().shell.setTheme(theme),
  openURL: (url) => backend().shell.openURL(url),
  ping: () => backend().shell.ping(),
  onFileDrop: (cb) => backend().shell.onFileDrop(cb),
};
