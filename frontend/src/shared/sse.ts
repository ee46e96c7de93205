// Incremental reader for `text/event-stream` bodies (Server-Sent Events).

export interface SseEvent {
  /** The `event:` field, or "message" when the event named none. */
  name: string;
  /** The `data:` lines joined with "\n". */
  data: string;
}

/**
 * Turns decoded text, split into chunks anywhere (even between "\r" and "\n"), into complete
 * events. Comment lines (starting with ":") are skipped, and an event without any `data:` line is
 * not delivered. Text after the last blank line waits for the next chunk.
 */
export class SseParser {
  private buffer = '';
  private afterCR = false;
  private name = '';
  private data: string[] = [];

  push(chunk: string): SseEvent[] {
    let text = chunk;
    if (this.afterCR && text.length > 0) {
      // A "\r" ended the previous chunk; a "\n" right after it belongs to the same line break.
      if (text.startsWith('\n')) text = text.slice(1);
      this.afterCR = false;
    }
    this.buffer += text;

    const events: SseEvent[] = [];
    let start = 0;
    for (;;) {
      const lf = this.buffer.indexOf('\n', start);
      const cr = this.buffer.indexOf('\r', start);
      const end = cr >= 0 && (lf < 0 || cr < lf) ? cr : lf;
      if (end < 0) break;
      const line = this.buffer.slice(start, end);
      if (this.buffer[end] === '\r') {
        if (end + 1 === this.buffer.length) {
          this.afterCR = true;
          start = end + 1;
        } else {
          start = this.buffer[end + 1] === '\n' ? end + 2 : end + 1;
        }
      } else {
        start = end + 1;
      }
      this.takeLine(line, events);
    }
    this.buffer = this.buffer.slice(start);
    return events;
  }

  private takeLine(line: string, events: SseEvent[]): void {
    if (line === '') {
      if (this.data.length > 0) {
        events.push({ name: this.name || 'message', data: this.data.join('\n') });
      }
      this.name = '';
      this.data = [];
      return;
    }
    if (line.startsWith(':')) return;
    const colon = line.indexOf(':');
    const field = colon < 0 ? line : line.slice(0, colon);
    let value = colon < 0 ? '' : line.slice(colon + 1);
    if (value.startsWith(' ')) value = value.slice(1);
    if (field === 'event') this.name = value;
    else if (field === 'data') this.data.push(value);
  }
}

/**
 * Reads an event-stream body to its end, handing each complete event to `onEvent`.
 * Resolves when the stream ends; rejects when reading fails (for instance when aborted).
 */
export async function readEventStream(
  body: ReadableStream<Uint8Array>,
  onEvent: (event: SseEvent) => void,
): Promise<void> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  const parser = new SseParser();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      for (const event of parser.push(decoder.decode(value, { stream: true }))) onEvent(event);
    }
  } finally {
    reader.releaseLock();
  }
}
