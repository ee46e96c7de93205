// @ts-check
// The team chat in Debian's Chromium over the bridge, signed in as Alice against the stand-in
// services: badges and read marks, paged history, search, sending and the colleague's answer,
// files through the dialog and by dropping, a send while the socket is down, and markup that
// must show as text without running.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  callBridge,
  launchChromium,
  outputDir,
  signInOnPage,
  sleep,
  startBridge,
  startDevstack,
  testHook,
} from './support.mjs';

/** @type {Awaited<ReturnType<typeof startDevstack>>} */
let devstack;
/** @type {Awaited<ReturnType<typeof startBridge>>} */
let bridge;
/** @type {import('playwright-core').Browser} */
let browser;
/** @type {import('playwright-core').Page} */
let page;
/** @type {Record<string, string>} user ids by login key */
const ids = {};
let dialogs = 0;
/** Development builds may load pictures from the loopback stand-in; release builds may not. */
let isDev = false;
const files = mkdtempSync(path.join(tmpdir(), 'qrv-chat-files-'));

// Carla's long run of notes, so that her conversation's history comes in pages of 20.
const CARLA_NOTES = 45;
const note = (/** @param {number} i */ i) => `Carla's note ${String(i).padStart(2, '0')}`;

// An 8×8 PNG, small enough to write inline.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR4nGOQi1qAFTEMLQkAOd1GAUE19XUAAAAASUVORK5CYII=',
  'base64',
);

/** @param {string} name @param {string | Buffer} content */
function fixture(name, content) {
  const p = path.join(files, name);
  writeFileSync(p, content);
  return p;
}

/**
 * Retries `check` (which throws or returns falsy while not yet true) until it passes.
 * @template T
 * @param {() => Promise<T> | T} check
 * @param {string} label
 * @returns {Promise<T>}
 */
async function eventually(check, label, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  /** @type {unknown} */
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
      last = value;
    } catch (err) {
      last = err;
    }
    if (Date.now() > end) {
      await page.screenshot({ path: path.join(outputDir, 'chat-failure.png') });
      throw new Error(
        `${label}: still not so after ${timeoutMs} ms (${last instanceof Error ? last.message : JSON.stringify(last)})`,
      );
    }
    await sleep(150);
  }
}

/** A bound method called from Node with the bridge's token; answers {result} or {error}. */
async function bridgeCall(/** @type {string} */ method, /** @type {unknown[]} */ ...args) {
  const { status, body } = await callBridge(bridge, method, args);
  assert.equal(status, 200, `${method}: ${JSON.stringify(body)}`);
  return body;
}

/** A message from one user to another through the stand-in, as if sent by its client. */
async function post(
  /** @type {string} */ from,
  /** @type {string} */ to,
  /** @type {string} */ body,
  format = '',
) {
  const r = await devstack.control('POST', 'chat', {
    from: ids[from],
    to: ids[to],
    body,
    ...(format ? { format } : {}),
  });
  assert.ok(r?.message?.msgId, JSON.stringify(r));
  return r.message;
}

/** Pushes a frame to Alice's chat sockets as it is. @param {unknown} frame */
async function pushFrame(frame) {
  const r = await devstack.control(
    'POST',
    'chat',
    typeof frame === 'string' ? { to: ids.alice, raw: frame } : { to: ids.alice, frame },
  );
  assert.ok(r?.delivered >= 1, `frame not delivered: ${JSON.stringify(r)}`);
}

const panel = (mode = 'page') => page.getByTestId(`chat-panel-${mode}`);
const bubbles = (mode = 'page') => panel(mode).getByTestId('chat-message');
const bubble = (/** @type {string | RegExp} */ text, mode = 'page') =>
  bubbles(mode).filter({ hasText: text });
const contactRow = (/** @type {string} */ key, mode = 'page') =>
  panel(mode).getByTestId(`chat-contact-${ids[key]}`);
const badgeOf = (/** @type {string} */ key) => contactRow(key).getByLabel(/^\d+ unread$/);
const convoId = (/** @type {string} */ a, /** @type {string} */ b) =>
  [ids[a], ids[b]].sort().join('_');

/** The unread total the footer button announces (its badge reads "51 unread" to a screen reader). */
async function footerUnread() {
  const text = (await page.getByTestId('chat-footer-button').textContent()) ?? '';
  return Number(/(\d+)\s*unread/.exec(text)?.[1] ?? 0);
}

/** What the service holds as unread for Alice, by colleague. */
async function serviceUnread() {
  const r = await bridgeCall('ChatConversations');
  assert.ok(Array.isArray(r.result), JSON.stringify(r));
  return Object.fromEntries(r.result.map((/** @type {any} */ c) => [c.peerId, c.unread]));
}

async function openChatPage() {
  await page.getByTestId('nav-teamChat').click();
  await panel().getByTestId('chat-messages').waitFor({ timeout: 20000 });
}

async function openConversation(/** @type {string} */ key, mode = 'page') {
  await contactRow(key, mode).click();
  await eventually(
    async () =>
      (await panel(mode).getByTestId('chat-peer-name').innerText()).toLowerCase().startsWith(key),
    `${key}'s conversation opens`,
  );
}

async function typeAndSend(/** @type {string} */ text) {
  const box = panel().getByTestId('chat-box');
  await box.click();
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}

/**
 * A picture in a bubble: loaded where the build may load it, else its placeholder with its name.
 * @param {import('playwright-core').Locator} scope
 * @param {string} name
 */
async function pictureShows(scope, name) {
  const img = scope.locator(`img[alt="${name}"]`);
  if (isDev) {
    await eventually(
      () =>
        img.evaluate((i) => /** @type {HTMLImageElement} */ (i).naturalWidth > 0, null, {
          timeout: 2000,
        }),
      `${name} loads through its attachment address`,
    );
    return;
  }
  await scope.getByRole('button', { name: `Open ${name}` }).waitFor();
  await sleep(300);
  assert.equal(
    await img.count(),
    0,
    `${name}: a release build loads no picture from a plain-http address`,
  );
}

/** Where on the page (CSS pixels) the middle of a locator is. @param {import('playwright-core').Locator} l */
async function middleOf(l) {
  const box = await l.boundingBox();
  assert.ok(box, 'the element is laid out');
  return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
}

before(async () => {
  devstack = await startDevstack(['--chat-reply-ms', '600']);
  const { users } = await devstack.control('GET', 'users');
  for (const u of users) ids[u.key] = u.id;
  for (let i = 1; i <= CARLA_NOTES; i++) await post('carla', 'alice', note(i));
  bridge = await startBridge(devstack.clientEnv);
  isDev = (await bridgeCall('GetAppVersion')).result?.isDev === true;
  browser = await launchChromium();
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  page = await context.newPage();
  page.on('dialog', (d) => {
    dialogs += 1;
    void d.dismiss();
  });
  await page.goto(bridge.url);
  await signInOnPage(page, 'alice@demo.quorvel.test');
});

after(async () => {
  await browser?.close();
  await bridge?.stop();
  await devstack?.stop();
  rmSync(files, { recursive: true, force: true });
});

describe('team chat', () => {
  test('unread counts add up; the chat opens on the latest conversation and pages back through it', async () => {
    const unread = await serviceUnread();
    assert.equal(unread[ids.carla], CARLA_NOTES);
    assert.ok(unread[ids.sam] > 0 && unread[ids.bruno] > 0, JSON.stringify(unread));
    const total = Object.values(unread).reduce((a, b) => a + b, 0);
    await eventually(
      async () => (await footerUnread()) === total,
      `the footer counts ${total} unread`,
    );

    await openChatPage();
    assert.match(await panel().getByTestId('chat-peer-name').innerText(), /^Carla/);
    await eventually(async () => (await bubbles().count()) === 20, 'the first page of 20 shows');
    assert.match(await bubbles().last().innerText(), new RegExp(note(CARLA_NOTES)));
    assert.match(await bubbles().first().innerText(), new RegExp(note(CARLA_NOTES - 19)));

    // Opening it read it, on the screen and on the service.
    assert.equal(await badgeOf('carla').count(), 0);
    await eventually(
      async () => (await footerUnread()) === total - CARLA_NOTES,
      'the footer drops Carla',
    );
    await eventually(
      async () => (await serviceUnread())[ids.carla] === 0,
      'the service has Carla read',
    );

    const list = panel().getByTestId('chat-messages');
    // As a user does: up to the top, from a little below it if the view already stands there.
    const scrollToTop = async () => {
      if ((await list.evaluate((el) => el.scrollTop)) === 0) {
        await list.evaluate((el) => el.scrollTo({ top: 200 }));
        await sleep(100);
      }
      await list.evaluate((el) => el.scrollTo({ top: 0 }));
    };
    const oldestShown = bubble(note(CARLA_NOTES - 19));
    await scrollToTop();
    await eventually(async () => (await bubbles().count()) === 40, 'the second page is put above');
    // The view stays on what the user was reading instead of jumping to the new top.
    // (Checked at the end, so that a jump does not hide what the later pages do.)
    const listBox = await list.boundingBox();
    const keptBox = await oldestShown.boundingBox();
    const kept =
      !!listBox &&
      !!keptBox &&
      keptBox.y >= listBox.y - keptBox.height &&
      keptBox.y < listBox.y + listBox.height;
    await scrollToTop();
    await eventually(async () => (await bubbles().count()) === CARLA_NOTES, 'the last, short page');
    assert.match(await bubbles().first().innerText(), new RegExp(note(1)));
    await scrollToTop();
    await sleep(800);
    assert.equal(await bubbles().count(), CARLA_NOTES, 'no page beyond the oldest is asked for');
    assert.ok(
      kept,
      `the message that was on top stays in view after the page above came (${JSON.stringify({ listBox, keptBox })})`,
    );
  });

  // The socket usually opens during sign-in, before the screen listens for its status.
  test('the connection dot shows the open socket', async () => {
    const connection = panel().getByTestId('chat-connection');
    await eventually(
      async () => (await connection.getAttribute('aria-label')) === 'Connected',
      'the dot says Connected',
    );
  });

  test("opening a conversation marks it read; a read mark from the service clears a colleague's badge", async () => {
    const samUnread = (await serviceUnread())[ids.sam];
    assert.equal(await badgeOf('sam').innerText(), String(samUnread));
    await openConversation('sam');
    await panel().getByTestId('new-messages').waitFor();
    assert.equal(await badgeOf('sam').count(), 0);
    await eventually(
      async () => (await serviceUnread())[ids.sam] === 0,
      'the service has Sam read',
    );

    // Sam's seeded rich text, picture and document.
    const rich = bubble('weekend rota');
    assert.equal(await rich.locator('b', { hasText: 'weekend rota' }).count(), 1);
    assert.equal(
      await rich.locator('a[href="https://example.org/rota"][target="_blank"]').count(),
      1,
    );
    await pictureShows(panel(), 'austin-rota.png');
    await panel().getByRole('button', { name: 'Open Call-back checklist.pdf' }).waitFor();

    // Bruno's messages were read on another device: the service says so and the badge goes.
    assert.ok(Number(await badgeOf('bruno').innerText()) > 0);
    await pushFrame({
      type: 'read',
      convoId: convoId('alice', 'bruno'),
      by: ids.alice,
      peer: ids.bruno,
    });
    await badgeOf('bruno').waitFor({ state: 'detached' });
    await eventually(async () => (await footerUnread()) === 0, 'nothing unread is left');
  });

  test('a message while the chat is out of sight raises the alert; the alert opens the drawer on its sender', async () => {
    await page.getByTestId('nav-dashboard').click();
    const unreadBefore = await footerUnread();
    await post('dana', 'alice', 'Are you free for a quick call about Houston?');
    const alert = page.getByTestId('chat-alert');
    await alert.waitFor();
    assert.match(
      await alert.innerText(),
      /Dana[\s\S]*Are you free for a quick call about Houston\?/,
    );
    assert.equal(await footerUnread(), unreadBefore + 1);

    await alert.getByRole('button', { name: /Dana/ }).click();
    await page.getByTestId('chat-drawer').waitFor();
    await eventually(
      async () => /^Dana/.test(await panel('drawer').getByTestId('chat-peer-name').innerText()),
      "the drawer shows Dana's conversation",
    );
    await bubble('Are you free for a quick call', 'drawer').waitFor();
    await eventually(
      async () => (await footerUnread()) === unreadBefore,
      'reading it in the drawer clears its count',
    );
    assert.equal(await alert.count(), 0);
    await panel('drawer').getByRole('button', { name: 'Collapse' }).click();
    await page.getByTestId('chat-drawer').waitFor({ state: 'detached' });
  });

  test('search finds messages whatever characters the query holds, and a hit opens its conversation', async () => {
    await post('bruno', 'alice', 'Fees & costs #42: 15% off, ref %41B — café Zürich');
    await openChatPage();
    await openConversation('sam');
    const search = panel().getByTestId('chat-search');
    const hits = panel().getByTestId('chat-search-hit');
    const noMatch = panel().getByText(/^No people or messages match/);

    for (const q of ['& costs', '#42', '15% off', 'ref %41b', 'CAFÉ zürich']) {
      await search.fill(q);
      await eventually(
        async () =>
          (await hits.count()) === 1 && /Fees & costs #42/.test(await hits.first().innerText()),
        `"${q}" finds the message`,
      );
    }
    await search.fill('zz-nothing-like-this');
    await noMatch.waitFor();
    assert.equal(await noMatch.innerText(), 'No people or messages match “zz-nothing-like-this”.');

    // Limited to Sam's conversation, Bruno's message is not found.
    await search.fill('#42');
    await hits.first().waitFor();
    await panel().getByLabel('Messages in this chat only').check();
    await noMatch.waitFor();
    await panel().getByLabel('Messages in this chat only').uncheck();

    await hits.first().click();
    assert.equal(await search.inputValue(), '');
    assert.match(await panel().getByTestId('chat-peer-name').innerText(), /^Bruno/);
  });

  test('a sent message shows once the service returns it; the colleague answers; replies and bold go through', async () => {
    // An alert left from a message that came in while another conversation was open.
    const leftOver = page.getByTestId('chat-alert').getByRole('button', { name: 'Dismiss' });
    if (await leftOver.count()) await leftOver.click();
    const unreadBefore = await footerUnread();
    await typeAndSend('Can you cover Austin tomorrow?');
    const question = bubble('Can you cover Austin tomorrow?');
    await question.waitFor();
    assert.equal(await question.getAttribute('data-mine'), 'true');
    await eventually(
      async () => (await bubbles().filter({ hasText: 'Good question' }).count()) === 1,
      "Bruno's answer arrives",
    );
    assert.equal(
      await bubbles().filter({ hasText: 'Good question' }).first().getAttribute('data-mine'),
      null,
    );
    // Read at once while on screen: no count, no alert.
    await sleep(300);
    assert.equal(await footerUnread(), unreadBefore);
    assert.equal(await page.getByTestId('chat-alert').count(), 0);

    // Bold typed with the keyboard goes out as rich text.
    const box = panel().getByTestId('chat-box');
    await box.click();
    await page.keyboard.press('Control+b');
    await page.keyboard.type('urgent');
    await page.keyboard.press('Control+b');
    await page.keyboard.type(' please check the Houston queue');
    await page.keyboard.press('Enter');
    const rich = bubble('please check the Houston queue');
    await rich.waitFor();
    assert.equal(await rich.locator('b, strong').filter({ hasText: 'urgent' }).count(), 1);

    // A reply carries its quote.
    await question.hover();
    await question.getByRole('button', { name: 'Reply' }).click();
    await panel().getByTestId('reply-bar').waitFor();
    await typeAndSend('Following up on this');
    const reply = bubble('Following up on this');
    await reply.waitFor();
    assert.match(await reply.innerText(), /Can you cover Austin tomorrow\?/);
    assert.equal(await panel().getByTestId('reply-bar').count(), 0);
  });

  test('files: the dialog and a drop each make one upload; a cancelled dialog, six files and undropped paths send nothing', async () => {
    const notes = fixture('Résumé notes & costs.txt', 'hello');
    const png = fixture('chart.png', PNG);
    const pdf = fixture('brief.pdf', '%PDF-1.4\n%%EOF\n');
    const undropped = fixture('never-dropped.txt', 'not for the chat');
    const mine = () => panel().locator('[data-testid="chat-message"][data-mine]').count();

    assert.equal((await testHook(bridge, 'POST', 'dialog', [notes])).status, 200);
    await panel()
      .getByRole('button', { name: /^Attach files/ })
      .click();
    const card = panel().getByRole('button', { name: 'Open Résumé notes & costs.txt' });
    await card.waitFor();
    assert.match(await card.innerText(), /5 B/);

    let before = await mine();
    await testHook(bridge, 'POST', 'dialog', []);
    await panel()
      .getByRole('button', { name: /^Attach files/ })
      .click();
    await sleep(1000);
    assert.equal(await mine(), before, 'a cancelled dialog sends nothing');
    assert.equal(await panel().getByTestId('upload-note').count(), 0);

    const pane = panel().getByTestId('chat-conversation');
    const drop = async (/** @type {{x: number, y: number}} */ at, /** @type {string[]} */ paths) =>
      assert.equal((await testHook(bridge, 'POST', 'drop', { ...at, paths })).status, 200);

    await drop(await middleOf(pane), [png, pdf]);
    const album = bubble('2 files');
    await album.waitFor();
    await panel().getByRole('button', { name: 'Open brief.pdf' }).waitFor();
    await pictureShows(album, 'chart.png');

    before = await mine();
    await drop(await middleOf(pane), [notes, png, pdf, notes, png, pdf]);
    const uploadNote = panel().getByTestId('upload-note');
    await uploadNote.waitFor();
    assert.equal(await uploadNote.innerText(), 'You can send up to 5 files at once');
    // Dropped on the colleague list instead of the conversation: not for the chat.
    await drop(await middleOf(panel().getByTestId('chat-search')), [pdf]);
    // The page may only name files the user dropped.
    const direct = await bridgeCall('ChatSendFilePaths', ids.bruno, [undropped]);
    assert.ok(direct.error, `a path that was never dropped is refused: ${JSON.stringify(direct)}`);
    await sleep(1500);
    assert.equal(await mine(), before, 'none of these sent anything');
  });

  test('a send while the socket is down is kept with its reason and goes through on retry after reconnecting', async () => {
    const connection = panel().getByTestId('chat-connection');
    await devstack.control('POST', 'faults', {
      path: '/ws/attorney-chat',
      action: 'status',
      status: 503,
      count: 1000,
    });
    await devstack.control('POST', 'chat/drop', { email: 'alice@demo.quorvel.test' });
    await eventually(
      async () => (await connection.getAttribute('aria-label')) === 'Connecting…',
      'the dot shows the drop',
    );

    const text = 'Sent while the chat was down';
    await typeAndSend(text);
    const failed = panel().getByTestId('send-failed');
    await failed.waitFor();
    assert.match(await failed.innerText(), new RegExp(`Not sent:[\\s\\S]*${text}`));
    assert.match(await failed.innerText(), /not connected/i);
    assert.equal(await bubble(text).count(), 0);

    await devstack.control('DELETE', 'faults');
    await eventually(
      async () => (await connection.getAttribute('aria-label')) === 'Connected',
      'reconnected',
      60000,
    );
    await panel().getByTestId('send-retry').click();
    await bubble(text).waitFor();
    assert.equal(await failed.count(), 0);
    await sleep(500);
    assert.equal(await bubble(text).count(), 1, 'sent once');
  });

  test('markup and junk from the socket show as text and run nothing', async () => {
    await openConversation('bruno');
    const now = new Date().toISOString();
    const dialogsBefore = dialogs;
    await post(
      'bruno',
      'alice',
      '<img src=x onerror="window.__qrvInjected=1;alert(1)"><b>Rich payload</b><script>window.__qrvInjected=2</script>' +
        '<a href="javascript:window.__qrvInjected=3">rich link</a><svg onload="window.__qrvInjected=4"></svg>',
      'html',
    );
    await post(
      'bruno',
      'alice',
      '<img src=x onerror="window.__qrvInjected=5;alert(5)">Plain payload',
    );
    await pushFrame({
      type: 'message',
      message: {
        msgId: 'crafted-1',
        convoId: convoId('alice', 'bruno'),
        from: ids.bruno,
        to: ids.alice,
        createdAt: now,
        body: 'Crafted payload',
        replyToMsgId: 'x',
        replyToFrom: ids.bruno,
        replyToSnippet: '<img src=x onerror="window.__qrvInjected=6">',
        attachmentName: '<img src=x onerror="window.__qrvInjected=7">.png',
        attachmentType: 'image/png',
        attachmentUrl: 'javascript:window.__qrvInjected=8',
        attachmentSize: 12,
      },
    });
    // Junk the socket may carry: not JSON, no string type, a message without one or without an id.
    for (const junk of [
      'not json',
      '{"type":5}',
      '{"type":"message"}',
      '{"type":"message","message":{"body":"no id"}}',
      '[1,2]',
    ]) {
      await pushFrame(junk);
    }
    await post('bruno', 'alice', 'After the junk');

    await bubble('After the junk').waitFor();
    const richBubble = bubble('Rich payload');
    assert.equal(await richBubble.locator('b').count(), 1, 'formatting is kept');
    assert.equal(await richBubble.locator('img, script, [onload], [onerror]').count(), 0);
    assert.equal(
      await richBubble.locator('a', { hasText: 'rich link' }).getAttribute('href'),
      null,
    );
    assert.match(await bubble('Plain payload').innerText(), /<img src=x onerror=/);
    const crafted = bubble('Crafted payload');
    assert.match(await crafted.innerText(), /<img src=x onerror="window.__qrvInjected=6">/);
    assert.equal(await crafted.locator('img[src^="javascript:"], img[src="x"]').count(), 0);
    assert.equal(await bubbles().filter({ hasText: 'no id' }).count(), 0);

    // The same payload in the new-message alert, which shows the body as it came.
    await page.getByTestId('nav-dashboard').click();
    await post(
      'dana',
      'alice',
      '<img src=x onerror="window.__qrvInjected=9;alert(9)">Alert payload',
      'html',
    );
    await page.getByTestId('chat-alert').waitFor();
    await page.getByTestId('chat-alert').getByRole('button', { name: 'Dismiss' }).click();

    await sleep(800);
    assert.equal(
      await page.evaluate(() => /** @type {any} */ (window).__qrvInjected),
      undefined,
      'no payload ran',
    );
    assert.equal(dialogs, dialogsBefore, 'no dialog opened');
    assert.equal(await page.locator('img[src="x"]').count(), 0);
    assert.equal(
      await page.getByTestId('chat-connection').first().getAttribute('aria-label'),
      'Connected',
    );
  });
});
