// Release notes come from the update feed: outside text. They are read as a small subset of
// Markdown into a tree that the page renders as elements, so nothing in them is ever HTML.

export type Inline =
  | { kind: 'text'; text: string }
  | { kind: 'link'; href: string; children: Inline[] }
  | { kind: 'strong'; children: Inline[] }
  | { kind: 'em'; children: Inline[] }
  | { kind: 'code'; text: string };

export type NoteBlock =
  | { kind: 'heading'; content: Inline[] }
  | { kind: 'paragraph'; content: Inline[] }
  | { kind: 'list'; items: Inline[][] };

const LINK = /\[([^\]]+)\]\(([^\s)]+)\)/y;
const WEB_URL = /^https?:\/\//i;
const BEFORE_EMPHASIS = /[\s(]/;
const AFTER_EMPHASIS = /[\s).,;:!?]/;

/** Only web addresses become links; anything else (javascript:, file:, data:) stays text. */
function webLink(url: string): string | null {
  if (!WEB_URL.test(url)) return null;
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

interface Found {
  node: Inline;
  end: number;
}

/**
 * The marks that may start at `at`, first match wins: a link, bold, code, emphasis. `line` is the
 * whole line, so that emphasis looks at the real characters around its underscores.
 */
function markAt(line: string, at: number, to: number, links: boolean): Found | null {
  const c = line[at];
  if (c === '[' && links) {
    LINK.lastIndex = at;
    const m = LINK.exec(line.slice(0, to));
    const href = m ? webLink(m[2] ?? '') : null;
    if (m && href !== null) {
      const textEnd = at + 1 + (m[1] ?? '').length;
      return {
        node: { kind: 'link', href, children: parseRange(line, at + 1, textEnd, false) },
        end: at + m[0].length,
      };
    }
  }
  if (c === '*' && line[at + 1] === '*') {
    const close = line.indexOf('**', at + 3);
    if (close >= 0 && close + 2 <= to) {
      return {
        node: { kind: 'strong', children: parseRange(line, at + 2, close, links) },
        end: close + 2,
      };
    }
  }
  if (c === '`') {
    const close = line.indexOf('`', at + 1);
    if (close > at + 1 && close < to) {
      return { node: { kind: 'code', text: line.slice(at + 1, close) }, end: close + 1 };
    }
  }
  if (c === '_' && (at === 0 || BEFORE_EMPHASIS.test(line[at - 1] ?? ''))) {
    const close = line.indexOf('_', at + 1);
    const after = line[close + 1];
    if (close > at + 1 && close < to && (after === undefined || AFTER_EMPHASIS.test(after))) {
      return {
        node: { kind: 'em', children: parseRange(line, at + 1, close, links) },
        end: close + 1,
      };
    }
  }
  return null;
}

function parseRange(line: string, from: number, to: number, links: boolean): Inline[] {
  const out: Inline[] = [];
  let plain = '';
  let at = from;
  while (at < to) {
    const found = markAt(line, at, to, links);
    if (found) {
      if (plain) out.push({ kind: 'text', text: plain });
      plain = '';
      out.push(found.node);
      at = found.end;
    } else {
      plain += line[at];
      at += 1;
    }
  }
  if (plain) out.push({ kind: 'text', text: plain });
  return out;
}

/** One line's text with its links, bold, code and emphasis. */
export function parseInline(line: string): Inline[] {
  return parseRange(line, 0, line.length, true);
}

function afterMarker(line: string, markers: readonly string[]): string | null {
  const marker = markers.find((m) => line.startsWith(m));
  return marker === undefined ? null : line.slice(marker.length);
}

/**
 * The notes as blocks: the release's own title (the first "# " line) and "_Channel:" lines are
 * left out; "## ", "### " and later "# " lines are sub-headings; "- " and "* " lines are list
 * items (a blank or any other line ends the list); every other line is a paragraph.
 */
export function parseReleaseNotes(notes: string): NoteBlock[] {
  const lines = notes
    .replace(/\r\n/g, '\n')
    .split('\n')
    .map((l) => l.trim());
  const titleAt = lines.findIndex((l) => l.startsWith('# '));
  const blocks: NoteBlock[] = [];
  let list: Inline[][] | null = null;

  for (const [index, line] of lines.entries()) {
    const item = afterMarker(line, ['- ', '* ']);
    if (item !== null) {
      if (!list) {
        list = [];
        blocks.push({ kind: 'list', items: list });
      }
      list.push(parseInline(item));
      continue;
    }
    list = null;
    if (line === '' || index === titleAt || line.startsWith('_Channel:')) continue;
    const heading = afterMarker(line, ['## ', '### ', '# ']);
    if (heading !== null) blocks.push({ kind: 'heading', content: parseInline(heading) });
    else blocks.push({ kind: 'paragraph', content: parseInline(line) });
  }
  return blocks;
}
