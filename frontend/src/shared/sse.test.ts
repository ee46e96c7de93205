import { describe, expect, it } from 'vitest';
import { SseParser, readEventStream, type SseEvent } from './sse';

function parseChunks(chunks: string[]): SseEvent[] {
  const parser = new SseParser();
  return chunks.flatMap((chunk) => parser.push(chunk));
}

describe('SseParser', () => {
  const cases: { name: string; chunks: string[]; events: SseEvent[] }[] = [
    {
      name: 'one event in one chunk',
      chunks: ['event: app:ready\ndata: {"a":1}\n\n'],
      events: [{ name: 'app:ready', data: '{"a":1}' }],
    },
    {
      name: 'split inside the field name and inside the data',
      chunks: ['ev', 'ent: x\nda', 'ta: [1,', '2]\n', '\n'],
      events: [{ name: 'x', data: '[1,2]' }],
    },
    {
      name: 'CRLF split between CR and LF',
      chunks: ['event: x\r', '\ndata: 1\r', '\n\r', '\n'],
      events: [{ name: 'x', data: '1' }],
    },
    {
      name: 'lone CR line endings',
      chunks: ['event: x\rdata: 1\r\r'],
      events: [{ name: 'x', data: '1' }],
    },
    {
      name: 'keep-alive comments between and inside events',
      chunks: [': ping\n\n', 'event: x\n: still here\ndata: 1\n\n', ':\n\n'],
      events: [{ name: 'x', data: '1' }],
    },
    {
      name: 'several data lines join with newlines',
      chunks: ['event: x\ndata: a\ndata:b\ndata\n\n'],
      events: [{ name: 'x', data: 'a\nb\n' }],
    },
    {
      name: 'only one leading space is dropped from a value',
      chunks: ['event: x\ndata:   1\n\n'],
      events: [{ name: 'x', data: '  1' }],
    },
    {
      name: 'an event without a name is a message; the name does not carry over',
      chunks: ['event: a\ndata: 1\n\ndata: 2\n\n'],
      events: [
        { name: 'a', data: '1' },
        { name: 'message', data: '2' },
      ],
    },
    {
      name: 'an event without data is dropped and its name forgotten',
      chunks: ['event: a\n\ndata: 2\n\n'],
      events: [{ name: 'message', data: '2' }],
    },
    {
      name: 'several events in one chunk keep their order',
      chunks: ['event: a\ndata: 1\n\nevent: b\ndata: 2\n\nevent: c\ndata: 3\n\n'],
      events: [
        { name: 'a', data: '1' },
        { name: 'b', data: '2' },
        { name: 'c', data: '3' },
      ],
    },
    {
      name: 'an unfinished event is held back',
      chunks: ['event: a\ndata: 1\n\nevent: b\ndata: 2\n'],
      events: [{ name: 'a', data: '1' }],
    },
    {
      name: 'empty chunks change nothing, even right after a CR',
      chunks: ['event: x\r', '', '\ndata: 1\n', '', '\n'],
      events: [{ name: 'x', data: '1' }],
    },
  ];

  it.each(cases)('$name', ({ chunks, events }) => {
    expect(parseChunks(chunks)).toEqual(events);
  });

  it('gives the same events wherever a stream is cut in two', () => {
    const stream = ': hi\r\nevent: a\r\ndata: {"x":"é"}\r\n\r\nevent: b\ndata: 1\ndata: 2\n\n';
    const whole = parseChunks([stream]);
    expect(whole).toEqual([
      { name: 'a', data: '{"x":"é"}' },
      { name: 'b', data: '1\n2' },
    ]);
    for (let cut = 0; cut <= stream.length; cut++) {
      expect(parseChunks([stream.slice(0, cut), stream.slice(cut)]), `cut at ${cut}`).toEqual(
        whole,
      );
    }
  });
});

describe('readEventStream', () => {
  it('decodes UTF-8 split across byte chunks and stops at the end of the stream', async () => {
    const bytes = new TextEncoder().encode('event: n\ndata: "Zoë ✓"\n\nevent: cut\ndata: 1');
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        // One byte at a time splits every multi-byte character.
        for (const byte of bytes) controller.enqueue(new Uint8Array([byte]));
        controller.close();
      },
    });
    const events: SseEvent[] = [];
    await readEventStream(body, (e) => events.push(e));
    expect(events).toEqual([{ name: 'n', data: '"Zoë ✓"' }]);
  });
});
