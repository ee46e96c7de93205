// @ts-check
// Every sign-in step, the frame (expanded and collapsed, with each banner), the settings menu, the
// lock screen, the team chat (page and drawer), the call console, the help panel, the
// notifications panel and today's figures, the call logs and a call-back, the software update
// dialog, at two window sizes in both themes: a screenshot of each in e2e/output/ and an
// accessibility audit of each.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { audit } from './a11y.mjs';
import {
  callBridge,
  closeOnlineReminder,
  demoPassword,
  launchChromium,
  outputDir,
  signInOnPage,
  startBridge,
  startDevstack,
} from './support.mjs';

/** @type {Awaited<ReturnType<typeof startDevstack>>} */
let devstack;
/** @type {Awaited<ReturnType<typeof startBridge>>} */
let bridge;
/** @type {import('playwright-core').Browser} */
let browser;

before(async () => {
  devstack = await startDevstack([], { members: true });
  bridge = await startBridge(devstack.clientEnv);
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await bridge?.stop();
  await devstack?.stop();
});

const SIZES = [
  { width: 1280, height: 800 },
  { width: 1920, height: 1080 },
];

/**
 * A page of its own at `size` in `theme`, and `visit(name)`: a screenshot, then the audit, whose
 * findings are gathered to be reported together once every shot is taken.
 * @param {{width: number, height: number}} size @param {'light' | 'dark'} theme
 */
async function lookPage(size, theme) {
  const context = await browser.newContext({ viewport: size });
  await context.addInitScript((t) => localStorage.setItem('qrv_theme', t), theme);
  const page = await context.newPage();
  /** @type {string[]} */
  const findings = [];
  /** @param {string} name */
  const visit = async (name) => {
    await page.waitForTimeout(350);
    await page.screenshot({
      path: path.join(outputDir, `look-${size.width}x${size.height}-${theme}-${name}.png`),
    });
    await audit(page, `${name} (${size.width}×${size.height}, ${theme})`).catch(
      (/** @type {Error} */ err) => findings.push(err.message),
    );
  };
  return { context, page, findings, visit };
}

for (const size of SIZES) {
  for (const theme of /** @type {const} */ (['light', 'dark'])) {
    describe(`${size.width}×${size.height}, ${theme}`, () => {
      test('every screen and state looks right and passes the audit', async () => {
        const context = await browser.newContext({ viewport: size });
        await context.addInitScript((t) => localStorage.setItem('qrv_theme', t), theme);
        const page = await context.newPage();
        /** Screenshot, then audit in both schemes. @param {string} name */
        const visit = async (name) => {
          await page.waitForTimeout(350); // transitions settle
          await page.screenshot({
            path: path.join(outputDir, `look-${size.width}x${size.height}-${theme}-${name}.png`),
          });
          await audit(page, `${name} (${size.width}×${size.height}, ${theme})`);
        };
        try {
          await page.goto(bridge.url);
          await page.getByTestId('signin-card').waitFor();
          await visit('signin');

          await page.getByTestId('signin-email').fill('alice@demo.quorvel.test');
          await page.getByTestId('signin-password').fill('not-the-password');
          await page.getByTestId('signin-submit').click();
          await page.getByTestId('signin-error').waitFor();
          await visit('signin-wrong-password');

          await page.getByTestId('signin-forgot').click();
          await page.getByTestId('code-email').fill('bruno@demo.quorvel.test');
          await visit('reset-request');
          await page.getByTestId('code-send').click();
          await page.getByTestId('code-input').waitFor();
          await visit('reset-verify');
          await page.getByTestId('code-back').click();

          await page.getByTestId('signin-code-start').click();
          await page.getByTestId('code-email').fill('nina@demo.quorvel.test');
          await visit('code-request');
          await page.getByTestId('code-send').click();
          await page.getByTestId('code-input').waitFor();
          await visit('code-verify');
          const { code } = await devstack.control('GET', 'otp?email=nina%40demo.quorvel.test');
          await page.getByTestId('code-input').fill(String(code));
          await page.getByTestId('code-submit').click();
          await page.getByTestId('setup-password').waitFor();
          await visit('code-create-password');
          await page.getByTestId('setup-skip').click();
          await page.getByTestId('logout-button').waitFor();
          await closeOnlineReminder(page);
          await page.getByTestId('logout-button').click();
          await page.getByTestId('signin-card').waitFor();

          // An attorney without a jurisdiction: the frame with its banner.
          await page.getByTestId('signin-email').fill('dana@demo.quorvel.test');
          await page.getByTestId('signin-password').fill(demoPassword);
          await page.getByTestId('signin-submit').click();
          await page.getByTestId('banner-no-jurisdiction').waitFor({ timeout: 15000 });
          await closeOnlineReminder(page);
          await visit('frame-no-jurisdiction');

          await page.getByTestId('settings-button').click();
          await page.getByTestId('menu-profile').waitFor();
          await visit('settings-menu');
          await page.getByTestId('menu-app-settings').click();
          await page.getByTestId('check-devices').click();
          await page
            .getByTestId('device-check-result')
            .getByText(/Ready|found/)
            .waitFor();
          await visit('app-settings');
          await page.keyboard.press('Escape');
          await page.getByTestId('app-settings').waitFor({ state: 'detached' });

          await page.getByTestId('settings-button').click();
          await page.getByTestId('menu-profile').click();
          await page.getByRole('textbox', { name: 'Display name', exact: true }).waitFor();
          await visit('profile');
          await page.getByTestId('profile-back').click();

          await page.getByTestId('nav-collapse').click();
          await page.getByTestId('nav-callHistory').hover();
          await visit('frame-collapsed');

          await context.setOffline(true);
          await page.getByTestId('banner-offline').waitFor({ timeout: 30000 });
          await visit('frame-collapsed-offline');
          await page.getByTestId('nav-collapse').click();
          await visit('frame-offline');
          await context.setOffline(false);
          await page.getByTestId('banner-offline').waitFor({ state: 'detached', timeout: 30000 });

          const emitted = await fetch(`http://127.0.0.1:${bridge.port}/bridge/test/emit`, {
            method: 'POST',
            headers: { Authorization: `Bearer ${bridge.token}` },
            body: JSON.stringify({ name: 'session:locked' }),
          });
          if (emitted.status !== 200) throw new Error(`emit answered ${emitted.status}`);
          await page.getByTestId('lock-password').waitFor();
          await visit('lock');
          await page.getByTestId('lock-logout').click();
          await page.getByTestId('signin-card').waitFor();
        } finally {
          await context.close();
        }
      });

      test('the team chat page and drawer look right and pass the audit', async () => {
        // The seed again, so that every size and theme shows the same unread counts.
        await devstack.control('POST', 'reset');
        const { context, page, findings, visit } = await lookPage(size, theme);
        /** Whether every picture the panel shows has finished loading. @param {import('playwright-core').Locator} panel */
        const picturesLoaded = (panel) =>
          panel
            .locator('img')
            .evaluateAll((imgs) => imgs.every((i) => /** @type {HTMLImageElement} */ (i).complete));
        try {
          await page.goto(bridge.url);
          await signInOnPage(page, 'alice@demo.quorvel.test');

          // Sam's conversation, the latest, with rich text, a picture and a document.
          await page.getByTestId('nav-teamChat').click();
          const pagePanel = page.getByTestId('chat-panel-page');
          await pagePanel.getByTestId('chat-message').first().waitFor({ timeout: 20000 });
          // The dot turns to "Connected" once the socket's status has reached the page.
          await page
            .waitForFunction(
              () =>
                document
                  .querySelector('[data-testid="chat-connection"]')
                  ?.getAttribute('aria-label') === 'Connected',
              null,
              { timeout: 8000 },
            )
            .catch(() => undefined);
          for (let i = 0; i < 50 && !(await picturesLoaded(pagePanel)); i++)
            await page.waitForTimeout(200);
          await visit('chat-page');

          await page.getByTestId('nav-dashboard').click();
          await page.getByTestId('chat-footer-button').click();
          const drawer = page.getByTestId('chat-panel-drawer');
          await drawer.getByTestId('chat-message').first().waitFor({ timeout: 20000 });
          for (let i = 0; i < 50 && !(await picturesLoaded(drawer)); i++)
            await page.waitForTimeout(200);
          await page.waitForTimeout(300); // the drawer slides in
          await visit('chat-drawer');
          assert.deepEqual(findings, [], findings.join('\n'));
        } finally {
          await context.close();
        }
      });

      test('the live call console, the ring and a call look right and pass the audit', async () => {
        await devstack.control('POST', 'reset');
        const { context, page, findings, visit } = await lookPage(size, theme);
        try {
          await page.goto(bridge.url);
          await signInOnPage(page, 'alice@demo.quorvel.test');
          await page.getByTestId('online-switch').getByText('Online').waitFor();
          await visit('console-ready');

          const { users } = await devstack.control('GET', 'users');
          const jordan = users.find(
            (/** @type {any} */ u) => u.email === 'jordan@demo.quorvel.test',
          );
          const offer = await devstack.control('POST', 'calls', {
            memberId: jordan.id,
            attorneyIds: ['063ace54-591a-5fd8-ba81-42580d92b253'],
            ringSeconds: 120,
          });
          await page.getByTestId('incoming-call').waitFor({ timeout: 10000 });
          await visit('console-incoming-call');

          await page.getByTestId('incoming-call').getByRole('button', { name: 'Accept' }).click();
          await page.getByTestId('video-status').getByText('Connected').waitFor({ timeout: 30000 });
          await devstack.control('POST', 'rtc/signal', {
            callId: offer.callId,
            text: 'el agente me pidió la licencia',
            lang: 'es',
          });
          await page.getByTestId('video-caption').waitFor({ timeout: 10000 });
          await visit('call-layout');

          await page.getByTestId('nav-teamChat').click();
          await page.getByTestId('chat-panel-page').waitFor();
          await visit('call-window-over-chat');
          await page.getByTestId('nav-dashboard').click();

          await page
            .getByTestId('call-window')
            .getByRole('button', { name: 'End', exact: true })
            .click();
          await page
            .getByRole('dialog', { name: 'Are you sure you want to end this call?' })
            .waitFor();
          await visit('call-end-confirm');
          await page.getByRole('button', { name: 'End call' }).click();
          await page.getByText('Call ended').first().waitFor();
          await visit('call-ended');
          assert.deepEqual(findings, [], findings.join('\n'));
        } finally {
          await context.close();
        }
      });

      test('the help panel looks right and passes the audit', async () => {
        const { context, page, findings, visit } = await lookPage(size, theme);
        try {
          await page.goto(bridge.url);
          await signInOnPage(page, 'alice@demo.quorvel.test');
          await page.getByTestId('online-switch').getByText('Online').waitFor();
          await page.getByTestId('help-toggle').click();
          const panel = page.getByTestId('help-content');
          await panel.getByRole('heading', { level: 3, name: 'Dashboard' }).waitFor();
          await visit('help-dashboard');

          await panel.getByRole('tab', { name: 'All topics' }).click();
          await panel.getByTestId('guide-index').waitFor();
          await visit('help-all-topics');

          // A topic with steps, fields and call-outs, scrolled to its call-outs.
          await panel.getByTestId('guide-index-activeCall').click();
          await panel
            .getByRole('navigation', { name: 'Sections of On a video call' })
            .getByRole('button', { name: 'Calls waiting while busy' })
            .click();
          // The smooth scroll has arrived when the section's heading sits at the body's top.
          await panel.getByRole('heading', { level: 4, name: 'Calls waiting while busy' }).evaluate(
            (heading) =>
              new Promise((resolve) => {
                const body = heading.closest('[role="tabpanel"]')?.parentElement;
                const settled = () => {
                  const gap =
                    heading.getBoundingClientRect().top - (body?.getBoundingClientRect().top ?? 0);
                  if (gap < 40) resolve(undefined);
                  else requestAnimationFrame(settled);
                };
                settled();
              }),
          );
          await visit('help-topic');
          assert.deepEqual(findings, [], findings.join('\n'));
        } finally {
          await context.close();
        }
      });

      test('the notifications panel and the footer figures look right and pass the audit', async () => {
        const { context, page, findings, visit } = await lookPage(size, theme);
        try {
          await page.goto(bridge.url);
          await signInOnPage(page, 'alice@demo.quorvel.test');
          await page.getByTestId('online-switch').getByText('Online').waitFor();
          // The figures have arrived when "Picked up" shows a number.
          await page.getByTestId('stat-pickedUp').getByText(/^\d+$/).waitFor({ timeout: 20000 });
          await page.getByTestId('notifications-bell').click();
          await page.getByTestId('notifications-panel').waitFor();
          await visit('notifications');

          // Offline: the status notice leads the panel.
          await page.keyboard.press('Escape');
          await page.getByTestId('online-switch').getByRole('switch').click();
          await page.getByTestId('online-switch').getByText('Offline').waitFor();
          await page.getByTestId('notifications-bell').click();
          await page.getByTestId('notifications-panel').getByText('You are offline').waitFor();
          await visit('notifications-offline');
          assert.deepEqual(findings, [], findings.join('\n'));
        } finally {
          await context.close();
        }
      });

      test('the call logs and a call-back look right and pass the audit', async () => {
        await devstack.control('POST', 'reset');
        const { context, page, findings, visit } = await lookPage(size, theme);
        /** @param {string} key */
        const openLog = async (key) => {
          await page.getByTestId(`nav-${key}`).click();
          await page
            .getByTestId(`screen-${key}`)
            .locator('table tbody tr')
            .first()
            .waitFor({ timeout: 60000 });
        };
        try {
          await page.goto(bridge.url);
          await signInOnPage(page, 'alice@demo.quorvel.test');
          await page.getByTestId('online-switch').getByText('Online').waitFor();

          await openLog('callHistory');
          await visit('logs-my-calls');
          await page
            .getByTestId('screen-callHistory')
            .getByRole('button', { name: 'View incident form' })
            .first()
            .click();
          await page.getByRole('button', { name: /Back to My Calls/ }).waitFor({ timeout: 20000 });
          await visit('logs-call-detail');
          await page.getByRole('button', { name: /Back to My Calls/ }).click();

          await openLog('cancelLogs');
          const cancelled = page.getByTestId('screen-cancelLogs');
          await visit('logs-canceled-calls');
          await cancelled.getByRole('button', { name: /All dates/ }).click();
          const picker = page.getByRole('dialog', { name: 'Select date range' });
          await picker.getByRole('button', { name: 'Last 30 days' }).click();
          await visit('logs-date-range');
          await page.keyboard.press('Escape');
          await picker.waitFor({ state: 'hidden' });
          await cancelled.getByRole('button', { name: 'Clear dates' }).click();
          await cancelled
            .locator('table tbody tr')
            .first()
            .locator('td')
            .nth(3)
            .click({ button: 'right' });
          await page.getByRole('menuitem', { name: 'Export to CSV' }).waitFor();
          await visit('logs-export-menu');
          await page.keyboard.press('Escape');

          await openLog('callbackHistory');
          await visit('logs-callback-history');
          await openLog('globalIncidentLog');
          await visit('logs-global-incidents');

          await openLog('cancelLogs');
          await cancelled
            .getByPlaceholder('Search member by first name, last name, or email…')
            .fill('priya');
          await page.waitForFunction(
            () =>
              [...document.querySelectorAll('[data-testid="screen-cancelLogs"] tbody tr')].every(
                (r) => r.textContent?.toLowerCase().includes('priya'),
              ),
            undefined,
            { timeout: 20000 },
          );
          await cancelled
            .locator('table tbody tr')
            .first()
            .getByRole('button', { name: 'Call back member' })
            .click();
          const screen = page.getByTestId('callback-screen');
          await screen.getByText('On call').first().waitFor({ timeout: 30000 });
          await visit('callback-on-call');
          await page.getByTestId('nav-dashboard').click();
          await page.getByRole('button', { name: 'Return to the call & incident form' }).waitFor();
          await visit('callback-dashboard-card');
          await page.getByRole('button', { name: 'Return to the call & incident form' }).click();
          await page.getByTestId('callback-hangup').click();
          await screen
            .getByText('Call ended — finish and submit the incident form below.')
            .waitFor({ timeout: 10000 });
          await visit('callback-ended');
          await page.getByRole('button', { name: '← Back to Canceled Calls' }).click();
          const leave = page.getByRole('dialog', { name: 'Leave this call-back?' });
          if (await leave.isVisible().catch(() => false)) {
            await leave.getByRole('button', { name: 'Leave' }).click();
          }
          await screen.waitFor({ state: 'hidden' });
          assert.deepEqual(findings, [], findings.join('\n'));
        } finally {
          await context.close();
        }
      });

      test('the software update dialog looks right and passes the audit', async () => {
        const { result: running } = (await callBridge(bridge, 'GetAppVersion', [])).body;
        const channel = running.channel || 'dev';
        const next = `${Number(String(running.version).split('.')[0]) + 1}.0.0`;
        // A release that can never install (its checksum is wrong); nothing here installs anyway.
        await devstack.control('POST', 'feed', {
          channel,
          version: next,
          sha256: '0'.repeat(64),
          notes: [
            `# Quorvel ${next}`,
            '## What changed',
            "- Captions follow the member's **chosen language** within a second.",
            '- The call window remembers its place between calls.',
            '- Faster `My calls` on large organisations.',
            '',
            '### Fixes',
            '- A ring no longer stops early while the window is minimised.',
            '- See [the release page](https://example.com/releases) for _all_ changes.',
          ].join('\n'),
        });
        const context = await browser.newContext({ viewport: size });
        await context.addInitScript((t) => localStorage.setItem('qrv_theme', t), theme);
        const page = await context.newPage();
        try {
          await page.goto(bridge.url);
          // Carla cannot go online: no reminder over the frame.
          await signInOnPage(page, 'carla@demo.quorvel.test');
          await page.getByTestId('update-button').waitFor({ timeout: 20000 });
          await page.getByTestId('update-button').click();
          await page.getByTestId('release-notes').waitFor();
          await page.waitForTimeout(350);
          await page.screenshot({
            path: path.join(
              outputDir,
              `look-${size.width}x${size.height}-${theme}-update-dialog.png`,
            ),
          });
          await audit(page, `update dialog (${size.width}×${size.height}, ${theme})`);
        } finally {
          await context.close();
          // The running version again: the other screens show no update.
          await devstack.control('POST', 'feed', { channel, version: running.version });
        }
      });
    });
  }
}
