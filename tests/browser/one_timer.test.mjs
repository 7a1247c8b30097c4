// One timer in the whole program, clicked as a consultant would: start on
// assignment A, switch to assignment B of another company (the bar stays,
// B's Start is disabled), back to A through the bar's link, correct the
// timer's start to the evening before (a forgotten timer), and stop it at a
// chosen time. In light and dark, at 375 and 1280 px.
//
// With BRINDLOW_SCREENSHOTS set to a directory, every step is saved there
// as one-timer-SCHEME-WIDTH-NN-STEP.png.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { htmxSwap, launchBrowser, openPage } from '../lib/browser.mjs';
import { createAssignment, createCompany, createTask, stopRunning } from '../lib/seed.mjs';
import { startServer } from '../lib/server.mjs';

const shotsDir = process.env.BRINDLOW_SCREENSHOTS;

const two = (n) => String(n).padStart(2, '0');
const dateText = (d) => `${two(d.getUTCDate())}-${two(d.getUTCMonth() + 1)}-${d.getUTCFullYear()}`;
const timeText = (d) => `${two(d.getUTCHours())}:${two(d.getUTCMinutes())}`;

describe('one timer', () => {
  let srv;
  let browser;
  before(async () => {
    srv = await startServer({ env: { TZ: 'UTC' } });
    browser = await launchBrowser();
    if (shotsDir) fs.mkdirSync(shotsDir, { recursive: true });
  });
  after(async () => {
    await browser?.close();
    await srv?.stop();
  });

  for (const scheme of ['light', 'dark']) {
    for (const width of [375, 1280]) {
      test(`start on A, see it on B, stop the forgotten timer at a chosen time (${scheme}, ${width} px)`, async () => {
        const tag = `${scheme}-${width}`;
        const acme = await createCompany(srv, { name: `Acme ${tag}` });
        const backend = await createAssignment(srv, acme, { name: 'Backend' });
        await createTask(srv, acme, backend, 'Design');
        const beta = await createCompany(srv, { name: `Beta ${tag}` });
        const support = await createAssignment(srv, beta, { name: 'Support' });
        await createTask(srv, beta, support, 'Calls');

        const { context, page } = await openPage(browser, `${srv.baseURL}/?company_id=${acme}&assignment_id=${backend}`, {
          colorScheme: scheme, width,
        });
        let step = 0;
        const shot = async (name) => {
          step++;
          if (!shotsDir) return;
          await page.screenshot({ path: path.join(shotsDir, `one-timer-${tag}-${two(step)}-${name}.png`), fullPage: true });
        };
        const click = (locator) => htmxSwap(page, () => locator.click());
        const main = page.locator('#main');
        const bar = main.locator('.running-bar');
        const startButton = main.locator('div.task button.go');
        try {
          await click(startButton.first());
          assert.match(await bar.locator('.rb-task').textContent(), /1 - Design/);
          await shot('started-on-a');

          // Another company's assignment: the bar stays, naming A; Start is disabled.
          await htmxSwap(page, () => main.locator('select[name="company_id"]').selectOption(String(beta)));
          await htmxSwap(page, () => main.locator('select[name="assignment_id"]').selectOption(String(support)));
          assert.equal(await main.locator('legend:text-is("Tasks")').count(), 1);
          assert.match(await bar.locator('.rb-task').textContent(), /1 - Design/);
          assert.equal(await bar.locator('a.rb-where').textContent(), `Acme ${tag} · Backend`);
          assert.equal(await startButton.count(), 1);
          assert.equal(await startButton.isDisabled(), true);
          assert.equal(await startButton.getAttribute('title'), 'Stop the running timer first');
          await shot('on-b-bar-kept-start-disabled');

          // The bar's link selects A again.
          await click(bar.locator('a.rb-where'));
          assert.equal(await main.locator('select[name="assignment_id"]').inputValue(), String(backend));

          // The timer was forgotten: its start corrected to 11 h 20 min ago.
          await click(main.locator('tbody tr.active').getByRole('button', { name: /^Edit session / }));
          assert.equal(await main.locator('input[name="end"]').count(), 0);
          const start = new Date(Math.floor((Date.now() - (11 * 60 + 20) * 60e3) / 60e3) * 60e3);
          await main.locator('input[name="date"]').fill(dateText(start));
          await main.locator('input[name="start"]').fill(timeText(start));
          await shot('edit-running-start');
          await click(main.getByRole('button', { name: 'Save', exact: true }));
          assert.equal(await main.locator('p.notice').textContent(), 'Timer updated.');
          assert.match(await bar.locator('.rb-warn').textContent(), /^Running for 11 h 2\d min\. Still working\?$/);
          assert.equal(await bar.locator('input[name="stop_date"]').inputValue(), dateText(start));
          await shot('forgotten-warning');

          // A stop time before the start is refused, the typed time kept.
          const early = new Date(start.getTime() - 60e3);
          await bar.locator('input[name="stop_time"]').fill(timeText(early));
          if (dateText(early) !== dateText(start)) await bar.locator('input[name="stop_date"]').fill(dateText(early));
          await click(bar.getByRole('button', { name: 'Stop at', exact: true }));
          assert.equal(await main.locator('p.error').textContent(), "The stop time cannot be before the timer's start.");
          assert.equal(await bar.locator('input[name="stop_time"]').inputValue(), timeText(early));
          await shot('stop-at-refused');

          // Stopped at the chosen time: 8 h 30 min after the start.
          const end = new Date(start.getTime() + 8.5 * 3600e3);
          await bar.locator('input[name="stop_date"]').fill(dateText(end));
          await bar.locator('input[name="stop_time"]').fill(timeText(end));
          await click(bar.getByRole('button', { name: 'Stop at', exact: true }));
          assert.equal(await main.locator('p.notice').textContent(), `Timer stopped at ${dateText(end)} ${timeText(end)}.`);
          assert.equal(await bar.count(), 0);
          // The newest session's row, under its day's heading.
          const cells = (await main.locator('tbody tr:not(.day)').first().locator('td').allTextContents()).map((t) => t.trim());
          assert.equal(cells[1], '8.50');
          assert.equal(await startButton.isDisabled(), false);
          await shot('stopped-at');

          // Nothing sticks out of a narrow screen.
          const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
          assert.ok(overflow <= 0, `page wider than the screen by ${overflow} px`);
          assert.deepEqual(page.errors, []);
        } finally {
          await context.close();
          await stopRunning(srv);
        }
      });
    }
  }
});
