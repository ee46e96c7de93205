import { describe, expect, it } from 'vitest';
import { readMessage, type ChatMessage } from './api';
import { outgoing } from './Composer';
import { forwarded } from './ForwardDialog';
import {
  GIF_MARK,
  chatAvatarBackground,
  chatInitials,
  dayLabel,
  endsRun,
  fileKind,
  formatSize,
  linkify,
  listPreview,
  livePreview,
  loadableMedia,
  newMessagesIndex,
  searchPeople,
  stickerBody,
  type Contact,
} from './messages';
import { cleanHtml } from './sanitize';

const msg = (over: Partial<ChatMessage> & { msgId?: string }): ChatMessage => {
  const m = readMessage({ msgId: 'm', from: 'a', to: 'b', body: '', createdAt: '', ...over });
  if (!m) throw new Error('bad fixture');
  return m;
};

describe('previews', () => {
  const file = { key: 'k', name: 'ticket.pdf', size: 10, type: 'application/pdf', url: '' };
  it.each([
    ['animated picture', { body: `${GIF_MARK}https://x.test/a.gif` }, 'GIF', 'GIF'],
    ['sticker', { body: stickerBody('🎉') }, 'Sticker 🎉', 'Sticker'],
    ['rich text', { body: '<p>Hi <b>there</b></p>', format: 'html' }, 'Hi there', 'Hi there'],
    ['plain text keeps tags as text', { body: 'a <b> b' }, 'a <b> b', 'a <b> b'],
    ['album', { groupTitle: 'Scans', attachments: [file, file] }, '📎 Scans', '📎 Scans'],
    ['several files', { attachments: [file, file] }, '📎 2 files', '📎 2 files'],
    ['one file in a list', { attachments: [file] }, '📎 ticket.pdf', '📎 1 files'],
    ['single file', { attachmentName: 'x.png', attachmentKey: 'k' }, '📎 x.png', '📎 x.png'],
    ['nothing', {}, '', ''],
  ])('%s', (_name, over, list, live) => {
    const m = msg(over);
    expect(listPreview(m)).toBe(list);
    expect(livePreview(m)).toBe(live);
  });
});

describe('cleaning chat HTML', () => {
  it.each([
    ['<p>hi<script>alert(1)</script></p>', '<p>hialert(1)</p>'],
    ['<b onclick="x()">bold</b>', '<b>bold</b>'],
    ['<img src=x onerror=alert(1)>after', 'after'],
    ['<a href="javascript:alert(1)">x</a>', '<a target="_blank" rel="noopener noreferrer">x</a>'],
    [
      '<a href="https://ok.test/p?q=1" title="t">ok</a>',
      '<a href="https://ok.test/p?q=1" target="_blank" rel="noopener noreferrer">ok</a>',
    ],
    ['<span href="https://x.test" style="color:red">s</span>', '<span>s</span>'],
    ['<h1>Title</h1><ul><li>one</li></ul>', 'Title<ul><li>one</li></ul>'],
    ['<svg><a href="https://x.test">in svg</a></svg>', ''],
  ])('%s', (input, output) => {
    expect(cleanHtml(input)).toBe(output);
  });
});

describe('what a typed message sends', () => {
  const rich = msg({
    msgId: 'q1',
    from: 'peer',
    format: 'html',
    body: `<p><b>${'word '.repeat(40)}</b></p>`,
  });
  it.each([
    ['plain text', 'hello', 'hello', null, { body: 'hello', options: null }],
    ['only blanks', '<br>', '  ', null, null],
    [
      'bold text is rich',
      'say <b>this</b><script>x</script>',
      'say this',
      null,
      { body: 'say <b>this</b>x', options: { format: 'html' } },
    ],
    [
      'a reply quotes the text of a rich message, cut to 120 characters',
      'ok',
      'ok',
      rich,
      {
        body: 'ok',
        options: {
          format: '',
          replyToMsgId: 'q1',
          replyToFrom: 'peer',
          replyToSnippet: 'word '.repeat(24),
        },
      },
    ],
  ])('%s', (_name, html, text, replyTo, expected) => {
    const out = outgoing(html, text, replyTo);
    if (expected === null) {
      expect(out).toBeNull();
      return;
    }
    expect(out?.body).toBe(expected.body);
    if (expected.options === null) expect(out?.options).toBeNull();
    else expect(out?.options).toMatchObject(expected.options);
  });

  it.each([
    [
      'a file message sends only the file line',
      { body: 'x.pdf', attachmentName: 'x.pdf', attachmentKey: 'k' },
      '📎 x.pdf',
      '',
    ],
    ['an album sends its title', { body: '', groupTitle: '3 files' }, '📎 3 files', ''],
    ['rich text keeps its format', { body: '<b>b</b>', format: 'html' }, '<b>b</b>', 'html'],
  ])('forwarding: %s', (_name, over, body, format) => {
    const out = forwarded(msg({ ...over, from: 'author' }));
    expect(out?.body).toBe(body);
    expect(out?.options).toMatchObject({ format, forwardedFrom: 'author' });
  });
});

describe('grouping and the new-messages divider', () => {
  const at = (min: number) => new Date(Date.UTC(2024, 4, 6, 12, min)).toISOString();
  const list = [
    msg({ msgId: '1', from: 'p', createdAt: at(0) }),
    msg({ msgId: '2', from: 'p', createdAt: at(3) }),
    msg({ msgId: '3', from: 'p', createdAt: at(8) }),
    msg({ msgId: '4', from: 'me', createdAt: at(9) }),
    msg({ msgId: '5', from: 'p', createdAt: at(10) }),
  ];

  it('shows a time where a run ends: another sender, a gap over 4 minutes, or the end', () => {
    expect(list.map((_, i) => endsRun(list, i))).toEqual([false, true, true, true, true]);
  });

  it.each([
    [0, -1],
    [1, 4],
    [2, 2],
    [9, 0],
  ])('%i unread at opening puts the divider at %i', (n, index) => {
    expect(newMessagesIndex(list, 'p', n)).toBe(index);
  });

  it('names today and yesterday', () => {
    const now = new Date(2024, 4, 6, 9, 0);
    expect(dayLabel(new Date(2024, 4, 6, 1, 0).toISOString(), now)).toBe('Today');
    expect(dayLabel(new Date(2024, 4, 5, 23, 0).toISOString(), now)).toBe('Yesterday');
    expect(dayLabel(new Date(2024, 4, 1, 12, 0).toISOString(), now)).not.toMatch(/day$/);
  });
});

describe('people, avatars, files and links', () => {
  const c = (name: string, email: string, role = '', support = false): Contact => ({
    id: name || email,
    name,
    email,
    avatarUrl: '',
    role,
    kind: support ? 'support' : 'attorney',
    support,
    online: false,
  });

  it('scores people and puts support first', () => {
    const people = [
      c('Mara Jones', 'mj@x.test'),
      c('Jo Ann', 'ann@x.test'),
      c('Benjo Lee', 'bl@x.test'),
      c('Kim Park', 'jo.park@x.test'),
      c('Zed Help', 'help@x.test', 'support', true),
      c('Al Ray', 'al@x.test', 'junior'),
      c('Nobody', 'n@x.test'),
    ];
    expect(searchPeople(people, ' JO ').map((p) => p.name)).toEqual([
      'Jo Ann',
      'Mara Jones',
      'Benjo Lee',
      'Kim Park',
    ]);
    expect(searchPeople(people, 'help')[0]?.name).toBe('Zed Help');
    expect(searchPeople(people, 'unior').map((p) => p.name)).toEqual(['Al Ray']);
  });

  it('draws initials and a stable hue', () => {
    expect(chatInitials('ada  byron lovelace')).toBe('AB');
    expect(chatInitials('  ')).toBe('?');
    // h = h * 31 + code, kept to 32 bits: "A" is 65.
    expect(chatAvatarBackground('A')).toBe(
      'linear-gradient(135deg, hsl(65, 58%, 52%), hsl(107, 60%, 40%))',
    );
  });

  it.each([
    ['https://cdn.test/a.png', false, true],
    ['http://cdn.test/a.png', true, false],
    ['http://127.0.0.1:8080/storage/a.png', true, true],
    ['http://localhost/a.png', false, false],
    ['javascript:alert(1)', true, false],
    ['not a url', true, false],
  ])('a picture from %s (loopback allowed: %s) loads: %s', (url, loopback, ok) => {
    expect(loadableMedia(url, loopback)).toBe(ok);
  });

  it.each([
    [{ name: 'a.PNG', type: '' }, 'image'],
    [{ name: 'scan', type: 'image/heic' }, 'image'],
    [{ name: 'report.pdf', type: 'application/octet-stream' }, 'pdf'],
    [{ name: 'notes.log', type: '' }, 'text'],
    [{ name: 'data', type: 'application/json' }, 'text'],
    [{ name: 'brief.docx', type: 'application/octet-stream' }, 'office'],
    [{ name: 'sheet', type: 'application/vnd.ms-excel' }, 'office'],
    [{ name: 'page.html', type: 'text/html' }, 'text'],
    [{ name: 'tool.exe', type: 'application/octet-stream' }, 'other'],
  ])('%j shows as %s', (file, kind) => {
    expect(fileKind(file)).toBe(kind);
  });

  it.each([
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1_048_575, '1024 KB'],
    [1_572_864, '1.5 MB'],
  ])('%i bytes is %s', (n, text) => expect(formatSize(n)).toBe(text));

  it('links http(s) addresses in plain text, leaving trailing punctuation outside', () => {
    expect(linkify('see https://x.test/a?b=1. or ftp://no')).toEqual([
      { text: 'see ' },
      { url: 'https://x.test/a?b=1' },
      { text: '. or ftp://no' },
    ]);
  });
});

describe('reading the service', () => {
  it('keeps a message with missing or mistyped fields usable, and drops one without an id', () => {
    const m = readMessage({
      msgId: 'x',
      body: 42,
      attachments: [null, { name: 'a.txt', size: '9' }],
    });
    expect(m).toMatchObject({ msgId: 'x', body: '', from: '', createdAt: '' });
    expect(m?.attachments).toEqual([{ key: '', name: 'a.txt', size: 0, type: '', url: '' }]);
    expect(readMessage({ body: 'no id' })).toBeNull();
    expect(readMessage('junk')).toBeNull();
  });
});
