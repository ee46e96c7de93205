import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  BRIDGE_TOKEN_KEY,
  LINK_REFUSED,
  UNREACHABLE,
  UNREADABLE,
  createBackend,
  type Backend,
  type BackendEnv,
} from './backend';
import type { NativeHandle, NativeSignal } from './native';

// ---- fakes -------------------------------------------------------------------------------------

function fakeSignal<Args extends unknown[]>() {
  const callbacks: ((...args: Args) => void)[] = [];
  const signal: NativeSignal<Args> & { emit(...args: Args): void } = {
    connect: (cb) => void callbacks.push(cb),
    disconnect: (cb) => void callbacks.splice(callbacks.indexOf(cb), 1),
    emit: (...args) => callbacks.forEach((cb) => cb(...args)),
  };
  return signal;
}

interface Sent {
  kind: 'call' | 'shellOp';
  token: string;
  id: number;
  name: string;
  args: unknown;
}

function fakeNative() {
  const sent: Sent[] = [];
  const record = (kind: Sent['kind']) => (token: string, id: number, name: string, json: string) =>
    void sent.push({ kind, token, id, name, args: JSON.parse(json) });
  const bridge = {
    call: record('call'),
    shellOp: record('shellOp'),
    result: fakeSignal<[number, boolean, string]>(),
    event: fakeSignal<[string, string]>(),
    fileDrop: fakeSignal<[number, number, string]>(),
  };
  const handle: NativeHandle = { bridge, token: 'native-token' };
  return { bridge, sent, handle };
}

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => void data.set(key, value),
  };
}

function jsonReply(status: number, body: string): Response {
  return new Response(body, { status, headers: { 'Content-Type': 'application/json' } });
}

/** An event-stream response; `close()` ends the stream. */
function eventStream() {
  const encoder = new TextEncoder();
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
  return {
    response: new Response(body, { headers: { 'Content-Type': 'text/event-stream' } }),
    send: (text: string) => controller.enqueue(encoder.encode(text)),
    close: () => controller.close(),
  };
}

function makeEnv(over: Partial<BackendEnv> = {}): BackendEnv {
  return {
    native: undefined,
    fetch: vi.fn<typeof fetch>(async () => jsonReply(200, '{"result":null}')),
    location: { hash: '#token=bridge-token', pathname: '/', search: '' },
    history: { state: null, replaceState: vi.fn() },
    storage: memoryStorage(),
    elementFromPoint: () => null,
    sleep: () => new Promise<void>(() => undefined),
    ...over,
  };
}

function requestOf(fetchMock: typeof fetch, index = 0) {
  const [url, init] = vi.mocked(fetchMock).mock.calls[index]!;
  return {
    url: String(url),
    method: init?.method,
    headers: new Headers(init?.headers),
    body: typeof init?.body === 'string' ? (JSON.parse(init.body) as unknown) : undefined,
  };
}

const backends: Backend[] = [];
function track(backend: Backend): Backend {
  backends.push(backend);
  return backend;
}

afterEach(() => {
  backends.splice(0).forEach((b) => b.dispose());
});

// ---- calls -------------------------------------------------------------------------------------

describe('calls over the bridge', () => {
  const cases: { name: string; reply: () => Response; result?: unknown; error?: string }[] = [
    {
      name: 'a result',
      reply: () => jsonReply(200, '{"result":{"display":"v0.5.81"}}'),
      result: { display: 'v0.5.81' },
    },
    { name: 'a null result', reply: () => jsonReply(200, '{"result":null}'), result: null },
    { name: 'no result at all', reply: () => jsonReply(200, '{}'), result: null },
    { name: 'a false result', reply: () => jsonReply(200, '{"result":false}'), result: false },
    {
      name: "the method's error",
      reply: () => jsonReply(200, '{"error":"the case file is locked"}'),
      error: 'the case file is locked',
    },
    {
      name: 'an unknown method',
      reply: () => jsonReply(404, '{"error":"unknown method"}'),
      error: 'unknown method',
    },
    {
      name: 'a refused token',
      reply: () => jsonReply(401, '{"error":"wrong token"}'),
      error: 'wrong token',
    },
    {
      name: 'a bad request',
      reply: () => jsonReply(400, '{"error":"arguments must be an array"}'),
      error: 'arguments must be an array',
    },
    {
      name: 'a reply that is not JSON',
      reply: () => jsonReply(502, '<h1>bad</h1>'),
      error: UNREADABLE,
    },
    { name: 'a failure without error text', reply: () => jsonReply(500, '{}'), error: UNREADABLE },
    {
      name: 'a JSON reply of the wrong shape',
      reply: () => jsonReply(200, '[1]'),
      error: UNREADABLE,
    },
  ];

  it.each(cases)('settles on $name', async ({ reply, result, error }) => {
    const env = makeEnv({ fetch: vi.fn<typeof fetch>(async () => reply()) });
    const pending = track(createBackend(env)).call('GetAppVersion');
    if (error === undefined) await expect(pending).resolves.toEqual(result);
    else await expect(pending).rejects.toThrow(new Error(error));
  });

  it('rejects plainly when the back end cannot be reached', async () => {
    const env = makeEnv({
      fetch: vi.fn<typeof fetch>(async () => {
        throw new TypeError('Failed to fetch');
      }),
    });
    await expect(track(createBackend(env)).call('Platform')).rejects.toThrow(
      new Error(UNREACHABLE),
    );
  });

  it('posts the arguments as a JSON array with the bearer token', async () => {
    const env = makeEnv();
    const backend = track(createBackend(env));
    expect(backend.transportKind).toBe('bridge');
    await backend.call('SaveNote', 'case 7', { pinned: true }, null);
    await backend.call('Platform');
    expect(requestOf(env.fetch, 0)).toEqual({
      url: '/bridge/call/SaveNote',
      method: 'POST',
      headers: new Headers({
        Authorization: 'Bearer bridge-token',
        'Content-Type': 'application/json',
      }),
      body: ['case 7', { pinned: true }, null],
    });
    expect(requestOf(env.fetch, 1).body).toEqual([]);
  });

  const tokenCases = [
    {
      name: 'takes the token from the hash and keeps the rest of the hash',
      hash: '#bench&token=abc%20d',
      stored: {},
      token: 'abc d',
      address: '/app?x=1#bench',
    },
    {
      name: 'drops an emptied hash',
      hash: '#token=abc',
      stored: {},
      token: 'abc',
      address: '/app?x=1',
    },
    {
      name: 'falls back to the stored token after a reload',
      hash: '',
      stored: { [BRIDGE_TOKEN_KEY]: 'kept' },
      token: 'kept',
      address: null,
    },
  ];

  it.each(tokenCases)('$name', async ({ hash, stored, token, address }) => {
    const storage = memoryStorage(stored);
    const env = makeEnv({ location: { hash, pathname: '/app', search: '?x=1' }, storage });
    await track(createBackend(env)).call('Platform');
    expect(requestOf(env.fetch).headers.get('Authorization')).toBe(`Bearer ${token}`);
    expect(storage.data.get(BRIDGE_TOKEN_KEY)).toBe(token);
    if (address === null) expect(env.history.replaceState).not.toHaveBeenCalled();
    else expect(env.history.replaceState).toHaveBeenCalledWith(null, '', address);
  });
});

describe('calls over the native bridge', () => {
  const cases: { name: string; ok: boolean; json: string; result?: unknown; error?: string }[] = [
    { name: 'a result', ok: true, json: '{"display":"v0.5.81"}', result: { display: 'v0.5.81' } },
    { name: 'no result', ok: true, json: 'null', result: null },
    { name: 'an error text', ok: false, json: 'no such case: 12', error: 'no such case: 12' },
    {
      name: 'an error text that looks like JSON',
      ok: false,
      json: '{"error":"x"}',
      error: '{"error":"x"}',
    },
    { name: 'an unreadable result', ok: true, json: '{oops', error: UNREADABLE },
  ];

  it.each(cases)('settles on $name', async ({ ok, json, result, error }) => {
    const { bridge, sent, handle } = fakeNative();
    const pending = track(createBackend(makeEnv({ native: Promise.resolve(handle) }))).call('X');
    await vi.waitFor(() => expect(sent).toHaveLength(1));
    bridge.result.emit(sent[0]!.id, ok, json);
    if (error === undefined) await expect(pending).resolves.toEqual(result);
    else await expect(pending).rejects.toThrow(new Error(error));
  });

  it('sends token, a fresh id and the JSON arguments, and matches replies by id', async () => {
    const { bridge, sent, handle } = fakeNative();
    const backend = track(createBackend(makeEnv({ native: Promise.resolve(handle) })));
    expect(backend.transportKind).toBe('native');
    const first = backend.call('GetCase', 7);
    const second = backend.call('Platform');
    await vi.waitFor(() => expect(sent).toHaveLength(2));
    expect(sent.map(({ kind, token, name, args }) => ({ kind, token, name, args }))).toEqual([
      { kind: 'call', token: 'native-token', name: 'GetCase', args: [7] },
      { kind: 'call', token: 'native-token', name: 'Platform', args: [] },
    ]);
    const [a, b] = sent.map((s) => s.id);
    expect(a).not.toBe(b);
    bridge.result.emit(9999, true, '"stray"');
    bridge.result.emit(b!, true, '"linux"');
    bridge.result.emit(a!, true, '{"id":7}');
    await expect(first).resolves.toEqual({ id: 7 });
    await expect(second).resolves.toBe('linux');
  });

  it('rejects calls plainly when the channel never comes up', async () => {
    const native = Promise.reject(new Error('qt.webChannelTransport is undefined'));
    const backend = track(createBackend(makeEnv({ native })));
    await expect(backend.call('Platform')).rejects.toThrow(new Error(UNREACHABLE));
  });
});

// ---- shell operations --------------------------------------------------------------------------

describe('shell operations', () => {
  const ops: { run: (b: Backend) => Promise<void>; op: string; args: unknown[] }[] = [
    { run: (b) => b.shell.setTheme('dark'), op: 'setTheme', args: ['dark'] },
    {
      run: (b) => b.shell.openURL('https://example.com/a?b=1'),
      op: 'openURL',
      args: ['https://example.com/a?b=1'],
    },
    {
      run: (b) => b.shell.openURL('http://localhost/x'),
      op: 'openURL',
      args: ['http://localhost/x'],
    },
    { run: (b) => b.shell.ping(), op: 'ping', args: [] },
  ];

  it.each(ops)('bridge: $op $args', async ({ run, op, args }) => {
    const env = makeEnv();
    await run(track(createBackend(env)));
    expect(requestOf(env.fetch)).toMatchObject({
      url: `/bridge/shell/${op}`,
      method: 'POST',
      body: args,
    });
  });

  it.each(ops)('native: $op $args', async ({ run, op, args }) => {
    const { bridge, sent, handle } = fakeNative();
    const done = run(track(createBackend(makeEnv({ native: Promise.resolve(handle) }))));
    await vi.waitFor(() => expect(sent).toHaveLength(1));
    expect(sent[0]).toMatchObject({ kind: 'shellOp', token: 'native-token', name: op, args });
    bridge.result.emit(sent[0]!.id, true, 'null');
    await expect(done).resolves.toBeUndefined();
  });

  it('passes on a refused shell operation', async () => {
    const env = makeEnv({
      fetch: vi.fn<typeof fetch>(async () => jsonReply(200, '{"error":"no browser found"}')),
    });
    await expect(track(createBackend(env)).shell.openURL('https://x.test')).rejects.toThrow(
      new Error('no browser found'),
    );
  });

  it.each([
    'javascript:alert(1)',
    'JavaScript:alert(1)',
    'file:///etc/passwd',
    'data:text/html,<b>hi</b>',
    'ftp://example.com/file',
    '/relative/path',
    '',
  ])('openURL refuses %j without asking the back end', async (url) => {
    const env = makeEnv();
    const { sent, handle } = fakeNative();
    const bridged = track(createBackend(env));
    const native = track(createBackend(makeEnv({ native: Promise.resolve(handle) })));
    for (const backend of [bridged, native]) {
      await expect(backend.shell.openURL(url)).rejects.toThrow(new Error(LINK_REFUSED));
    }
    expect(env.fetch).not.toHaveBeenCalled();
    expect(sent).toEqual([]);
  });
});

// ---- events ------------------------------------------------------------------------------------

describe('events', () => {
  it('reaches every subscriber of a name in emission order until removed', async () => {
    const { bridge, handle } = fakeNative();
    const backend = track(createBackend(makeEnv({ native: Promise.resolve(handle) })));
    const seen: string[] = [];
    const subscribe = (name: string, tag: string) =>
      backend.on(name, (p) => seen.push(`${tag}:${JSON.stringify(p)}`));
    subscribe('case:updated', 'a');
    const removeB = subscribe('case:updated', 'b');
    subscribe('case:updated', 'c');
    subscribe('other', 'other');
    await handle;
    await Promise.resolve();

    bridge.event.emit('case:updated', '{"id":1}');
    bridge.event.emit('other', 'null');
    removeB();
    removeB();
    bridge.event.emit('case:updated', '[2]');

    expect(seen).toEqual([
      'a:{"id":1}',
      'b:{"id":1}',
      'c:{"id":1}',
      'other:null',
      'a:[2]',
      'c:[2]',
    ]);
  });

  it('tells a late subscriber the latest chat connection state, and only that kind of event', async () => {
    const { bridge, handle } = fakeNative();
    const backend = track(createBackend(makeEnv({ native: Promise.resolve(handle) })));
    backend.on('session:expired', () => undefined); // the page listens from boot
    await handle;
    await Promise.resolve();
    bridge.event.emit('chat:status', '{"connected":false}');
    bridge.event.emit('chat:status', '{"connected":true}');
    bridge.event.emit('chat:message', '{"msgId":"m1"}');

    const seen: unknown[] = [];
    const removed: unknown[] = [];
    backend.on('chat:status', (p) => seen.push(p));
    backend.on('chat:message', (p) => seen.push(p));
    backend.on('chat:status', (p) => removed.push(p))();
    expect(seen).toEqual([]); // not inside the subscribing call
    await Promise.resolve();
    expect(seen).toEqual([{ connected: true }]);
    expect(removed).toEqual([]);
  });

  it('keeps delivering to the others when one subscriber throws', async () => {
    const { bridge, handle } = fakeNative();
    const backend = track(createBackend(makeEnv({ native: Promise.resolve(handle) })));
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const seen: unknown[] = [];
    backend.on('x', () => {
      throw new Error('boom');
    });
    backend.on('x', (p) => seen.push(p));
    await handle;
    await Promise.resolve();
    bridge.event.emit('x', '1');
    expect(seen).toEqual([1]);
    expect(errors).toHaveBeenCalledOnce();
  });

  it('opens the bridge event stream only for the first subscriber', async () => {
    const stream = eventStream();
    const env = makeEnv({
      fetch: vi.fn<typeof fetch>(async (url) =>
        url === '/bridge/events' ? stream.response : jsonReply(200, '{"result":"linux"}'),
      ),
    });
    const backend = track(createBackend(env));
    await backend.call('Platform');
    expect(env.fetch).toHaveBeenCalledTimes(1);

    const seen: unknown[] = [];
    backend.on('a', (p) => seen.push(p));
    backend.on('b', (p) => seen.push(p));
    stream.send(': keep-alive\n\nevent: a\ndata: {"n"');
    stream.send(':1}\n\nevent: b\ndata: "two"\n\n');
    await vi.waitFor(() => expect(seen).toEqual([{ n: 1 }, 'two']));

    const eventRequests = vi
      .mocked(env.fetch)
      .mock.calls.filter(([url]) => url === '/bridge/events');
    expect(eventRequests).toHaveLength(1);
    expect(new Headers(eventRequests[0]![1]?.headers).get('Authorization')).toBe(
      'Bearer bridge-token',
    );
  });

  it('reconnects the bridge event stream a second after it fails or ends', async () => {
    const ended = eventStream();
    const open = eventStream();
    const replies: (() => Promise<Response>)[] = [
      async () => {
        throw new TypeError('Failed to fetch');
      },
      async () => ended.response,
      async () => open.response,
    ];
    const sleeps: number[] = [];
    const env = makeEnv({
      fetch: vi.fn<typeof fetch>(() => replies.shift()!()),
      sleep: async (ms) => void sleeps.push(ms),
    });
    const seen: unknown[] = [];
    track(createBackend(env)).on('tick', (p) => seen.push(p));

    await vi.waitFor(() => expect(env.fetch).toHaveBeenCalledTimes(2));
    ended.send('event: tick\ndata: 1\n\n');
    ended.close();
    await vi.waitFor(() => expect(env.fetch).toHaveBeenCalledTimes(3));
    open.send('event: tick\ndata: 2\n\n');
    await vi.waitFor(() => expect(seen).toEqual([1, 2]));
    expect(sleeps).toEqual([1000, 1000]);
  });
});

// ---- file drops --------------------------------------------------------------------------------

describe('file drops', () => {
  beforeEach(() => {
    document.body.innerHTML = `
      <div id="zone" data-file-drop-target><p id="inside">Drop here</p></div>
      <div id="elsewhere"></div>`;
  });
  const byPoint: Record<number, string> = { 1: 'inside', 2: 'zone', 3: 'elsewhere' };
  const elementFromPoint = (x: number) => document.getElementById(byPoint[x] ?? '') ?? null;

  const cases: { name: string; x: number; pathsJson: string; target: string | null }[] = [
    { name: 'on a child of a target', x: 1, pathsJson: '["/home/a/brief.pdf"]', target: 'zone' },
    { name: 'on the target itself', x: 2, pathsJson: '["/a", "/b c"]', target: 'zone' },
    { name: 'outside any target', x: 3, pathsJson: '["/a"]', target: null },
    { name: 'on no element', x: 9, pathsJson: '["/a"]', target: null },
    { name: 'with malformed paths', x: 2, pathsJson: '[1, 2]', target: null },
  ];

  it.each(cases)('native drop $name', async ({ x, pathsJson, target }) => {
    const { bridge, handle } = fakeNative();
    const backend = track(
      createBackend(makeEnv({ native: Promise.resolve(handle), elementFromPoint })),
    );
    const drops: { paths: string[]; target: string }[] = [];
    backend.shell.onFileDrop((paths, el) => drops.push({ paths, target: el.id }));
    await handle;
    await Promise.resolve();
    bridge.fileDrop.emit(x, 40, pathsJson);
    expect(drops).toEqual(
      target === null ? [] : [{ paths: JSON.parse(pathsJson) as string[], target }],
    );
  });

  it('arrives over the bridge as a shell:file-drop event', async () => {
    const stream = eventStream();
    const env = makeEnv({
      fetch: vi.fn<typeof fetch>(async () => stream.response),
      elementFromPoint,
    });
    const backend = track(createBackend(env));
    const drops: { paths: string[]; target: string }[] = [];
    const remove = backend.shell.onFileDrop((paths, el) => drops.push({ paths, target: el.id }));
    stream.send('event: shell:file-drop\ndata: {"x":3,"y":5,"paths":["/x"]}\n\n');
    stream.send('event: shell:file-drop\ndata: {"x":1,"y":5,"paths":["/tmp/a.pdf"]}\n\n');
    await vi.waitFor(() => expect(drops).toEqual([{ paths: ['/tmp/a.pdf'], target: 'zone' }]));

    remove();
    stream.send('event: shell:file-drop\ndata: {"x":2,"y":5,"paths":["/late"]}\n\n');
    const marker = new Promise<void>((resolve) => backend.on('done', () => resolve()));
    stream.send('event: done\ndata: null\n\n');
    await marker;
    expect(drops).toHaveLength(1);
  });
});

// ---- the page-wide functions -------------------------------------------------------------------

describe('page-wide functions', () => {
  afterEach(() => {
    delete window.__qrvNative;
    vi.unstubAllGlobals();
  });

  it('use the shell bridge when the shell provided one', async () => {
    const { bridge, sent, handle } = fakeNative();
    window.__qrvNative = Promise.resolve(handle);
    vi.resetModules();
    const page = await import('./backend');
    expect(page.transportKind()).toBe('native');
    const version = page.call('GetAppVersion');
    await vi.waitFor(() => expect(sent).toHaveLength(1));
    bridge.result.emit(sent[0]!.id, true, '{"display":"v0.5.81"}');
    await expect(version).resolves.toEqual({ display: 'v0.5.81' });
  });

  it('use loopback HTTP otherwise, taking the token out of the address', async () => {
    window.history.replaceState(null, '', '/#token=page-token');
    const fetchMock = vi.fn<typeof fetch>(async () => jsonReply(200, '{"result":"linux"}'));
    vi.stubGlobal('fetch', fetchMock);
    vi.resetModules();
    const page = await import('./backend');
    await expect(page.call('Platform')).resolves.toBe('linux');
    expect(page.transportKind()).toBe('bridge');
    expect(requestOf(fetchMock).headers.get('Authorization')).toBe('Bearer page-token');
    expect(window.location.hash).toBe('');
    expect(sessionStorage.getItem(BRIDGE_TOKEN_KEY)).toBe('page-token');
  });
});
