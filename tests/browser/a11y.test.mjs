// Every page and fragment state against axe-core's WCAG 2.2 A and AA rules,
// in light and dark, on a phone and a desktop: empty, the forms (also
// refused), populated, a confirmation open, running, the forgotten timer,
// the invoice form with extra lines, settings, about, and the login page.
//
// With BRINDLOW_SCREENSHOTS set to a directory, every state checked is
// saved there as a11y-SCHEME-WIDTH-NN-STATE.png.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { checkAccessibility, htmxSwap, launchBrowser, openPage } from '../lib/browser.mjs';
import { passwordHash } from '../lib/login.mjs';
import { startServer } from '../lib/server.mjs';
import { sessionFields } from '../lib/tracking.mjs';

const shotsDir = process.env.BRINDLOW_SCREENSHOTS;
const two = (n) => String(n).padStart(2, '0');
const dateText = (d) => `${two(d.getDate())}-${two(d.getMonth() + 1)}-${d.getFullYear()}`;
const timeText = (d) => `${two(d.getHours())}:${two(d.getMinutes())}`;

describe('accessibility of every state', () => {
  let browser;
  before(async () => {
    browser = await launchBrowser();
    if (shotsDir) fs.mkdirSync(shotsDir, { recursive: true });
  });
  after(async () => {
    await browser?.close();
  });

  for (const scheme of ['light', 'dark']) {
    for (const width of [375, 1280]) {
      test(`the main screen, its forms and pages (${scheme}, ${width} px)`, async () => {
        // A server of its own, so that the first state is truly empty.
        const srv = await startServer({ env: { TZ: 'UTC' } });
        const { context, page } = await openPage(browser, `${srv.baseURL}/`, { colorScheme: scheme, width, height: 740 });
        const main = page.locator('#main');
        const click = (locator) => htmxSwap(page, () => locator.click());
        const button = (name, scope = main) => scope.getByRole('button', { name, exact: true });
        let step = 0;
        const check = async (state) => {
          step++;
          if (shotsDir) {
            const file = `a11y-${scheme}-${width}-${two(step)}-${state.replace(/\W+/g, '-')}.png`;
            await page.screenshot({ path: path.join(shotsDir, file), fullPage: true });
          }
          await checkAccessibility(page, `${state} (${scheme}, ${width} px)`);
        };
        try {
          await check('empty');
          await click(page.locator('nav a', { hasText: 'About' }));
          await check('about');
          await click(page.locator('nav a', { hasText: 'Settings' }));
          await check('settings');
          await click(button('Save'));
          await check('settings saved');

          await page.goto(`${srv.baseURL}/`);
          await click(button('New company'));
          await check('company form');
          await main.getByLabel('Name').fill('Fjord & Co');
          await main.getByLabel('Hourly rate (DKK)').fill('99999999999999999999');
          await click(button('Save'));
          assert.match(await page.locator('#announce-alert').textContent(), /Rate is too large/);
          await check('company form refused');
          await main.getByLabel('Name').fill('Fjord & Co');
          await main.getByLabel('Hourly rate (DKK)').fill('700');
          await click(button('Save'));
          await check('company saved');

          await click(button('New assignment'));
          await check('assignment form');
          await main.getByLabel('Name').fill('Harbour');
          await click(button('Save'));
          await click(button('+ New task'));
          await check('task form');
          await main.getByLabel('New task name').fill('Survey');
          await click(button('Add'));

          const c = await main.locator('select[name=company_id]').inputValue();
          const a = await main.locator('select[name=assignment_id]').inputValue();
          const t = (await srv.get(`/main?company_id=${c}&assignment_id=${a}`)).text.match(/\/tasks\/(\d+)\/edit/)[1];
          for (const day of ['18', '19']) {
            await srv.post('/sessions/manual', sessionFields(c, a, t,
              { date: `${day}-12-2025`, start: '09:00', end: '11:30', note: 'Quay walls' }));
          }
          await page.reload();
          await check('populated');

          await main.getByRole('button', { name: 'Delete session Fri 19 Dec 2025 09:00', exact: true }).click();
          await check('confirmation open');
          await page.keyboard.press('Escape');

          await click(main.getByRole('button', { name: 'Start 1 - Survey' }));
          await check('running');
          await click(button('Add manual entry'));
          await check('session form');
          await main.getByLabel('Date (DD-MM-YYYY)').fill('31-02-2025');
          await click(button('Save'));
          await check('session form refused');
          await click(button('Cancel'));

          // The timer forgotten: its start put 11 h 20 min back.
          await click(main.locator('tbody tr.active').getByRole('button', { name: /^Edit session/ }));
          const start = new Date(Math.floor((Date.now() - (11 * 60 + 20) * 60e3) / 60e3) * 60e3);
          await main.locator('input[name="date"]').fill(dateText(start));
          await main.locator('input[name="start"]').fill(timeText(start));
          await click(button('Save'));
          assert.equal(await main.locator('.rb-warn').count(), 1);
          await check('forgotten timer');
          await click(button('■ Stop'));

          const selection = new URL(page.url()).searchParams;
          await click(button('Generate invoice (PDF)'));
          await check('invoice form');
          await click(button('Add line'));
          await click(button('Add line'));
          await check('invoice form with two extra lines');
          assert.equal(await main.getByRole('button', { name: 'Remove extra line 2', exact: true }).count(), 1);

          // Kept invoices: on the main screen, cancelled into a credit note, and their page.
          const issued = await srv.post('/invoice', [
            ['company_id', selection.get('company_id')], ['assignment_id', selection.get('assignment_id')],
            ['invoice_number', `A11Y-${scheme}-${width}`], ['due_days', '8'], ['mvg', '25'], ['from_name', 'Testwick'],
          ]);
          assert.equal(issued.headers['content-type'], 'application/pdf', issued.text);
          await page.goto(`${srv.baseURL}/?${selection}`);
          await check('main screen with an invoice');
          await page.locator('#main summary', { hasText: 'Cancel invoice' }).click();
          await check('invoice cancellation open');
          await click(button('Yes, cancel it'));
          await check('invoice cancelled by a credit note');
          await click(page.locator('nav a', { hasText: 'Invoices' }));
          await check('invoices page');
        } finally {
          await context.close();
          await srv.stop();
        }
      });
    }
  }

  test('a 375 x 740 phone: the stuck bars take at most 100 px; every session button on screen', async () => {
    const srv = await startServer({ env: { TZ: 'UTC' } });
    const { createAssignment, createCompany, createTask } = await import('../lib/tracking.mjs');
    const c = await createCompany(srv, { name: 'A company with a rather long name, to see it wrap' });
    const a = await createAssignment(srv, c, { name: 'An assignment with a long name too' });
    const t = await createTask(srv, c, a, 'A task whose description is long enough to need two lines');
    for (let day = 10; day <= 24; day++) {
      await srv.post('/sessions/manual', sessionFields(c, a, t, { date: `${day}-11-2025`, start: '09:00', end: '17:15' }));
    }
    await srv.post('/sessions/start', { company_id: c, assignment_id: a, task_id: t });
    const { context, page } = await openPage(browser, `${srv.baseURL}/?company_id=${c}&assignment_id=${a}`,
      { width: 375, height: 740 });
    try {
      // Scrolled down, where both bars stick.
      await page.evaluate(() => window.scrollTo(0, 600));
      const got = await page.evaluate(() => {
        const banner = document.querySelector('.reset-banner').getBoundingClientRect();
        const bar = document.querySelector('.running-bar').getBoundingClientRect();
        return { banner: [banner.top, banner.bottom], bar: [bar.top, bar.bottom], scrollWidth: document.documentElement.scrollWidth };
      });
      assert.equal(got.banner[0], 0, 'the banner sticks at the top');
      assert.ok(Math.abs(got.bar[0] - got.banner[1]) <= 1, `the bar sticks under the banner: ${JSON.stringify(got)}`);
      assert.ok(got.bar[1] <= 100, `banner and bar take ${got.bar[1]} px`);
      assert.ok(got.scrollWidth <= 375, `the page is ${got.scrollWidth} px wide`);
      // No button of a session row lies beyond the window's right edge, nor
      // is any clipped by a box that scrolls sideways.
      const rights = await page.locator('table.sessions .row-actions button:visible').evaluateAll(
        (buttons) => buttons.map((b) => b.getBoundingClientRect().right));
      assert.ok(rights.length >= 16, `${rights.length} row buttons`);
      for (const right of rights) assert.ok(right <= 375, `a row button ends at ${right} px`);
      const wrap = await page.locator('.table-wrap').first().evaluate((w) => [w.scrollWidth, w.clientWidth]);
      assert.ok(wrap[0] <= wrap[1], `the table scrolls sideways: ${wrap}`);
    } finally {
      await context.close();
      await srv.stop();
    }
  });

  test('the login page, also after a wrong password, in both themes and widths', async () => {
    const srv = await startServer({ config: { password_hash: passwordHash('open sesame') } });
    try {
      for (const scheme of ['light', 'dark']) {
        for (const width of [375, 1280]) {
          const { context, page } = await openPage(browser, `${srv.baseURL}/login`, { colorScheme: scheme, width });
          try {
            await checkAccessibility(page, `login (${scheme}, ${width} px)`);
            await page.getByLabel('Password').fill('wrong');
            await Promise.all([page.waitForEvent('load'), page.getByRole('button', { name: 'Log in' }).click()]);
            assert.equal(await page.locator('[role=alert]').count(), 1);
            await checkAccessibility(page, `login refused (${scheme}, ${width} px)`);
          } finally {
            await context.close();
          }
        }
      }
    } finally {
      await srv.stop();
    }
  });
});
