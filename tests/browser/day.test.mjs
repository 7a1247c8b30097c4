// The consultant's day in a real browser, in light and dark, on a phone and
// a desktop: the selection in the address survives a reload, back and
// forward; a refused form keeps what was typed; "Show older" goes down to
// the first session.
//
// With BRINDLOW_SCREENSHOTS set to a directory, every step is saved there
// as day-SCHEME-WIDTH-NN-STEP.png.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { htmxSwap, launchBrowser, openPage } from '../lib/browser.mjs';
import { startServer } from '../lib/server.mjs';
import { createAssignment, createCompany, createTask, sessionFields } from '../lib/tracking.mjs';

const shotsDir = process.env.BRINDLOW_SCREENSHOTS;
const SESSIONS = 27;

describe('the day in a browser', () => {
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
      test(`reload, back and forward, a refused form, Show older (${scheme}, ${width} px)`, async () => {
        // Records of this run only: a company with two assignments, the
        // first with a session a day through January and one more, with a
        // note, that ends the next day.
        const tag = `${scheme} ${width}`;
        const c = await createCompany(srv, { name: `Fjord ${tag}` });
        const first = await createAssignment(srv, c, { name: 'Harbour', hourly_rate: '700' });
        const second = await createAssignment(srv, c, { name: 'Bridge', hourly_rate: '700' });
        const t = await createTask(srv, c, first, 'Survey');
        for (let d = 1; d < SESSIONS; d++) {
          const date = `${String(d).padStart(2, '0')}-01-2025`;
          await srv.post('/sessions/manual', sessionFields(c, first, t, { date, start: '09:00', end: '', duration: '2h' }));
        }
        await srv.post('/sessions/manual', sessionFields(c, first, t,
          { date: '30-01-2025', start: '22:00', end: '01:30', note: 'Night shift at the quay' }));

        const { context, page } = await openPage(browser, `${srv.baseURL}/`, { colorScheme: scheme, width });
        let step = 0;
        const shot = async (name) => {
          step++;
          if (!shotsDir) return;
          const file = `day-${scheme}-${width}-${String(step).padStart(2, '0')}-${name}.png`;
          await page.screenshot({ path: path.join(shotsDir, file), fullPage: true });
        };
        const main = page.locator('#main');
        const chosen = (name) => main.locator(`select[name=${name}] option:checked`).textContent();
        // A string is the whole name; a control that says what it acts on is
        // found by its start, a pattern (/^Edit /: "Edit session Thu 18 Dec 2025 09:00").
        const button = (name, scope = main) => scope.getByRole('button', { name, exact: true });
        const click = (locator) => htmxSwap(page, () => locator.click());
        const address = () => new URL(page.url()).pathname + new URL(page.url()).search;
        // Back and forward load the address afresh.
        const reloading = async (go) => {
          const loaded = page.waitForEvent('load');
          await go();
          await loaded;
        };

        try {
          await htmxSwap(page, () => main.locator('select[name=company_id]').selectOption({ label: `Fjord ${tag}` }));
          assert.equal(address(), `/?company_id=${c}&assignment_id=0`);
          await htmxSwap(page, () => main.locator('select[name=assignment_id]').selectOption({ label: 'Harbour (active)' }));
          assert.equal(address(), `/?company_id=${c}&assignment_id=${first}`);
          assert.equal(await page.locator('nav a', { hasText: 'Timer' }).getAttribute('href'), address());
          await shot('selected');

          // A reload shows the same selection.
          await page.reload();
          assert.equal(await chosen('company_id'), `Fjord ${tag}`);
          assert.equal(await chosen('assignment_id'), 'Harbour (active)');
          assert.equal(await main.locator('tr.day th').first().textContent(), 'Thu 30 Jan 2025');
          assert.equal((await main.locator('table').first().locator('tbody tr:not(.day):not(.older)').first().locator('td').first().textContent()).trim(),
            '22:00–01:30 +1');
          assert.equal(await main.locator('.session-note').first().textContent(), 'Night shift at the quay');
          await shot('reloaded');

          // Another assignment, then back and forward.
          await htmxSwap(page, () => main.locator('select[name=assignment_id]').selectOption({ label: 'Bridge (active)' }));
          assert.equal(address(), `/?company_id=${c}&assignment_id=${second}`);
          await reloading(() => page.goBack());
          assert.equal(address(), `/?company_id=${c}&assignment_id=${first}`);
          assert.equal(await chosen('assignment_id'), 'Harbour (active)');
          await reloading(() => page.goForward());
          assert.equal(await chosen('assignment_id'), 'Bridge (active)');
          await reloading(() => page.goBack());
          assert.equal(await chosen('assignment_id'), 'Harbour (active)');
          // A save on the same selection adds no step to the history.
          const length = await page.evaluate(() => history.length);

          // Settings and Back keep the selection.
          await click(page.locator('nav').getByText('Settings'));
          await click(button('Back'));
          assert.equal(await chosen('assignment_id'), 'Harbour (active)');

          // A refused manual entry keeps everything typed.
          await click(button('Add manual entry'));
          await main.locator('input[name=date]').fill('18-12-26');
          await main.locator('input[name=start]').fill('8:30');
          await main.locator('input[name=end]').fill('');
          await main.locator('input[name=duration]').fill('1h15');
          await main.locator('textarea[name=note]').fill('Tide tables <draft>');
          await click(button('Save'));
          assert.equal(await main.locator('p.error').textContent(), 'Invalid date (use DD-MM-YYYY).');
          assert.equal(await main.locator('input[name=date]').inputValue(), '18-12-26');
          assert.equal(await main.locator('input[name=start]').inputValue(), '8:30');
          assert.equal(await main.locator('input[name=duration]').inputValue(), '1h15');
          assert.equal(await main.locator('textarea[name=note]').inputValue(), 'Tide tables <draft>');
          await shot('refused-form');
          await main.locator('input[name=date]').fill('18-12-2025');
          await click(button('Save'));
          assert.equal(await main.locator('p.notice').textContent(),
            'Session added. Ended 1 h 15 min after its start, at 09:45.');
          assert.equal(address(), `/?company_id=${c}&assignment_id=${first}`);
          assert.equal(await page.evaluate(() => history.length), length);
          await shot('saved-by-duration');

          // Another one in the middle of it: saved, with a warning that names it.
          await click(button('Add manual entry'));
          await main.locator('input[name=date]').fill('18-12-2025');
          await main.locator('input[name=start]').fill('09:00');
          await main.locator('input[name=end]').fill('09:30');
          await click(button('Save'));
          assert.equal(await main.locator('p.notice').textContent(), 'Session added.');
          assert.equal(await main.locator('p.warning').textContent(), 'It overlaps Thu 18 Dec 2025 08:30–09:45 (1 - Survey).');
          await shot('overlap-warned');

          // Show older until none is left.
          const rows = main.locator('table').first().locator('tbody tr:not(.day):not(.older)');
          assert.equal(await rows.count(), 20);
          let pages = 1;
          while (await main.locator('tr.older').count() > 0) {
            await click(button('Show older'));
            pages++;
            assert.ok(pages < 5);
          }
          assert.equal(await rows.count(), SESSIONS + 2);
          assert.equal(await main.locator('tr.day th').last().textContent(), 'Wed 1 Jan 2025');
          await main.locator('tr.day').last().scrollIntoViewIfNeeded();
          await shot('oldest');
          // The older rows work like the others: Edit opens the oldest.
          await click(button(/^Edit /, rows.last()));
          assert.equal(await main.locator('input[name=date]').inputValue(), '01-01-2025');
          assert.deepEqual(page.errors, []);
        } finally {
          await context.close();
        }
      });
    }
  }
});
